#!/bin/sh
# idle_cpu.sh BUILD_DIR [idle_cpu options] - the idle pollers' CPU time on the
# kit as a user runs it: idle_cpu.cpp built against an installation of
# BUILD_DIR, run on a fresh simulated board with the installed `ztksim run`.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [idle_cpu options]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed_kit.sh"
installed_kit "$1" "$here/idle_cpu.cpp" -I"$here/../include"
shift
board_ztksim run -- "$program" "$@"
