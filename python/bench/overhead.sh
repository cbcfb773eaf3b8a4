#!/bin/sh
# overhead.sh BUILD_DIR [overhead.py arguments] - overhead.py on the kit as
# a user runs it: BUILD_DIR installed, the Python package with it, into a
# temporary prefix, run on a fresh simulated board under the installed
# `ztksim run` with the installed package.  Python is $ZTK_PYTHON, else
# Debian's /usr/bin/python3.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CALLS] [REPETITIONS] [--seed N]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-pybench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/prefix" >/dev/null
"$work/prefix/bin/ztksim" --state "$work/board.state" create >/dev/null
PYTHONPATH="$work/prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
    "$work/prefix/bin/ztksim" --state "$work/board.state" run -- "${ZTK_PYTHON:-/usr/bin/python3}" \
    "$here/overhead.py" "$@"
