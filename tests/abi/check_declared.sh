#!/bin/bash
# check_declared.sh NM LIBRARY HEADER
# The API library must define exactly the functions the public header
# declares: a declaration without its export would link in no application,
# an export without its declaration is an interface nobody promised.  The
# names are compared as C++ shows them (nm -C), so the one function with
# C++ linkage counts under its own name.
set -euo pipefail
nm=$1
lib=$2
header=$3
[ -r "$header" ] || { echo "cannot read $header" >&2; exit 1; }
declared=$(grep -oE '^int ZTK_[A-Za-z0-9_]+\(' "$header" | sed -E 's/^int //; s/\($//' | LC_ALL=C sort -u)
[ -n "$declared" ] || { echo "no function declarations found in $header" >&2; exit 1; }
symbols=$("$nm" -D -C --defined-only "$lib") || { echo "$nm could not read $lib" >&2; exit 1; }
exported=$(echo "$symbols" | awk '$2 == "T" { print $3 }' | sed -E 's/\(.*$//' | grep -E '^ZTK_' | LC_ALL=C sort -u || true)
if [ "$declared" = "$exported" ]; then
    echo "$(basename "$lib") defines the $(echo "$declared" | wc -l) functions $(basename "$header") declares"
    exit 0
fi
echo "$(basename "$lib") and $(basename "$header") differ (< declared only, > exported only):"
diff <(echo "$declared") <(echo "$exported") || true
exit 1
