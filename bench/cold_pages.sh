#!/bin/sh
# cold_pages.sh BUILD_DIR [SOURCE ...] - the pages of code and data one poll's
# read touches, read by read (default: every source and the simulated driver
# alone), on the kit as a user runs it: installs BUILD_DIR into a temporary
# prefix, builds cold_pages.cpp against it, and runs it under valgrind's
# lackey tool with the installed `ztksim run`.  Needs valgrind.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [gpi|case|reset|psu|ignition|driver ...]" >&2; exit 2; }
build=$1
shift
[ $# -gt 0 ] || set -- gpi case reset psu ignition driver
command -v valgrind >/dev/null || { echo "$0: valgrind is not installed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-pages-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# shellcheck disable=SC2046 # pkg-config's flags are words
c++ -std=c++17 -O2 -pthread -o "$work/cold_pages" "$here/cold_pages.cpp" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ztkapi) -ldl
"$work/prefix/bin/ztksim" --state "$work/board.state" create >/dev/null
for source in "$@"; do
    "$work/prefix/bin/ztksim" --state "$work/board.state" run -- \
        valgrind --tool=lackey --trace-mem=yes --log-file="$work/lackey.log" \
        "$work/cold_pages" "$source" "$work/maps" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    marker=$(sed -n 's/^marker //p' "$work/err")
    printf '%s: ' "$source"
    python3 "$here/cold_pages.py" "$work/lackey.log" "$marker" "$work/maps"
done
