// probe.hpp - one run of a check, and the program runner that the command
// checks and the repair programs share.
#pragma once

#include <string>
#include <vector>

#include "config.hpp"

namespace ztkguard {

struct ProbeResult {
    bool ok = false;
    std::string detail;  // why it failed, or what it saw
};

// Runs argv (argv[0] an absolute path, no shell) in a process group of its
// own, standard input and output on /dev/null, standard error the
// daemon's.  Waits at most timeoutSec, then kills the whole group.  ok when
// it exited with status 0.
ProbeResult runProgram(const std::vector<std::string>& argv, double timeoutSec);

// Kills every program running now with its group, and starts none until
// allowPrograms(): a stop or a reload does not wait for their time-outs.
void stopPrograms();
void allowPrograms();

// One run of a check; bounded by its time-out where it runs a program.
ProbeResult probe(const Check& c);

}  // namespace ztkguard
