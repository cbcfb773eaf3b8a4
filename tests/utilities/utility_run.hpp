// utility_run.hpp - runs a driver-level utility as a process on the
// simulated board; the board's logs as text come from common/simlog.hpp.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/simlog.hpp"
#include "ztksim/board.hpp"

namespace utiltest {

// Runs `program` with `args` through "ztksim run" against the board that
// ZTKSIM_STATE names (the board the test built last).
inline ztktest::ProcessResult runUtility(const std::string& program,
                                         const std::vector<std::string>& args = {}, double timeoutSec = 30)
{
    std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return ztktest::runProcess(argv, {}, timeoutSec);
}

// Same as runUtility, also measuring the wall-clock time of the run.
struct TimedResult {
    ztktest::ProcessResult run;
    double seconds;
};
inline TimedResult runTimed(const std::string& program, double timeoutSec = 30)
{
    auto start = std::chrono::steady_clock::now();
    ztktest::ProcessResult r = runUtility(program, {}, timeoutSec);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {r, took.count()};
}

using ztktest::busLog;
using ztktest::callLog;
using ztktest::hex;

// Joins command-line arguments for a test trace.
inline std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + ("'" + a + "'");
    return s;
}

}  // namespace utiltest
