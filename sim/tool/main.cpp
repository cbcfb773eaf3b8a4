// main.cpp - ztksim, the command-line tool of the simulated board.
//
//   ztksim [--state FILE] COMMAND [ARGS...]
//
// Faults of the command line print one line and exit with 2; a board that
// cannot be used prints one line and exits with 1.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "layout.hpp"
#include "scenario.hpp"
#include "tool.hpp"
#include "ztksim/board.hpp"

namespace {

using namespace ztksimtool;

// The caller picks the stream: stdout when help was asked for, stderr when no command was given
// and the exit code is 2. The command list comes from commands(), so a new entry there appears
// here without a change.
void printUsage(FILE* out)
{
    std::fprintf(out,
                 "Usage: ztksim [--state FILE] COMMAND [ARGS...]\n"
                 "The simulated VXA-2260 board.  The board lives in the state file FILE, else\n"
                 "$ZTKSIM_STATE, else ${XDG_RUNTIME_DIR:-/tmp}/ztksim-<uid>/board.state.\n"
                 "'ztksim --version' names the release.\n\nCommands:\n");
    for (const Command& c : commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.help);
    std::fprintf(out, "\n'ztksim help COMMAND' or 'ztksim COMMAND --help' describes one command.\n");
}

// The result points into the table that commands() hands out, so that table has to outlive the
// call. An unknown name gives nullptr, which both callers turn into a UsageError.
const Command* find(const std::string& name)
{
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

void printCommandHelp(const Command& c)
{
    std::printf("Usage: ztksim %s\n%s\n", c.usage, c.help);
}

// "run --help -- prog" asks for help, while "run -- prog --help" does not, because the scan stops
// at the first "--".
bool wantsHelp(const Args& args)
{
    // Everything after "--" belongs to the program that `run` starts.
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int dispatch(int argc, char** argv)
{
    Context ctx;
    int i = 1;
    // Only the first argument is tested for --state; one placed after the command name stays among
    // that command's own arguments.
    if (i < argc && std::strcmp(argv[i], "--state") == 0) {
        if (i + 1 >= argc) throw UsageError("--state needs a file name");
        ctx.statePath = argv[i + 1];
        ctx.stateGiven = true;
        i += 2;
    }
    if (i >= argc) {
        printUsage(stderr);
        return 2;
    }
    const std::string name = argv[i++];
    if (name == "--version") {
        if (i < argc) throw UsageError("--version takes no arguments");
        std::printf("ztksim %s (ZTK board-support kit; state file layout %u, scenario format %d)\n",
                    ZTKSIM_VERSION, ztksim::detail::kLayoutVersion, ztksim::detail::kScenarioVersion);
        return 0;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        if (i < argc) {
            const Command* c = find(argv[i]);
            if (!c)
                throw UsageError(std::string("no command \"") + argv[i] + "\"; 'ztksim --help' lists them");
            printCommandHelp(*c);
        } else {
            printUsage(stdout);
        }
        return 0;
    }
    const Command* c = find(name);
    if (!c) throw UsageError("no command \"" + name + "\"; 'ztksim --help' lists them");
    Args args(argv + i, argv + argc);
    // Help is answered before the state path is settled, so it does not depend on defaultPath()
    // succeeding.
    if (wantsHelp(args)) {
        printCommandHelp(*c);
        return 0;
    }
    if (!ctx.stateGiven) ctx.statePath = ztksim::Board::defaultPath();
    return c->run(ctx, args);
}

}  // namespace

int main(int argc, char** argv)
{
    // Handlers are tried in order, so the one for UsageError has to stay ahead of the general one
    // to keep exit code 2 apart from 1.
    try {
        return dispatch(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ztksim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ztksim: %s\n", e.what());
        return 1;
    }
}
