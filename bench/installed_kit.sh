# installed_kit.sh - sourced by the benchmark scripts that measure the kit as
# a user runs it.  installed_kit BUILD_DIR PROGRAM.cpp [COMPILER ARGS...]
# installs BUILD_DIR into a temporary prefix, builds PROGRAM.cpp (with any
# further sources and flags given) against the installed header and
# library as an application would (pkg-config ztkapi) and makes a fresh
# simulated board with the installed ztksim.  It leaves $work (removed on
# exit) and $program (the built program); board_ztksim runs the installed
# ztksim on that board.
installed_kit() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/ztk-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT INT TERM
    cmake --install "$1" --prefix "$work/prefix" >/dev/null
    program="$work/$(basename "$2" .cpp)"
    source=$2
    shift 2
    # shellcheck disable=SC2046 # pkg-config's flags are words
    c++ -std=c++17 -O2 -pthread -o "$program" "$source" "$@" \
        $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ztkapi) -ldl
    board_ztksim create >/dev/null
}

board_ztksim() {
    "$work/prefix/bin/ztksim" --state "$work/board.state" "$@"
}
