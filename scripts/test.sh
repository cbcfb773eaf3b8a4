#!/bin/bash
# Builds the kit and runs the whole test suite in three configurations:
# plain, AddressSanitizer + UndefinedBehaviorSanitizer, and ThreadSanitizer.
# Warnings are fatal.  Usage: scripts/test.sh [plain|asan|tsan ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(plain asan tsan)
jobs=$(nproc)
failed=()
for cfg in "${configs[@]}"; do
    case $cfg in
        plain) flags=() ;;
        asan) flags=(-DZTK_SANITIZE=address,undefined -DZTK_BUILD_BENCH=OFF) ;;
        tsan) flags=(-DZTK_SANITIZE=thread -DZTK_BUILD_BENCH=OFF) ;;
        *) echo "unknown configuration: $cfg" >&2; exit 2 ;;
    esac
    echo "=== configuration: $cfg"
    cmake -S . -B "build/$cfg" -G Ninja -DZTK_WERROR=ON "${flags[@]}" >/dev/null
    cmake --build "build/$cfg"
    if ! ctest --test-dir "build/$cfg" -j "$jobs" --output-on-failure --timeout 300; then
        failed+=("$cfg")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED configurations: ${failed[*]}"
    exit 1
fi
echo "all configurations passed: ${configs[*]}"
