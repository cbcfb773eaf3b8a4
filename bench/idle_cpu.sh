#!/bin/sh
# idle_cpu.sh BUILD_DIR [idle_cpu options] - the idle pollers' CPU time on the
# kit as a user runs it: installs BUILD_DIR into a temporary prefix, builds
# idle_cpu.cpp against the installed header and library as an application
# would (pkg-config ztkapi), makes a fresh simulated board with the
# installed ztksim and runs the program on it with `ztksim run`.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [idle_cpu options]" >&2; exit 2; }
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-idle-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# shellcheck disable=SC2046 # pkg-config's flags are words
c++ -std=c++17 -O2 -pthread -o "$work/idle_cpu" "$here/idle_cpu.cpp" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ztkapi) -ldl
"$work/prefix/bin/ztksim" --state "$work/board.state" create >/dev/null
"$work/prefix/bin/ztksim" --state "$work/board.state" run -- "$work/idle_cpu" "$@"
