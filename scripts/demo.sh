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
step ztksim run -- hwmcheck
"$sim" run -- hwmcheck
step ztksim run -- apiled -test 1
"$sim" run -- apiled -test 1
step ztksim run -- apiled -green
"$sim" run -- apiled -green
step ztksim run -- apigpio -gpi -r
"$sim" run -- apigpio -gpi -r
step ztksim run -- apigpio -callback
"$sim" run -- apigpio -callback
step ztksim run -- bypasscheck -r 0 0x12
"$sim" run -- bypasscheck -r 0 0x12
step ztksim show
"$sim" show
