// program_rows.hpp - one row type and one comparison for the table tests of
// the kit's programs (sample programs and utilities): a command line, and
// what the run must print on standard output and standard error, the exit
// status, and the simulated board's log of the run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "ztksim/board.hpp"

namespace ztktest {

struct ProgramRow {
    std::vector<std::string> args;
    std::string out;  // standard output, byte for byte
    int status;       // exit status as the shell sees it: -1 is 255
    // The board's log of the run in the text form the table compares
    // (callLog or busLog); the runner says which.
    std::string log = "";
    // Prepares the board before the run; the board's logs are cleared after.
    std::function<void(ztksim::Board&)> setup = nullptr;
    std::string err = "";  // standard error, byte for byte
};

// The row's command line, quoted, for a test trace.
inline std::string commandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::string s = program;
    for (const std::string& a : args) s += " '" + a + "'";
    return s;
}

// Compares one run with its row: both outputs and the exit status, and the
// board's log when the caller passes it.
inline void expectRun(const ProcessResult& r, const ProgramRow& row, const std::string* log = nullptr)
{
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.status);
    if (log) {
        EXPECT_EQ(*log, row.log);
    }
}

}  // namespace ztktest
