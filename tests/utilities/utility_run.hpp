// utility_run.hpp - runs a driver-level utility as a process on the
// simulated board and renders the board's logs as short texts, so that a
// table row can state the expected driver calls and bus transfers.
#pragma once

#include <chrono>
#include <cstdio>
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

inline std::string hex(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
    return buf;
}

using ztktest::callLog;

// Bus transfers as "switch 0xe6->1", "read-byte 0xae@0x10",
// "write-byte 0x6e@0x12=0x3", "read-word 0x6e@0x12", joined with "; ".
inline std::string busLog(const ztksim::Board& board)
{
    std::string log;
    for (const ztksim::BusTransfer& t : board.transfers()) {
        if (!log.empty()) log += "; ";
        switch (t.op) {
            case ztksim::BusOp::Switch:
                log += "switch " + hex(t.addr) + "->" + std::to_string(t.reg);
                break;
            case ztksim::BusOp::ReadByte:
                log += "read-byte " + hex(t.addr) + "@" + hex(t.reg);
                break;
            case ztksim::BusOp::ReadWord:
                log += "read-word " + hex(t.addr) + "@" + hex(t.reg);
                break;
            case ztksim::BusOp::WriteByte:
                log += "write-byte " + hex(t.addr) + "@" + hex(t.reg) + "=" + hex(t.data);
                break;
        }
    }
    return log;
}

// Joins command-line arguments for a test trace.
inline std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + ("'" + a + "'");
    return s;
}

}  // namespace utiltest
