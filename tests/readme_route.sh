# Sourced by the README route tests, which set `name` (for messages) and
# `src` (the source tree) first: skipping without a tool, a scratch
# directory, the README's indented block of a route, and that route run as
# it stands on a copy of the tree with a scratch home and a headless DOSBox.

fail() {
  echo "$name: $*" >&2
  exit 1
}

# Skips (status 77) when one of the tools is missing, unless CI is set.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      case ${CI:-} in "" | false | 0) echo "$tool is not installed: skipped"; exit 77 ;; esac
      fail "$tool is not installed (scripts/check installs it)"
    fi
  done
}

# $work: a scratch directory named after $1, removed when the test ends.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# The README's indented blocks whose text matches the pattern $1.
readme_block() {
  awk -v pattern="$1" '/^    / { block = block substr($0, 5) "\n"; next }
       { if (block ~ pattern) printf "%s", block; block = "" }
       END { if (block ~ pattern) printf "%s", block }' "$src/README.md"
}

# Fails unless the route $2 (called $1 in the message) holds each line after.
route_holds() {
  local what=$1 route=$2 expected
  shift 2
  for expected in "$@"; do
    grep -qF -- "$expected" <<<"$route" || fail "$what has no \"$expected\":"$'\n'"$route"
  done
}

# Runs the route $1 in a copy of the source tree ($work/src, without its
# build directories and .git) with $work/home as HOME and the answers typed
# in; dosbox runs headless and ends after the DOS command $2. Its output is
# in $work/route.log.
run_route() {
  mkdir "$work/src" "$work/home"
  tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./sample-run -cf - . |
    tar -C "$work/src" -xf -
  export HOME="$work/home"
  real_dosbox=$(type -P dosbox)
  dos_command=$2
  export real_dosbox dos_command
  dosbox() {
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$real_dosbox" "$@" -noconsole \
      -c "$dos_command" -c exit </dev/null
  }
  export -f dosbox
  local status=0
  (cd "$work/src" && printf 'C\n\\ACAD\ny\n\n' | bash -e -c "$1") >"$work/route.log" 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] || fail "the route ended with status $status:"$'\n'"$(tail -40 "$work/route.log")"
}

# Fails unless DOS wrote the listing $1 and it lists the add-on's two files.
listing_shows_addon() {
  [ -f "$1" ] || fail "DOSBox wrote no listing:"$'\n'"$(tail -20 "$work/route.log")"
  tr -d '\r' <"$1" | grep -qE '^KEYPILOT +EXE ' &&
    tr -d '\r' <"$1" | grep -qE '^KEYPILOT +HLP ' ||
    fail "DOS does not list the add-on in C:\\ACAD\\KEYPILOT:"$'\n'"$(cat "$1")"
}
