#!/usr/bin/env bash
# The program as a user builds, installs and packages it, by the README's
# own lines run as they stand on a copy of the source tree given as $1
# (without its build directories): the Release build, `cmake --install
# --strip` into a scratch home, the manual page read with man(1), the
# Debian package that cpack makes, lintian on it, and the sample among the
# package's examples run by the commands of their README. Last, the program
# is configured without GoogleTest and libvterm.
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
for tool in cmake cpack man groff gzip file dpkg dpkg-deb lintian; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/check installs it)"
done

# The README's lines, exactly as it shows them (in its indented code, a
# trailing comment aside).
release_line='cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && cmake --build build'
install_line='cmake --install build --prefix ~/.local --strip'
package_line='(cd build && cpack -G DEB)'
readme_lines=$(sed -n 's/^    //p' "$src/README.md" | sed 's/ *# .*$//')
for line in "$release_line" "$install_line" "$package_line"; do
  grep -qxF -- "$line" <<<"$readme_lines" || fail "the README shows no line \"$line\""
done

echo "== a clean copy of the source tree in $work/src"
mkdir "$work/src" "$work/home"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./sample-run -cf - . |
  tar -C "$work/src" -xf -
cd "$work/src"
export HOME="$work/home"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

echo "== $release_line"
quiet bash -c "$release_line"

echo "== $install_line"
quiet bash -c "$install_line"
prefix="$HOME/.local"
program="$prefix/bin/setupkit"
[ -x "$program" ] || fail "bin/setupkit is missing or not executable"
! file "$program" | grep -q "not stripped" || fail "bin/setupkit is not stripped: $(file "$program")"
page="$prefix/share/man/man1/setupkit.1.gz"
[ -f "$page" ] && gzip -t "$page" || fail "share/man/man1/setupkit.1.gz is missing or broken"
doc="$prefix/share/doc/setupkit"
for file in copyright changelog.gz examples/README examples/ACAD/ACAD.EXE \
            examples/ACAD/SUPPORT/ACAD.LSP examples/DIST/KEYPILOT.EXE; do
  [ -f "$doc/$file" ] || fail "share/doc/setupkit/$file is missing"
done

version=$("$program" --version | awk 'NR == 1 {print $2}')
gzip -dc "$page" | grep -q "^\.TH SETUPKIT 1 [^ ]* \"setupkit $version\"" ||
  fail "the manual page does not name version $version of setupkit --version"
gzip -dc "$doc/changelog.gz" | head -1 | grep -qF "setupkit ($version) " ||
  fail "the changelog's latest entry is not version $version: $(gzip -dc "$doc/changelog.gz" | head -1)"
# The licence in the copyright file is LICENSE's, word for word.
words() { tr -s ' \n' '\n\n' | grep -vx -e '' -e '[.]' | tr '\n' ' '; }
license=$(sed -n '/^Permission/,$p' LICENSE | words)
stated=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed -n '/^ /p' | words)
[ -n "$license" ] && [ "$license" = "$stated" ] ||
  fail "the copyright file does not state LICENSE's licence"
grep -qF "Copyright: 2026 The SETUPKIT developers" "$doc/copyright" ||
  fail "the copyright file names no copyright holder"

help=$("$program" --help)
for expected in "SETUPKIT_DRIVE_<L>" "distribution files" "Exit status" "setupkit(1)"; do
  grep -qF -- "$expected" <<<"$help" || fail "setupkit --help says nothing of \"$expected\""
done
status=0
"$program" --bogus 2>"$work/usage.err" >/dev/null || status=$?
[ "$status" -eq 2 ] && grep -qx "setupkit: unrecognized option '--bogus'" "$work/usage.err" &&
  grep -qx "Try 'setupkit --help' for more information." "$work/usage.err" ||
  fail "an unknown argument gave status $status and: $(cat "$work/usage.err")"

echo "== the manual page"
warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || fail "man -l complains: $(cat "$work/man.err")"
# The text with its lines joined and its runs of blanks made single.
flat=$(tr -s ' \n' '  ' <<<"$rendered")
for expected in "setupkit - install the KEYPILOT add-on" "SETUPKIT_DRIVE_L" \
                "EXIT STATUS" "DIAGNOSTICS" "EXAMPLES" "CSI 8;25;80 t" \
                "Improper Input Found! Exiting . . ." "/usr/share/doc/setupkit/examples"; do
  grep -qF -- "$expected" <<<"$flat" || fail "man -l shows no \"$expected\""
