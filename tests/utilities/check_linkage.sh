#!/bin/sh
# check_linkage.sh <program> <driver-library>
# A utility links the one driver library of the board it exercises and the
# C/C++ runtime (plus a sanitizer runtime in sanitizer builds), nothing of
# the kit or the simulator, and carries no RUNPATH or RPATH: on a board the
# loader's search path finds the board maker's library.
set -eu
program=$1
driver=$2
dyn=$(readelf -d "$program")
status=0
if printf '%s\n' "$dyn" | grep -Eq '\((RUNPATH|RPATH)\)'; then
    echo "$program carries a RUNPATH or RPATH"
    status=1
fi
found=0
for lib in $(printf '%s\n' "$dyn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
        "$driver") found=1 ;;
        libc.so.* | libstdc++.so.* | libm.so.* | libgcc_s.so.* | ld-linux*) ;;
        libasan.so.* | libubsan.so.* | libtsan.so.*) ;;
        *) echo "$program needs $lib"; status=1 ;;
    esac
done
if [ $found -ne 1 ]; then
    echo "$program does not need $driver"
    status=1
fi
exit $status
