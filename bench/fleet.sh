#!/bin/bash
# bench/fleet.sh BUILD_DIR [N ...] - the simulated fleet's figures on the
# installed kit: for each fleet size (default 10 100 500) five runs of
# scripts/fleet.sh N --check, each with a seed drawn from a fresh master
# seed (printed; ZTK_BENCH_SEED repeats it), then per size the
# min/median/max over the runs of: the time from a fault to its alert at
# the webhook (each run's slowest of its four faults), Prometheus's
# samples per second and resident memory, and one exporter's CPU time per
# scrape.  Every exporter, Prometheus and Alertmanager share this machine:
# the figures say how many cores it has.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 500)
work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/prefix" >/dev/null
seed=${ZTK_BENCH_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "master seed $seed; $(nproc) cores; $(uname -m)"
runs=5
for n in "${sizes[@]}"; do
    for r in $(seq 1 $runs); do
        run_seed=$(( (seed * 31 + n * 7 + r) % 4294967296 ))
        python3 "$here/../scripts/fleet/fleet.py" "$n" --check --bin "$work/prefix/bin" --seed "$run_seed" \
            --report "$work/fleet-$n-$r.json" >"$work/fleet-$n-$r.log" 2>&1 ||
            { echo "fleet of $n, run $r failed:"; tail -20 "$work/fleet-$n-$r.log"; exit 1; }
    done
done
python3 - "$work" "$runs" "${sizes[@]}" <<'PY'
import json, statistics, sys
work, runs, sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def mmm(values, fmt):
    v = sorted(values)
    return f"{fmt(v[0])} / {fmt(statistics.median(v))} / {fmt(v[-1])}"
print("appliances | fault to webhook, s (slowest of 4) | samples/s | Prometheus RSS, MiB | exporter CPU per scrape, ms")
for n in sizes:
    docs = [json.load(open(f"{work}/fleet-{n}-{r}.json")) for r in range(1, runs + 1)]
    delay = [max(f["fault_to_webhook"] for f in d["faults"]) for d in docs]
    print(f"{n} | {mmm(delay, lambda x: f'{x:.2f}')} (bound {docs[0]['bound_seconds']:.0f}) | "
          f"{mmm([d['samples_per_second'] for d in docs], lambda x: f'{x:.0f}')} | "
          f"{mmm([d['prometheus_rss_bytes'] / 2**20 for d in docs], lambda x: f'{x:.0f}')} | "
          f"{mmm([d['exporter_cpu_seconds_per_scrape'] * 1000 for d in docs], lambda x: f'{x:.2f}')}")
PY
