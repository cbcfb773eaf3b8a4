#!/bin/bash
# Builds the kit and runs the whole test suite in four configurations:
# plain, AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer, and
# i386 (the 32-bit build of cmake/toolchain-i386.cmake); then the package
# configuration checks the Debian packages as a user takes them
# (packaging/check.sh: builds them once with packaging/debs.sh over
# dpkg-buildpackage, runs lintian, builds a downstream package against
# them, installs them into a throwaway root with their maintainer scripts,
# runs the installed programs and the example application on the
# simulated board, purges them again), and the
# fuzz configuration runs every libFuzzer target
# for a bounded time (scripts/fuzz.sh; ZTK_FUZZ_SECONDS per target, default
# 30); the python configuration type-checks the Python package and runs its
# tests on the simulated board against the plain build (python/check.sh).
# Warnings are fatal.
# Usage: scripts/test.sh [plain|asan|tsan|i386|package|fuzz|python ...]
set -euo pipefail
cd "$(dirname "$0")/.."
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(plain asan tsan i386 package fuzz python)
scripts/install-deps.sh "${configs[@]}"
jobs=$(nproc)
failed=()
for cfg in "${configs[@]}"; do
    case $cfg in
        plain) flags=() ;;
        asan) flags=(-DZTK_SANITIZE=address,undefined -DZTK_BUILD_BENCH=OFF) ;;
        tsan) flags=(-DZTK_SANITIZE=thread -DZTK_BUILD_BENCH=OFF) ;;
        i386) flags=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i386.cmake") ;;
        package)
            # dpkg-buildpackage makes its own build, with Debian's flags.
            echo "=== configuration: package"
            ZTK_JOBS=$jobs packaging/check.sh || failed+=("$cfg")
            continue
            ;;
        fuzz)
            echo "=== configuration: fuzz"
            scripts/fuzz.sh -t "${ZTK_FUZZ_SECONDS:-30}" || failed+=("$cfg")
            continue
            ;;
        python)
            echo "=== configuration: python"
            { cmake -S . -B build/plain -G Ninja -DZTK_WERROR=ON >/dev/null && cmake --build build/plain &&
                python/check.sh build/plain; } || failed+=("$cfg")
            continue
            ;;
        *) echo "unknown configuration: $cfg" >&2; exit 2 ;;
    esac
    echo "=== configuration: $cfg"
    cmake -S . -B "build/$cfg" -G Ninja -DZTK_WERROR=ON "${flags[@]}" >/dev/null
    cmake --build "build/$cfg"
    if [ "$cfg" = i386 ] && ! readelf -h "build/$cfg/lib/libztkapi.so" | grep -q 'Class: *ELF32'; then
        echo "i386: the kit was not built for 32 bits"
        failed+=("$cfg")
        continue
    fi
    if ! ctest --test-dir "build/$cfg" -j "$jobs" --output-on-failure --timeout 300; then
        failed+=("$cfg")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED configurations: ${failed[*]}"
    exit 1
fi
echo "all configurations passed: ${configs[*]}"
