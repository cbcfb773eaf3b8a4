#!/bin/sh
# gpio_write.sh BUILD_DIR [gpio_write options] - a GPIO output write beside
# an LED write and a stat(), 1 to 16 processes writing at once, and the
# hand-off of the output record's lock, on the kit as a user runs it:
# gpio_write.cpp built against an installation of BUILD_DIR (and the kit's
# own lock header, for the hand-off), run on a fresh simulated board with
# the installed `ztksim run`.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [gpio_write options]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed_kit.sh"
installed_kit "$1" "$here/gpio_write.cpp" -I"$here/../include"
shift
board_ztksim run -- "$program" "$@"
