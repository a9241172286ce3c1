#!/usr/bin/env bash
# The README's disk-image route, its lines run as they stand on a copy of
# the source tree given as $1 (without its build directories and .git), with
# a scratch home: the build, the floppy image made by mkfs.fat and filled by
# mcopy, the distribution, the DOSBox configuration with its imgmount line,
# the installation with the answers typed in, and DOSBox started on that
# configuration, headless, where DOS must list the add-on on the image.
# Without DOSBox or the FAT tools it skips (status 77), unless CI is set.
set -euo pipefail
src=$(cd "${1:?usage: readme_image_test.sh SOURCE_DIR}" && pwd)

fail() {
  echo "readme_image_test: $*" >&2
  exit 1
}
for tool in dosbox mcopy mdir /sbin/mkfs.fat; do
  if ! command -v "$tool" >/dev/null; then
    case ${CI:-} in "" | false | 0) echo "$tool is not installed: skipped"; exit 77 ;; esac
    fail "$tool is not installed (scripts/check installs it)"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-readme-image.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The route: the README's indented block that writes the imgmount line.
route=$(awk '/^    / { block = block substr($0, 5) "\n"; next }
             { if (block ~ /imgmount c/) printf "%s", block; block = "" }
             END { if (block ~ /imgmount c/) printf "%s", block }' "$src/README.md")
[ -n "$route" ] || fail "the README shows no disk-image route (a block that writes 'imgmount c')"
for expected in "cmake --build build-release -j" "mkfs.fat -C ~/dosimg/c.img 1440" \
                "SETUPKIT.EXE --dosbox-conf ~/dosimg/dosbox.conf" "dosbox -conf ~/dosimg/dosbox.conf"; do
  grep -qF -- "$expected" <<<"$route" || fail "the image route has no \"$expected\":"$'\n'"$route"
done

mkdir "$work/src" "$work/home"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./sample-run -cf - . |
  tar -C "$work/src" -xf -
export HOME="$work/home"
# DOSBox as the route starts it, headless, ending after it has listed the
# product directory on the image into a file on its D: folder.
real_dosbox=$(type -P dosbox)
export real_dosbox
dosbox() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$real_dosbox" "$@" -noconsole \
    -c 'dir C:\ACAD\KEYPILOT > D:\LISTING.TXT' -c exit </dev/null
}
export -f dosbox

status=0
(cd "$work/src" && printf 'C\n\\ACAD\ny\n\n' | bash -e -c "$route") >"$work/route.log" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "the route ended with status $status:"$'\n'"$(tail -40 "$work/route.log")"

image=$HOME/dosimg/c.img
mtype -i "$image" ::/ACAD/SUPPORT/ACAD.LSP | grep -qF 'KEYPILOT.EXE' ||
  fail "the route left no startup block in the image's ACAD.LSP"
[ -f "$HOME/dosimg/LISTING.TXT" ] || fail "DOSBox wrote no listing:"$'\n'"$(tail -20 "$work/route.log")"
tr -d '\r' <"$HOME/dosimg/LISTING.TXT" | grep -qE '^KEYPILOT +EXE ' &&
  tr -d '\r' <"$HOME/dosimg/LISTING.TXT" | grep -qE '^KEYPILOT +HLP ' ||
  fail "DOS does not list the add-on in C:\\ACAD\\KEYPILOT:"$'\n'"$(cat "$HOME/dosimg/LISTING.TXT")"
ls -A "$HOME/dosimg" | grep -q '^\.~setupkit' && fail "the run left its stage beside the image"
echo "readme_image: the README's disk-image route runs as written"
