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
name=readme_dosbox_test
. "$(dirname "${BASH_SOURCE[0]}")/readme_route.sh"

need_tools dosbox
make_work readme-dosbox

# The route: the README's indented block that writes the configuration,
# from its build line to its dosbox line.
route=$(readme_block 'mount c ~/dos')
[ -n "$route" ] || fail "the README shows no DOSBox route (a block that writes 'mount c ~/dos')"
route_holds "the DOSBox route" "$route" "cmake --build build-release -j" \
  "mkdir -p ~/dos/ACAD ~/dos/DIST" "SETUPKIT.EXE --dosbox-conf ~/dos/dosbox.conf" \
  "dosbox -conf ~/dos/dosbox.conf"

# DOSBox lists the product directory into a file on its C:.
run_route "$route" 'dir \ACAD\KEYPILOT > C:\LISTING.TXT'

dos=$HOME/dos
[ -x "$work/src/build-release/setupkit" ] || fail "the route built no build-release/setupkit"
cmp -s "$dos/ACAD/KEYPILOT/KEYPILOT.EXE" "$src/sample/DIST/KEYPILOT.EXE" &&
  cmp -s "$dos/ACAD/KEYPILOT/KEYPILOT.HLP" "$src/sample/DIST/KEYPILOT.HLP" ||
  fail "the route did not install the add-on into ~/dos/ACAD/KEYPILOT"
grep -qF 'KEYPILOT.EXE' "$dos/ACAD/SUPPORT/ACAD.LSP" ||
  fail "the route left no startup block in ~/dos/ACAD/SUPPORT/ACAD.LSP"
listing_shows_addon "$dos/LISTING.TXT"
echo "readme_dosbox: the README's DOSBox route runs as written"
