#!/bin/bash
# memcheck.sh BUILD_DIR STATUS PROGRAM [ARGS...]
# Runs PROGRAM (a path) under valgrind memcheck on a fresh simulated board,
# through "ztksim run", which preloads the firmware stand-in: valgrind
# carries the preload into the program it runs.  The stand-in also gives the
# board its own /run/ztk, so the GPIO output record stays beside the board.
# Passes when the program ends with exit status STATUS: any memcheck error,
# a definite leak included, makes valgrind end it with 1 instead, a status
# no run here expects.
set -u
build=$1
expected=$2
program=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bin/ztksim" run --state "$dir/board.state" -- valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite --show-leak-kinds=definite "$program" "$@" >"$dir/out"
status=$?
if [ "$status" -ne "$expected" ]; then
    echo "exit status $status, expected $expected; standard output was:" >&2
    cat "$dir/out" >&2
    exit 1
fi
