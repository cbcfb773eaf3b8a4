#!/bin/bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz and runs each for a bounded time,
# starting from its seed corpus in fuzz/corpus/<target>.  New inputs the
# fuzzer finds go to build/fuzz/fuzz/work/<target>; a crash, a leak or a
# sanitizer report leaves its input in build/fuzz/fuzz/artifacts/ and makes
# the script exit non-zero once every target has run.
# Usage: scripts/fuzz.sh [-t SECONDS] [TARGET ...]
#   -t SECONDS   time per target (default 30)
#   TARGET       e.g. biosid_fseg apiled (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=30
if [ "${1:-}" = "-t" ]; then
    seconds=$2
    shift 2
fi
targets=("$@")
# By default every target, each of which has its seed corpus in a folder of
# its name.
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do
        dir=${dir%/}
        targets+=("${dir##*/}")
    done
fi
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DZTK_WERROR=ON -DZTK_FUZZ=ON \
    -DZTK_SANITIZE=address,undefined -DZTK_BUILD_TESTS=OFF -DZTK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all
out=$build/fuzz
mkdir -p "$out/artifacts"
export LD_LIBRARY_PATH="$PWD/$build/lib:$PWD/$build/lib/ztksim"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
    mkdir -p "$out/work/$t"
    # The F-segment inputs are whole images: two offset bytes and 64 KiB.
    case $t in
        biosid_fseg | identify) max_len=65539 ;;
        *) max_len=4096 ;;
    esac
    echo "=== fuzz_$t: ${seconds} s"
    if ! "$out/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$out/work/$t" "fuzz/corpus/$t"; then
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $out/artifacts)"
    exit 1
fi
echo "no faults found in: ${targets[*]}"
