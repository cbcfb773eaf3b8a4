#!/bin/bash
# check_exports.sh NM LIBRARY EXPECTED
# Compares the defined dynamic symbols of LIBRARY with the list in EXPECTED
# (one symbol per line, '#' comments) and prints the difference.  Symbols
# that the toolchain or a sanitizer runtime adds on its own (AddressSanitizer
# also marks every exported variable with an __odr_asan. symbol) are left out.
set -euo pipefail
nm=$1
lib=$2
expected=$3
# nm failing (missing, or a file it cannot read) is a failure, not an empty set.
symbols=$("$nm" -D --defined-only "$lib") || { echo "$nm could not read $lib" >&2; exit 1; }
actual=$(echo "$symbols" | awk '{print $3}' |
    grep -Ev '^(_init|_fini|_edata|_end|__bss_start|__(asan|tsan|ubsan|sanitizer|lsan)_.*|__odr_asan\..*)$' |
    LC_ALL=C sort -u || true)
want=$(grep -Ev '^(#|$)' "$expected" | LC_ALL=C sort -u) || { echo "no symbols listed in $expected" >&2; exit 1; }
if [ "$actual" = "$want" ]; then
    echo "exports of $(basename "$lib"): $(echo "$want" | wc -l) symbols as expected"
    exit 0
fi
echo "exports of $lib differ from $expected (< expected only, > exported only):"
diff <(echo "$want") <(echo "$actual") || true
exit 1