done
widest=$(LC_ALL=C.UTF-8 wc -L <<<"$rendered")
[ "$widest" -le 80 ] || fail "man -l wrote a line of $widest columns at MANWIDTH=80"

echo "== $package_line"
quiet bash -c "$package_line"
debs=(build/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=$work/src/${debs[0]}
grep -qF "build/setupkit_${version}_" README.md ||
  fail "the README names no package file of version $version"
contents=$(dpkg -c "$deb")
for file in ./usr/bin/setupkit ./usr/share/man/man1/setupkit.1.gz \
            ./usr/share/doc/setupkit/copyright ./usr/share/doc/setupkit/changelog.gz \
            ./usr/share/doc/setupkit/examples/README \
            ./usr/share/doc/setupkit/examples/ACAD/SUPPORT/ACAD.LSP \
            ./usr/share/doc/setupkit/examples/DIST/KEYPILOT.HLP; do
  grep -qE " $file\$" <<<"$contents" || fail "dpkg -c lists no $file:"$'\n'"$contents"
done
[ "$(dpkg-deb -f "$deb" Package)" = setupkit ] || fail "the package is not named setupkit"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
description=$(dpkg-deb -f "$deb" Description)
grep -q "KEYPILOT" <<<"$description" && grep -q "ACAD.EXE" <<<"$description" ||
  fail "the package's description does not say what it installs: $description"
grep -q "libc6" <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "the package's dependencies were not computed: $(dpkg-deb -f "$deb" Depends)"

echo "== lintian"
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || status=$?
[ "$status" -eq 0 ] && ! grep -qE '^[EW]: ' "$work/lintian.out" ||
  fail "lintian (status $status):"$'\n'"$(cat "$work/lintian.out" "$work/lintian.err")"

echo "== the package's examples, by the commands of their README"
mkdir "$work/root" "$work/user"
dpkg-deb -x "$deb" "$work/root"
examples="$work/root/usr/share/doc/setupkit/examples"
commands=$(sed -n 's/^    //p' "$examples/README" | sed "s|/usr/share/doc/setupkit/examples|$examples|g")
[ -n "$commands" ] || fail "the examples' README shows no commands"
status=0
printf 'C\n\\ACAD\ny\n\n' |
  HOME="$work/user" PATH="$work/root/usr/bin:$PATH" bash -e -c "$commands" \
    >"$work/sample.out" 2>&1 || status=$?
sample="$work/user/setupkit-sample"
[ "$status" -eq 0 ] || fail "the sample's run ended with status $status:"$'\n'"$(cat "$work/sample.out")"
cmp -s "$sample/ACAD/KEYPILOT/KEYPILOT.EXE" sample/DIST/KEYPILOT.EXE &&
  cmp -s "$sample/ACAD/KEYPILOT/KEYPILOT.HLP" sample/DIST/KEYPILOT.HLP ||
  fail "the sample's run did not copy the add-on"
grep -qF 'KEYPILOT.EXE' "$sample/ACAD/SUPPORT/ACAD.LSP" ||
  fail "the sample's run left no startup block in ACAD.LSP"

echo "== the program configured without GoogleTest and libvterm"
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)
quiet env PKG_CONFIG_LIBDIR=/nonexistent cmake -S . -B "$work/bare" -DBUILD_TESTING=OFF "${hidden[@]}"
if env PKG_CONFIG_LIBDIR=/nonexistent cmake -S . -B "$work/bare-tests" "${hidden[@]}" \
     >"$work/bare-tests.log" 2>&1; then
  fail "the tests were configured without GoogleTest"
fi
grep -qF -- "-DBUILD_TESTING=OFF" "$work/bare-tests.log" ||
  fail "configuring the tests without GoogleTest does not say how to do without:"$'\n'"$(cat "$work/bare-tests.log")"

echo "== packaged: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Maintainer Depends
echo "$contents"
