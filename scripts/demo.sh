#!/bin/bash
# The kit's main job on the simulated board: builds the kit (plain
# configuration, build/plain), makes a fresh simulated VXA-2260 board and
# runs the kit's programs against it: the hardware-monitor dump, the LED
# sample's cycle through the API, the GPIO sample's read and event
# demonstration with loopback wiring, and a LAN-bypass register read.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/plain -G Ninja -DZTK_WERROR=ON >/dev/null
cmake --build build/plain >/dev/null
sim=build/plain/bin/ztksim
state_dir=$(mktemp -d)
trap 'rm -rf "$state_dir"' EXIT
export ZTKSIM_STATE=$state_dir/board.state
"$sim" create --loopback on >/dev/null

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
# A kit program on the board, shown as the command line it runs.
run() {
    step ztksim run -- "$*"
    "$sim" run -- "$@"
}
run hwmcheck
run apiled -test 1
run apiled -green
run apigpio -gpi -r
run apigpio -callback
run bypasscheck -r 0 0x12
step ztksim show
"$sim" show
