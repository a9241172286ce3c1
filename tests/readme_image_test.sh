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
name=readme_image_test
. "$(dirname "${BASH_SOURCE[0]}")/readme_route.sh"

need_tools dosbox mcopy mdir /sbin/mkfs.fat
make_work readme-image

# The route: the README's indented block that writes the imgmount line.
route=$(readme_block 'imgmount c')
[ -n "$route" ] || fail "the README shows no disk-image route (a block that writes 'imgmount c')"
route_holds "the image route" "$route" "cmake --build build-release -j" \
  "mkfs.fat -C ~/dosimg/c.img 1440" "SETUPKIT.EXE --dosbox-conf ~/dosimg/dosbox.conf" \
  "dosbox -conf ~/dosimg/dosbox.conf"

# DOSBox lists the product directory on the image into a file on its D: folder.
run_route "$route" 'dir C:\ACAD\KEYPILOT > D:\LISTING.TXT'

image=$HOME/dosimg/c.img
mtype -i "$image" ::/ACAD/SUPPORT/ACAD.LSP | grep -qF 'KEYPILOT.EXE' ||
  fail "the route left no startup block in the image's ACAD.LSP"
listing_shows_addon "$HOME/dosimg/LISTING.TXT"
ls -A "$HOME/dosimg" | grep -q '^\.~setupkit' && fail "the run left its stage beside the image"
echo "readme_image: the README's disk-image route runs as written"
