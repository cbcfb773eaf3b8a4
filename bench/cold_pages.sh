#!/bin/sh
# cold_pages.sh BUILD_DIR [SOURCE ...] - the pages of code and data one poll's
# read touches, read by read (default: every source and the simulated driver
# alone), on the kit as a user runs it: cold_pages.cpp built against an
# installation of BUILD_DIR, run under valgrind's lackey tool with the
# installed `ztksim run`.  Needs valgrind.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [gpi|case|reset|psu|ignition|driver ...]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "$0: valgrind is not installed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed_kit.sh"
installed_kit "$1" "$here/cold_pages.cpp"
shift
[ $# -gt 0 ] || set -- gpi case reset psu ignition driver
for source in "$@"; do
    board_ztksim run -- valgrind --tool=lackey --trace-mem=yes --log-file="$work/lackey.log" \
        "$program" "$source" "$work/maps" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    marker=$(sed -n 's/^marker //p' "$work/err")
    printf '%s: ' "$source"
    python3 "$here/cold_pages.py" "$work/lackey.log" "$marker" "$work/maps"
done
