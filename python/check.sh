#!/bin/bash
# python/check.sh BUILD
# The Python package against a finished build in BUILD: type-checks the
# package, its example and its tests with mypy --strict, then runs the tests
# with pytest on the simulated board (BUILD/bin/ztksim run).  Python is
# $ZTK_PYTHON, else Debian's /usr/bin/python3 (which scripts/install-deps.sh
# gives pytest and mypy), else the first python3 on PATH.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
python=${ZTK_PYTHON:-}
if [ -z "$python" ]; then
    if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; else python=$(command -v python3); fi
fi
for module in pytest mypy; do
    "$python" -c "import $module" 2>/dev/null || { echo "$python lacks $module (scripts/install-deps.sh python)"; exit 1; }
done
cd "$src/python"
echo "--- mypy --strict ($python)"
MYPYPATH=tests "$python" -m mypy --strict --cache-dir "$build/python/mypy-cache" ztk examples bench tests
echo "--- pytest on the simulated board"
export ZTK_BUILD_DIR=$build
export PYTHONPYCACHEPREFIX=$build/python/pycache
export ZTKSIM_STATE=$build/python/board.state
mkdir -p "$build/python"
"$build/bin/ztksim" create >/dev/null
exec "$build/bin/ztksim" run -- "$python" -m pytest -p no:cacheprovider -q tests
