// simlog.hpp - the simulated board's logs as one line of text, so a test
// can compare the exact sequence of driver calls with one expected string.
#pragma once

#include <string>

#include "ztksim/board.hpp"

namespace ztktest {

// Driver calls since the log was last cleared, as "name(arg,arg)" joined
// with "; " (pointer arguments are not logged).
inline std::string callLog(const ztksim::Board& board)
{
    std::string log;
    for (const ztksim::DriverCall& c : board.calls()) {
        if (!log.empty()) log += "; ";
        log += c.function + "(";
        for (size_t i = 0; i < c.args.size(); ++i) log += (i ? "," : "") + std::to_string(c.args[i]);
        log += ")";
    }
    return log;
}

// How many times `function` was called since the log was last cleared.
inline int callsTo(const ztksim::Board& board, const std::string& function)
{
    int n = 0;
    for (const ztksim::DriverCall& c : board.calls()) n += c.function == function;
    return n;
}

}  // namespace ztktest
