#!/usr/bin/env bash
# The README's DOSBox route, its lines run as they stand on a copy of the
# source tree given as $1 (without its build directories and .git, as a
# fresh clone has none), with a scratch home: the build in a folder of its
# own, the folders, the sample and the program as SETUPKIT.EXE, the DOSBox
# configuration, the installation with the answers typed in, and DOSBox
# started on that configuration, headless, where DOS must list the add-on.
# Without DOSBox it skips (status 77), unless CI is set.
set -euo pipefail
src=$(cd "${1:?usage: readme_dosbox_test.sh SOURCE_DIR}" && pwd)

fail() {
  echo "readme_dosbox_test: $*" >&2
  exit 1
}
if ! command -v dosbox >/dev/null; then
  case ${CI:-} in "" | false | 0) echo "dosbox is not installed: skipped"; exit 77 ;; esac
  fail "dosbox is not installed (scripts/check installs it)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-readme-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The route: the README's indented block that writes the configuration,
# from its build line to its dosbox line.
route=$(awk '/^    / { block = block substr($0, 5) "\n"; next }
             { if (block ~ /mount c ~\/dos/) printf "%s", block; block = "" }
             END { if (block ~ /mount c ~\/dos/) printf "%s", block }' "$src/README.md")
[ -n "$route" ] || fail "the README shows no DOSBox route (a block that writes 'mount c ~/dos')"
for expected in "cmake --build build-release -j" "mkdir -p ~/dos/ACAD ~/dos/DIST" \
                "SETUPKIT.EXE --dosbox-conf ~/dos/dosbox.conf" "dosbox -conf ~/dos/dosbox.conf"; do
  grep -qF -- "$expected" <<<"$route" || fail "the DOSBox route has no \"$expected\":"$'\n'"$route"
done

mkdir "$work/src" "$work/home"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./sample-run -cf - . |
  tar -C "$work/src" -xf -
export HOME="$work/home"
# DOSBox as the route starts it, headless, ending after it has listed the
# product directory into a file on its C:.
real_dosbox=$(type -P dosbox)
export real_dosbox
dosbox() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$real_dosbox" "$@" -noconsole \
    -c 'dir \ACAD\KEYPILOT > C:\LISTING.TXT' -c exit </dev/null
}
export -f dosbox

status=0
(cd "$work/src" && printf 'C\n\\ACAD\ny\n\n' | bash -e -c "$route") >"$work/route.log" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "the route ended with status $status:"$'\n'"$(tail -40 "$work/route.log")"

dos=$HOME/dos
[ -x "$work/src/build-release/setupkit" ] || fail "the route built no build-release/setupkit"
cmp -s "$dos/ACAD/KEYPILOT/KEYPILOT.EXE" "$src/sample/DIST/KEYPILOT.EXE" &&
  cmp -s "$dos/ACAD/KEYPILOT/KEYPILOT.HLP" "$src/sample/DIST/KEYPILOT.HLP" ||
  fail "the route did not install the add-on into ~/dos/ACAD/KEYPILOT"
grep -qF 'KEYPILOT.EXE' "$dos/ACAD/SUPPORT/ACAD.LSP" ||
  fail "the route left no startup block in ~/dos/ACAD/SUPPORT/ACAD.LSP"
[ -f "$dos/LISTING.TXT" ] || fail "DOSBox wrote no listing:"$'\n'"$(tail -20 "$work/route.log")"
tr -d '\r' <"$dos/LISTING.TXT" | grep -qE '^KEYPILOT +EXE ' &&
  tr -d '\r' <"$dos/LISTING.TXT" | grep -qE '^KEYPILOT +HLP ' ||
  fail "DOS does not list the add-on in C:\\ACAD\\KEYPILOT:"$'\n'"$(cat "$dos/LISTING.TXT")"
echo "readme_dosbox: the README's DOSBox route runs as written"
