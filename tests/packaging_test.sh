#!/usr/bin/env bash
# The program as a system installs it: a fresh build of the source tree
# given as $1, `cmake --install` into a scratch prefix, the manual page read
# with man(1), and the Debian package that cpack makes of both.
set -euo pipefail
src=$(cd "${1:?usage: packaging_test.sh SOURCE_DIR}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "packaging_test: $*" >&2
  exit 1
}
# Runs a command, showing its output only when it fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "failed: $*"; }
}
for tool in cmake cpack man groff dpkg dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/check installs it)"
done

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
echo "== configure and build in $work/build"
quiet cmake -S "$src" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$work/build" -j "$jobs"

echo "== cmake --install into a scratch prefix"
prefix="$work/prefix"
quiet cmake --install "$work/build" --prefix "$prefix"
[ -x "$prefix/bin/setupkit" ] || fail "bin/setupkit is missing or not executable"
page="$prefix/share/man/man1/setupkit.1"
[ -f "$page" ] || fail "share/man/man1/setupkit.1 is missing"

version=$("$prefix/bin/setupkit" --version | awk '{print $2}')
grep -q "^\.TH SETUPKIT 1 [^ ]* \"setupkit $version\"" "$page" ||
  fail "the manual page does not name version $version of setupkit --version"

help=$("$prefix/bin/setupkit" --help)
for expected in "SETUPKIT_DRIVE_<L>" "distribution files" "Exit status" "setupkit(1)"; do
  grep -qF -- "$expected" <<<"$help" || fail "setupkit --help says nothing of \"$expected\""
done
status=0
"$prefix/bin/setupkit" --bogus 2>"$work/usage.err" >/dev/null || status=$?
[ "$status" -eq 2 ] && grep -q "^usage: setupkit" "$work/usage.err" ||
  fail "an unknown argument gave status $status and: $(cat "$work/usage.err")"

echo "== the manual page"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || fail "man -l complains: $(cat "$work/man.err")"
# The text with its lines joined and its runs of blanks made single.
flat=$(tr -s ' \n' '  ' <<<"$rendered")
for expected in "setupkit - install the KEYPILOT add-on" "SETUPKIT_DRIVE_L" \
                "EXIT STATUS" "DIAGNOSTICS" "EXAMPLES" "CSI 8;25;80 t" \
                "Improper Input Found! Exiting . . ."; do
  grep -qF -- "$expected" <<<"$flat" || fail "man -l shows no \"$expected\""
done
widest=$(LC_ALL=C.UTF-8 wc -L <<<"$rendered")
[ "$widest" -le 80 ] || fail "man -l wrote a line of $widest columns at MANWIDTH=80"

echo "== cpack -G DEB"
(cd "$work/build" && quiet cpack -G DEB)
debs=("$work"/build/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
contents=$(dpkg -c "$deb")
for file in ./usr/bin/setupkit ./usr/share/man/man1/setupkit.1; do
  grep -qE " $file\$" <<<"$contents" || fail "dpkg -c lists no $file:"$'\n'"$contents"
done
[ "$(dpkg-deb -f "$deb" Package)" = setupkit ] || fail "the package is not named setupkit"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
description=$(dpkg-deb -f "$deb" Description)
grep -q "KEYPILOT" <<<"$description" && grep -q "ACAD.EXE" <<<"$description" ||
  fail "the package's description does not say what it installs: $description"

echo "== packaged: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends Description
echo "$contents"
