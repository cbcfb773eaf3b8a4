#!/bin/bash
# check_exports.sh NM LIBRARY LISTED DERIVED
# Compares the defined dynamic symbols of LIBRARY with the symbols of the
# hand-written list LISTED and the list DERIVED from the operation tables
# together (one symbol per line, '#' comments) and prints the difference.
# A symbol in both lists is a fault of its own: the hand-written list keeps
# only what the tables do not say.  Symbols that the toolchain or a
# sanitizer runtime adds on its own (AddressSanitizer also marks every
# exported variable with an __odr_asan. symbol) are left out.
set -euo pipefail
nm=$1
lib=$2
listed=$3
derived=$4
symbols_of() {
    [ -r "$1" ] || { echo "cannot read $1" >&2; exit 1; }
    grep -Ev '^(#|$)' "$1" | LC_ALL=C sort -u || true
}
# nm failing (missing, or a file it cannot read) is a failure, not an empty set.
symbols=$("$nm" -D --defined-only "$lib") || { echo "$nm could not read $lib" >&2; exit 1; }
actual=$(echo "$symbols" | awk '{print $3}' |
    grep -Ev '^(_init|_fini|_edata|_end|__bss_start|__(asan|tsan|ubsan|sanitizer|lsan)_.*|__odr_asan\..*)$' |
    LC_ALL=C sort -u || true)
by_hand=$(symbols_of "$listed")
from_rows=$(symbols_of "$derived")
twice=$(LC_ALL=C comm -12 <(echo "$by_hand") <(echo "$from_rows") | grep -v '^$' || true)
if [ -n "$twice" ]; then
    echo "$listed lists symbols that the operation tables already give ($derived):"
    echo "$twice"
    exit 1
fi
want=$(printf '%s\n%s\n' "$by_hand" "$from_rows" | grep -v '^$' | LC_ALL=C sort -u || true)
[ -n "$want" ] || { echo "no symbols listed in $listed nor in $derived" >&2; exit 1; }
if [ "$actual" = "$want" ]; then
    echo "exports of $(basename "$lib"): $(echo "$want" | wc -l) symbols as expected" \
        "($(echo "$from_rows" | grep -c . || true) of them from the operation tables)"
    exit 0
fi
echo "exports of $lib differ from $listed with $derived (< expected only, > exported only):"
diff <(echo "$want") <(echo "$actual") || true
exit 1
