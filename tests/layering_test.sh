#!/usr/bin/env bash
# Fails when a file in src includes a header against the direction of the
# layers. From the bottom: platform, screen, core, the steps (host, install,
# hook), driver. The platform is itself in rooms, from the bottom: system
# (the Os seam, exit, the failure record), then files and console side by
# side, then images (disk images held and copied), then process (the run). A file may include its own folder's (or
# room's) headers and those of the layers or rooms below; the steps do not
# include one another, nor do rooms of one floor. Unit tests beside the
# code may also include the shared test support (support/, harness/).
# usage: layering_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: layering_test.sh SRC_DIR}

rank() {
  case $1 in
    platform/system) echo 0 ;;
    platform/files | platform/console) echo 1 ;;
    platform/images) echo 2 ;;
    platform/process) echo 3 ;;
    screen) echo 4 ;;
    core) echo 5 ;;
    host | install | hook) echo 6 ;;
    driver) echo 7 ;;
    *) echo -1 ;;
  esac
}

# The folder of a path below src: its first component, or for the platform
# its first two (the room).
unit_of() {
  case $1 in
    platform/*/*) local rest=${1#platform/}; echo "platform/${rest%%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "$1" ;;
  esac
}

bad=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=$(unit_of "$rel")
  own=$(rank "$folder")
  if [ "$own" -lt 0 ]; then
    echo "$rel: a folder outside the layers"
    bad=1
    continue
  fi
  while IFS=: read -r line target; do
    to=$(unit_of "$target")
    [ "$to" = "$folder" ] && continue
    case $rel in
      *_test.cpp) case $to in support | harness) continue ;; esac ;;
    esac
    theirs=$(rank "$to")
    if [ "$target" = "$to" ] || [ "$theirs" -lt 0 ] || [ "$theirs" -ge "$own" ]; then
      echo "$rel:$line: includes \"$target\" against the layers ($folder may include only lower layers)"
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

[ "$bad" -eq 0 ] && echo "layering: every include in $src points down"
exit "$bad"
