#!/bin/bash
# check_abi.sh BASELINE LIBRARY
# Compares the ABI of LIBRARY (its exported functions and variables with
# the types they reach, from its debug information) with the baseline made
# by abidw.  Additions pass: a new function, a new variable, a new library.
# Anything else fails: a removed or renamed symbol, a changed prototype, a
# record whose size, fields or field offsets changed.
set -euo pipefail
abidiff=${ZTK_ABIDIFF:-abidiff}
baseline=$1
lib=$2
status=0
report=$("$abidiff" --no-added-syms "$baseline" "$lib") || status=$?
if [ "$status" -eq 0 ]; then
    echo "ABI of $(basename "$lib"): as in $(basename "$baseline") (additions aside)"
    exit 0
fi
# abidiff's status bits: 1 error, 2 usage error, 4 ABI change, 8 incompatible change.
if [ $((status & 3)) -ne 0 ]; then
    echo "abidiff could not compare $lib with $baseline (status $status):"
else
    echo "ABI of $lib differs from $baseline (status $status):"
fi
echo "$report"
echo "If the change is meant, update the baseline: tests/abi/baseline/README.md"
exit 1
