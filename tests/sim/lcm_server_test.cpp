// lcm_server_test.cpp - who serves the simulated LCD module: with the
// firmware stand-in linked in, opening the board's LCD port makes this
// process the module's server when no other process is.  A fork of the
// serving process must neither take the serving away with it nor believe
// it serves.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "biosidtable.h"
#include "gtest/gtest.h"
#include "lcmpacket.h"
#include "ztksim/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The board's LCD port, raw at the module's speed; -1 when it cannot be
// opened.
int openPort()
{
    const int fd = open(LCM_PORT, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) return fd;
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Whether the module answers a ping on `fd` within a second.
bool answersPing(int fd)
{
    if (fd < 0) return false;
    uint8_t frame[ztklcm::kMaxFrame];
    const size_t n = ztklcm::encode(ztklcm::Packet::make(ztklcm::kPing), frame);
    if (write(fd, frame, n) != static_cast<ssize_t>(n)) return false;
    ztklcm::Decoder decoder;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t byte;
        ztklcm::Packet in;
        while (read(fd, &byte, 1) == 1)
            if (decoder.feed(byte, in) && in.type == (ztklcm::kAnswerType | ztklcm::kPing)) return true;
    }
    return false;
}

bool pingOnce()
{
    const int fd = openPort();
    const bool answered = answersPing(fd);
    if (fd >= 0) close(fd);
    return answered;
}

// The exit status of `child` within `seconds`; -1 (and the child killed)
// when it does not end in time.
int exitStatus(pid_t child, double seconds)
{
    int status = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A serving process forks and ends while its child lives on with copies of
// everything the parent held.  Then the next process that opens the module
// serves it, and the child reaches the module too.  (When the child kept
// the serving lock's descriptor, nobody could take over while it lived, and
// it believed itself the server without a thread that serves.)
TEST(LcmServer, TheServersForkedChildLeavesTheModuleToTheNextOpener)
{
    const ztksim::Board board = ztksim::SimBoard().build();
    // `go` tells the child to open the module, `said` carries its answer:
    // it is not this process's child, so it cannot be waited for.
    int go[2], said[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(said), 0);
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        if (!pingOnce()) _exit(1);
        const pid_t heir = fork();
        if (heir == 0) {
            // Waits (bounded) until the serving process is gone and this
            // test's process serves, then opens the module itself.
            char byte = 0;
            struct pollfd p = {go[0], POLLIN, 0};
            if (poll(&p, 1, 10000) == 1 && read(go[0], &byte, 1) == 1) byte = pingOnce() ? 'y' : 'n';
            _exit(write(said[1], &byte, 1) == 1 ? 0 : 1);
        }
        _exit(heir > 0 ? 0 : 2);
    }
    ASSERT_EQ(exitStatus(server, 10), 0) << "the first process could not serve the module";

    EXPECT_TRUE(pingOnce()) << "nobody serves the module after its server ended";
    ASSERT_EQ(write(go[1], "g", 1), 1);
    char answer = 0;
    struct pollfd p = {said[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ(read(said[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the forked child does not reach the module";
    for (int fd : {go[0], go[1], said[0], said[1]}) close(fd);
}

// The wake-ups of this process's module server so far: its voluntary
// context switches.  -1 when no thread serves.
long serverWakes()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "ztksim-lcm") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

// With nobody at the terminal the server sleeps until a program writes to
// it; it does not look at the board on a cadence (it woke a hundred times
// a second).
TEST(LcmServer, AnIdleModuleDoesNotWakeItsServer)
{
    const ztksim::Board board = ztksim::SimBoard().build();
    ASSERT_TRUE(pingOnce());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = serverWakes();
    ASSERT_GE(before, 0) << "no thread serves the module";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(serverWakes() - before, 2);
    EXPECT_TRUE(pingOnce()) << "the sleeping server still answers";
}

}  // namespace
