#!/bin/sh
# idle_cpu_lcm.sh OLD_BUILD NEW_BUILD [REPS] [SECONDS] [SEED] - what having
# the simulated LCD module open costs a process, on two installs side by
# side: each build is installed into a temporary prefix, idle_cpu.cpp is
# built against each, and in every repetition `idle_cpu --lcm-open SECONDS`
# runs once per install on its own fresh board (the process that opens the
# module serves it), in an order drawn from SEED (fresh and printed when not
# given).  Prints each run, then min / median / max of each install's CPU
# per minute and of the old / new ratio within a repetition.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [REPS] [SECONDS] [SEED]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed_kit.sh"
reps=${3:-7}
seconds=${4:-10}
seed=${5:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "seed $seed (repeat with: $0 $1 $2 $reps $seconds $seed)"

installed_kit "$1" "$here/idle_cpu.cpp" -I"$here/../include"
oldWork=$work oldProgram=$program
installed_kit "$2" "$here/idle_cpu.cpp" -I"$here/../include"
newWork=$work newProgram=$program
trap 'rm -rf "$oldWork" "$newWork"' EXIT INT TERM

# run WORK PROGRAM: the CPU milliseconds per minute of one run.
run() {
    "$1/prefix/bin/ztksim" --state "$1/board.state" run -- "$2" --lcm-open "$seconds" |
        sed -n 's/.*, \([0-9.]*\) ms per minute$/\1/p'
}

results=$oldWork/results
: >"$results"
rep=1
while [ "$rep" -le "$reps" ]; do
    first=$(awk -v s="$seed" -v r="$rep" 'BEGIN { srand(s); for (i = 0; i < r; i++) x = rand(); print (x < 0.5) ? "old" : "new" }')
    if [ "$first" = old ]; then
        old=$(run "$oldWork" "$oldProgram"); new=$(run "$newWork" "$newProgram")
    else
        new=$(run "$newWork" "$newProgram"); old=$(run "$oldWork" "$oldProgram")
    fi
    echo "repetition $rep ($first first): old $old, new $new ms CPU per minute"
    echo "$old $new" >>"$results"
    rep=$((rep + 1))
done
awk '
function show(name, v, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    printf "  %-28s %10.3f %10.3f %10.3f\n", name, v[1], v[int((n + 1) / 2)], v[n]
}
{ n++; o[n] = $1; w[n] = $2; r[n] = ($2 > 0) ? $1 / $2 : 0 }
END {
    printf "module open, idle, %d repetitions   min / median / max\n", n
    show("old, ms CPU per minute", o, n)
    show("new, ms CPU per minute", w, n)
    show("old / new", r, n)
}' "$results"
