#!/bin/bash
# The kit's main job on the simulated board: builds what the demo needs
# (target "demo" of the plain configuration, build/plain: the kit's
# libraries, the simulated board, hwmcheck, apiled, apigpio and
# bypasscheck), makes a fresh simulated VXA-2260 board and runs the kit's
# programs against it: the hardware-monitor dump, the LED sample's cycle
# through the API, the GPIO sample's read and event demonstration with
# loopback wiring, and a LAN-bypass register read.
set -euo pipefail
cd "$(dirname "$0")/.."
progress() { printf '\033[1m==> %s\033[0m\n' "$*"; }
progress "checking the build tools (scripts/install-deps.sh)"
scripts/install-deps.sh
progress "configuring build/plain"
cmake -S . -B build/plain -G Ninja -DZTK_WERROR=ON >/dev/null
progress "building the kit's libraries, the simulated board and the demo's programs"
cmake --build build/plain --target demo
sim=build/plain/bin/ztksim
progress "running the demo on a fresh simulated board ($sim)"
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
