// run_dir.hpp - gives the board of a test its own /run/ztk, where the GPIO
// plug-in keeps its output record (through the tests' /run/ztk stand-in,
// which this process and its children carry).
#pragma once

#include <cstdlib>
#include <string>

#include "ztksim/board.hpp"

namespace stress {

inline void useBoardRunDir(const ztksim::Board& board)
{
    const std::string& state = board.path();
    setenv("ZTKTEST_RUN_DIR", (state.substr(0, state.rfind('/')) + "/run").c_str(), 1);
}

}  // namespace stress
