#!/bin/bash
# guard_ticks.sh BUILD_DIR [RUNS] [SECONDS] - ztk-guardd's tick lateness on a
# loaded machine, with and without realtime = true, and its CPU time while
# idle, on the kit as a user runs it: BUILD_DIR installed into a temporary
# prefix, the installed ztk-guardd under the installed `ztksim run` on a
# fresh simulated board.
#
# Lateness: the daemon logs, when it stops, the median and the largest
# lateness of its ticks (from the moment a tick was due to the return of
# the tick call).  The daemon and the CPU hogs (two busy loops per CPU) share
# CPUs 0 and 1, as on a 2-core machine.  Realtime and plain runs alternate,
# in an order drawn from the printed seed; each run lasts SECONDS.
#
# Idle CPU: user + system time of the daemon over SECONDS with the example
# configuration's cadence (a tick a second, a heartbeat check a second, load
# and memory every 10 s), as seconds per hour.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS] [SECONDS]" >&2; exit 2; }
build=$1
runs=${2:-5}
seconds=${3:-10}
seed=${ZTK_BENCH_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "seed $seed, $runs runs of $seconds s each"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-bench-guard-XXXXXX")
hogs=()
cleanup() {
    for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
cmake --install "$build" --prefix "$work/prefix" >/dev/null
ztksim() { "$work/prefix/bin/ztksim" --state "$work/board.state" "$@"; }
ztksim create >/dev/null
cpus=0,1
tick_ms=100

# config FILE REALTIME TICK_SECONDS
config() {
    cat >"$1" <<EOF
realtime = $2
[watchdog]
timeout = 30
interval = $3
[[bypass]]
name = "lan"
timer = 1
seconds = 10
effect = "bypass"
pairs = [1, 2]
interval = $3
[[check]]
name = "dataplane"
file = "$work/heartbeat"
max-age = 3600
interval = 1
guards = ["lan", "watchdog"]
[[check]]
name = "load"
load = 100000
interval = 10
guards = ["watchdog"]
[[check]]
name = "memory"
memory = 1
interval = 10
guards = ["watchdog"]
EOF
    chmod 600 "$1"
}
touch "$work/heartbeat"

# CPU time of all threads of a process so far, nanoseconds (schedstat:
# exact, where utime and stime count whole clock ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}'; }

# run_guard CONFIG SECONDS LOG: the daemon for SECONDS after it is ready;
# prints its CPU time over that time, nanoseconds.
run_guard() {
    rm -rf "$work/run"
    touch "$work/heartbeat"
    taskset -c $cpus "$work/prefix/bin/ztksim" --state "$work/board.state" run -- \
        "$work/prefix/sbin/ztk-guardd" --config "$1" --run-dir "$work/run" 2>"$3" &
    local pid=$!
    for _ in $(seq 200); do
        grep -q '"ready": true' "$work/run/status.json" 2>/dev/null && break
        sleep 0.05
    done
    grep -q '"ready": true' "$work/run/status.json" 2>/dev/null || { cat "$3" >&2; return 1; }
    local before after
    before=$(cpu_ns "$pid")
    sleep "$2"
    after=$(cpu_ns "$pid")
    kill -TERM "$pid"
    wait "$pid"
    echo $((after - before))
}

# Lateness of the lan target from the daemon's last log line, as percent of
# the tick interval: "median max".
lateness() {
    sed -n 's/.*lan: [0-9]* ticks; lateness of the last [0-9]*: median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 \2/p' "$1" |
        awk -v t=$tick_ms '{printf "%.3f %.3f\n", 100 * $1 / t, 100 * $2 / t}'
}

# min/median/max of the numbers on standard input.
summary() {
    sort -g | awk '{v[NR] = $1} END {printf "%.3f / %.3f / %.3f", v[1], v[int((NR + 1) / 2)], v[NR]}'
}

for cpu in 0 1; do
    for _ in 1 2; do
        taskset -c $cpu sh -c 'while :; do :; done' &
        hogs+=($!)
    done
done
config "$work/rt.toml" true 0.1
config "$work/plain.toml" false 0.1
# The order of the 2 x RUNS runs, drawn from the seed.
order=$(for i in $(seq "$runs"); do echo "rt $i"; echo "plain $i"; done |
    awk -v s="$seed" 'BEGIN {srand(s)} {print rand() "\t" $0}' | sort -g | cut -f2 | cut -d' ' -f1)
: >"$work/rt.txt"
: >"$work/plain.txt"
for mode in $order; do
    run_guard "$work/$mode.toml" "$seconds" "$work/$mode.log" >/dev/null
    lateness "$work/$mode.log" >>"$work/$mode.txt"
    [ -n "$(lateness "$work/$mode.log")" ] || { echo "no lateness in the $mode run's log:" >&2; cat "$work/$mode.log" >&2; exit 1; }
    [ -z "${ZTK_BENCH_VERBOSE:-}" ] || echo "$mode: $(tail -1 "$work/$mode.txt")"
done
for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
hogs=()
for mode in rt plain; do
    echo "loaded, realtime = $([ $mode = rt ] && echo true || echo false), ${tick_ms} ms ticks, 4 hogs on CPUs $cpus:"
    echo "  median lateness, % of interval (min / median / max of $runs runs): $(cut -d' ' -f1 "$work/$mode.txt" | summary)"
    echo "  max lateness,    % of interval (min / median / max of $runs runs): $(cut -d' ' -f2 "$work/$mode.txt" | summary)"
done

config "$work/idle.toml" false 1
: >"$work/idle.txt"
for _ in $(seq "$runs"); do
    t=$(run_guard "$work/idle.toml" "$seconds" "$work/idle.log")
    awk -v t="$t" -v s="$seconds" 'BEGIN {printf "%.3f\n", t / 1e9 * 3600 / s}' >>"$work/idle.txt"
done
echo "idle, 1 s ticks and checks: CPU seconds per hour (min / median / max of $runs runs): $(summary <"$work/idle.txt")"
