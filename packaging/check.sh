#!/bin/bash
# packaging/check.sh BUILD
# The kit as an application developer takes it, from a finished build in
# BUILD: installs it into a temporary prefix and checks the layout and the
# loader entries of every installed program and library, builds the example
# application (examples/) against the prefix with pkg-config and with the
# CMake package, runs both on the simulated board through the installed
# "ztksim run" while an input changes, and builds the two Debian packages
# with CPack and lists them.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

step() { printf '\n--- %s\n' "$*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . ! -type d | sort)
for f in include/ztkinc.h lib/libztkapi.so lib/sdk-ztkapi-0.1.32.so lib/vxa2260.so \
         lib/pkgconfig/ztkapi.pc lib/cmake/ztkapi/ztkapiConfig.cmake \
         lib/ztksim/libztkio.so lib/ztksim/libztksmb.so bin/apiled bin/hwmcheck bin/ztksim; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The board maker's driver libraries come only from the loader's search
# path: the simulated ones stay in their own folder.
for f in lib/libztkio.so lib/libztksmb.so; do
    [ ! -e "$prefix/$f" ] || fail "$f shadows the board's driver library"
done
[ "$(readlink "$prefix/lib/sdk-ztkapi-0.1.32.so")" = libztkapi.so ] ||
    fail "lib/sdk-ztkapi-0.1.32.so is not a link to libztkapi.so"

step "search paths of the installed programs and libraries"
while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q ELF || continue
    rel=${f#"$prefix"/}
    paths=$(readelf -dW "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    case $rel in
        lib/ztksim/* | bin/ztksim)
            # The simulator's files find each other inside the tree.
            for p in ${paths//:/ }; do
                case $p in '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "$rel searches $p" ;; esac
            done ;;
        *) [ -z "$paths" ] || fail "$rel carries a search path: $paths" ;;
    esac
    printf '%-28s %s\n' "$rel" "${paths:--}"
done < <(find "$prefix" -type f -print0 | sort -z)

step "example application with pkg-config"
mkdir -p "$work/pkgconfig"
cp "$src/examples/boardwatch.cpp" "$src/examples/Makefile" "$work/pkgconfig/"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ztkapi
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$work/pkgconfig"

step "example application with the CMake package"
cmake -S "$src/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
readelf -dW "$work/cmake/boardwatch" | grep -E 'NEEDED|RUNPATH|RPATH'

export ZTKSIM_STATE=$work/board.state
for way in pkgconfig cmake; do
    step "ztksim run -- boardwatch 2 (built with $way), input 2 and 4 drop after 0.5 s"
    "$prefix/bin/ztksim" create >/dev/null
    "$prefix/bin/ztksim" gpi 0x0f
    (sleep 0.5 && "$prefix/bin/ztksim" gpi 0x05) &
    status=0
    "$prefix/bin/ztksim" run -- "$work/$way/boardwatch" 2 | tee "$work/$way.out" || status=$?
    wait
    [ "$status" -eq 0 ] || fail "boardwatch ($way) exited with $status"
    grep -q '^GPI event: changed 0x0a, levels 0x05 at ' "$work/$way.out" ||
        fail "boardwatch ($way) saw no input change"
done

step "Debian packages"
mkdir -p "$work/deb"
(cd "$work/deb" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null)
for deb in "$work"/deb/*.deb; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Depends
    dpkg-deb -c "$deb"
done
kit=$(ls "$work"/deb/ztk_*.deb)
sim=$(ls "$work"/deb/ztk-sim_*.deb)
kit_files=$(dpkg-deb -c "$kit")
sim_files=$(dpkg-deb -c "$sim")
[[ $(dpkg-deb -f "$sim" Depends) == "ztk (= "* ]] || fail "ztk-sim does not depend on ztk first"
[[ $(dpkg-deb -f "$kit" Depends) == *libc6* ]] || fail "ztk does not depend on the C library"
[[ $kit_files != *ztksim* ]] || fail "ztk holds files of the simulated board"
[[ $kit_files == *"./usr/lib/sdk-ztkapi-0.1.32.so -> libztkapi.so"* ]] || fail "ztk lacks the second name of libztkapi.so"
[[ $sim_files == *./usr/lib/ztksim/libztkio.so* ]] || fail "ztk-sim lacks libztkio.so"
[[ $sim_files == *./usr/bin/ztksim* ]] || fail "ztk-sim lacks the ztksim tool"

echo
if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failures"
    exit 1
fi
echo "package check passed"
