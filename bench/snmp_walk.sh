#!/bin/sh
# snmp_walk.sh BUILD_DIR [snmp_walk.py options] - what a walk of
# ztk-snmp-agent's three tables costs through a real snmpd, against the bare
# API calls of the walk and snmpd's own walk of a built-in table of as many
# rows, and the idle agent's CPU time; on an installation of BUILD_DIR, the
# agent run under the installed `ztksim run`.  Needs snmpd and libsnmp-dev.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [--reps N] [--seed N] [--rounds N] [--idle-seconds S]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/installed_kit.sh"
# The bare side is the agent's own board model, built against the
# installed kit; the walking side is net-snmp's client library.
installed_kit "$1" "$here/snmp_walk.cpp" "$root/tools/snmp/entities.cpp" "$root/tools/common/boardtables.cpp" \
    -I"$root/tools/snmp" -I"$root/tools/common" -lnetsnmp
shift
python3 "$here/snmp_walk.py" --prefix "$work/prefix" --state "$work/board.state" --program "$program" \
    --work "$work" "$@"
