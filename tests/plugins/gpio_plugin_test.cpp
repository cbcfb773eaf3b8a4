// GPIO plug-in over the simulated driver: inputs read from the driver,
// outputs driven through the shared output record so that a pin write
// changes only its own pin, across threads and processes.  The other
// processes are a second program (plugins_gpio_peer) started afresh, so
// they find the outputs only through the record on the board, never
// through a mapping inherited from this one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "gpio_entries.hpp"
#include "ztkinc.h"

extern char** environ;

using plugintest::callLog;

namespace {

// A second program on this process's board, toggling one pin: started
// at once, it waits until go() so that every writer runs at the same time.
class TogglingPeer {
  public:
    TogglingPeer(unsigned char pin, int rounds)
    {
        if (pipe2(toPeer_, O_CLOEXEC) != 0 || pipe2(fromPeer_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, toPeer_[0], 0);
        posix_spawn_file_actions_adddup2(&files, fromPeer_[1], 1);
        std::string pinText = std::to_string(pin), roundsText = std::to_string(rounds);
        char* argv[] = {const_cast<char*>(ZTK_GPIO_PEER), const_cast<char*>("toggle"), pinText.data(),
                        roundsText.data(), nullptr};
        if (posix_spawn(&pid_, ZTK_GPIO_PEER, &files, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        close(toPeer_[0]);
        close(fromPeer_[1]);
    }
    ~TogglingPeer()
    {
        close(toPeer_[1]);
        close(fromPeer_[0]);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Whether the peer has opened the plug-in and waits to start, within
    // kBoundMs.
    bool ready() const
    {
        struct pollfd p = {fromPeer_[0], POLLIN, 0};
        char line[8] = {};
        return pid_ > 0 && poll(&p, 1, kBoundMs) == 1 && read(fromPeer_[0], line, sizeof line) > 0;
    }
    void go() const
    {
        const ssize_t ignored = write(toPeer_[1], "g", 1);
        (void)ignored;
    }
    // The peer's exit status, or -1 when it did not exit within kBoundMs
    // (it is then killed).
    int wait()
    {
        int status = 0;
        pid_t done = 0;
        for (int waitedMs = 0; (done = waitpid(pid_, &status, WNOHANG)) == 0 && waitedMs < kBoundMs;
             waitedMs += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done != pid_) return -1;  // the destructor kills and reaps it
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static constexpr int kBoundMs = 30000;
    int toPeer_[2] = {-1, -1}, fromPeer_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool waited_ = false;
};

class GpioPlugin : public ::testing::Test {
  protected:
    // This board's /run/ztk: the firmware stand-in linked into this test
    // sends the machine's /run/ztk there.
    std::string runDir() const { return board.runFolder() + "/ztk"; }
    // The text record of an older kit, read when the shared record is made.
    std::string textRecordPath() const { return runDir() + "/vxa2260gpo"; }
    std::string recordPath() const { return runDir() + "/vxa2260gpo.map"; }

    unsigned outputs() const
    {
        unsigned value = 0xDEAD;
        EXPECT_EQ(gpoRead(0, &value), 0);
        return value;
    }

    // Runs the second program; its exit status, and what it printed.
    static ztktest::ProcessResult peer(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {ZTK_GPIO_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        return ztktest::runProcess(argv, {}, 30);
    }

    // The outputs as a program that starts now finds them in the record.
    static unsigned recordedOutputs()
    {
        const ztktest::ProcessResult r = peer({"read"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? static_cast<unsigned>(std::stoul(r.out)) : 0xDEADu;
    }

    int toggleOwnPin(unsigned char pin, int rounds) const { return gpio.toggleOwnPin(board, pin, rounds); }

    ztksim::Board board = ztksim::SimBoard().build();
    const plugintest::Gpio gpio;
    const plugintest::Gpio::RegWrite gpoWrite = gpio.gpoWrite;
    const plugintest::Gpio::PinWrite pinWrite = gpio.pinWrite;
    const plugintest::Gpio::RegRead gpoRead = gpio.gpoRead;
    const plugintest::Gpio::PinRead gpoPinRead = gpio.gpoPinRead;
    const plugintest::Gpio::RegRead gpiRead = gpio.gpiRead;
    const plugintest::Gpio::PinRead gpiPinRead = gpio.gpiPinRead;
};

// Inputs come from the driver at every call; only the four wired inputs
// count.
TEST_F(GpioPlugin, InputsAreReadFromTheDriver)
{
    const struct {
        uint32_t levels;
        unsigned reg;
    } cases[] = {{0x0, 0x0}, {0x5, 0x5}, {0xA, 0xA}, {0xF, 0xF}, {0xF6, 0x6}};
    for (const auto& c : cases) {
        SCOPED_TRACE("input levels " + std::to_string(c.levels));
        board.setGpi(c.levels);
        board.clearCalls();
        unsigned value = 0xDEAD;
        ASSERT_EQ(gpiRead(0, &value), 0);
        EXPECT_EQ(value, c.reg);
        EXPECT_EQ(callLog(board), "_ztkio_read_gpi()");
        for (unsigned char pin = 1; pin <= 4; ++pin) {
            unsigned char level = 0xFF;
            ASSERT_EQ(gpiPinRead(0, pin, &level), 0);
            EXPECT_EQ(level, (c.reg >> (pin - 1)) & 1) << "pin " << int(pin);
        }
    }
}

TEST_F(GpioPlugin, PinWriteChangesOnlyItsOwnPin)
{
    ASSERT_EQ(gpoWrite(0, 0x5), 0);
    EXPECT_EQ(board.gpo(), 0x5u);
    EXPECT_EQ(outputs(), 0x5u);
    const struct {
        unsigned char pin;
        unsigned char level;
        unsigned outputs;
    } steps[] = {{2, 1, 0x7}, {1, 0, 0x6}, {4, 1, 0xE}, {4, 1, 0xE}, {3, 0, 0xA}, {1, 1, 0xB}};
    for (const auto& s : steps) {
        SCOPED_TRACE("pin " + std::to_string(s.pin) + " to " + std::to_string(s.level));
        board.clearCalls();
        ASSERT_EQ(pinWrite(0, s.pin, s.level), 0);
        EXPECT_EQ(callLog(board), "_ztkio_write_gpo(" + std::to_string(s.outputs) + ")");
        EXPECT_EQ(board.gpo(), s.outputs);
        EXPECT_EQ(outputs(), s.outputs);
        for (unsigned char pin = 1; pin <= 4; ++pin) {
            unsigned char level = 0xFF;
            ASSERT_EQ(gpoPinRead(0, pin, &level), 0);
            EXPECT_EQ(level, (s.outputs >> (pin - 1)) & 1) << "pin " << int(pin);
        }
    }
    EXPECT_EQ(recordedOutputs(), 0xBu);
}

// Another program's pin write starts from this one's outputs, and is in
// the record that the next write of this one starts from.
TEST_F(GpioPlugin, RecordIsSharedWithOtherProcesses)
{
    ASSERT_EQ(gpoWrite(0, 0x1), 0);
    const ztktest::ProcessResult other = peer({"pin", "3", "1"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(board.gpo(), 0x5u);
    EXPECT_EQ(outputs(), 0x5u);
    ASSERT_EQ(pinWrite(0, 2, 1), 0);
    EXPECT_EQ(board.gpo(), 0x7u);
}

// Threads of one process share one record, ordered by the plug-in's lock
// of the process before the file's.
TEST_F(GpioPlugin, ConcurrentThreadsKeepEachOthersPins)
{
    ASSERT_EQ(gpoWrite(0, 0), 0);
    int violations[4] = {};
    std::vector<std::thread> writers;
    for (unsigned char pin = 1; pin <= 4; ++pin)
        writers.emplace_back([this, pin, &violations] { violations[pin - 1] = toggleOwnPin(pin, 150); });
    for (std::thread& t : writers) t.join();
    for (int pin = 1; pin <= 4; ++pin) EXPECT_EQ(violations[pin - 1], 0) << "pin " << pin;
    EXPECT_EQ(board.gpo(), 0u);
}

// Programs of their own, each toggling its pin while this one toggles pin
// 4, ordered by the record's lock alone.
TEST_F(GpioPlugin, ConcurrentProcessesKeepEachOthersPins)
{
    constexpr int kRounds = 300;
    ASSERT_EQ(gpoWrite(0, 0), 0);
    std::vector<std::unique_ptr<TogglingPeer>> peers;
    for (unsigned char pin = 1; pin <= 3; ++pin) {
        peers.push_back(std::make_unique<TogglingPeer>(pin, kRounds));
        ASSERT_TRUE(peers.back()->ready()) << "writer of pin " << int(pin) << " did not start";
    }
    for (const auto& p : peers) p->go();
    EXPECT_EQ(toggleOwnPin(4, kRounds), 0);
    for (size_t i = 0; i < peers.size(); ++i) EXPECT_EQ(peers[i]->wait(), 0) << "writer of pin " << i + 1;
    EXPECT_EQ(board.gpo(), 0u);
}

// The text record that an older kit left is where the outputs start; one
// whose text does not read as four outputs is no safe guess of the other
// pins: every call fails and nothing is driven.
TEST_F(GpioPlugin, TextRecordOfAnOlderKitIsTheStartingPoint)
{
    ASSERT_TRUE(std::filesystem::create_directories(board.runFolder()));
    ASSERT_EQ(mkdir(runDir().c_str(), 0700), 0);
    const struct {
        const char* content;
        int result;
        unsigned outputs;
    } cases[] = {{"0x0A\n", 0, 0xA}, {"0x3", 0, 0x3},     {"", 0, 0x0},
                 {"zz\n", -1, 0x0},  {"0x1F\n", -1, 0x0}, {"0x05 junk", -1, 0x0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("record \"") + c.content + "\"");
        std::ofstream(textRecordPath(), std::ios::trunc) << c.content;
        ASSERT_EQ(chmod(textRecordPath().c_str(), 0600), 0);
        std::filesystem::remove(recordPath());
        const unsigned before = board.gpo();
        board.clearCalls();
        unsigned value = 0xDEAD;
        EXPECT_EQ(gpoRead(0, &value), c.result);
        ASSERT_EQ(pinWrite(0, 1, 1), c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, c.outputs);
            EXPECT_EQ(board.gpo(), c.outputs | 1u);
            EXPECT_EQ(recordedOutputs(), c.outputs | 1u);
        } else {
            EXPECT_EQ(value, 0xDEADu);
            EXPECT_EQ(board.gpo(), before) << "outputs driven from a damaged record";
            EXPECT_EQ(callLog(board), "");
        }
    }
}

// Each board has its own outputs and so its own record: a board built
// beside another starts all low, and writes on one leave the other's
// record alone.
TEST_F(GpioPlugin, EachBoardKeepsItsOwnRecord)
{
    ASSERT_EQ(gpoWrite(0, 0x5), 0);
    const ztksim::Board other = ztksim::SimBoard().build();  // this process is on it now
    EXPECT_EQ(outputs(), 0x0u);
    ASSERT_EQ(pinWrite(0, 2, 1), 0);
    EXPECT_EQ(other.gpo(), 0x2u);
    EXPECT_EQ(recordedOutputs(), 0x2u);
    EXPECT_EQ(board.gpo(), 0x5u);
}

// A reset is a power cycle: the outputs come up low, and the record with
// them, so the next pin write does not bring back the levels from before.
TEST_F(GpioPlugin, BoardResetStartsTheRecordAllLow)
{
    ASSERT_EQ(gpoWrite(0, 0x6), 0);
    ASSERT_EQ(recordedOutputs(), 0x6u);
    board.reset();
    EXPECT_EQ(board.gpo(), 0x0u);
    EXPECT_EQ(outputs(), 0x0u);
    ASSERT_EQ(pinWrite(0, 1, 1), 0);
    EXPECT_EQ(board.gpo(), 0x1u);
    EXPECT_EQ(recordedOutputs(), 0x1u);
}

// Group other than 0, pin outside 1..4, level above 1 or a register value
// beyond the four outputs: -4, nothing reaches the driver or the outputs.
TEST_F(GpioPlugin, ArgumentsOutsideTheBoardAreRejected)
{
    ASSERT_EQ(gpoWrite(0, 0x3), 0);
    board.clearCalls();
    unsigned reg = 0xDEAD;
    unsigned char level = 0x77;
    const struct {
        const char* label;
        std::function<int()> call;
    } cases[] = {
        {"GpoWrite group 1", [&] { return gpoWrite(1, 0x1); }},
        {"GpoWrite 0x10", [&] { return gpoWrite(0, 0x10); }},
        {"GpoWrite 0xFFFFFFFF", [&] { return gpoWrite(0, 0xFFFFFFFFu); }},
        {"GpoPinWrite group 1", [&] { return pinWrite(1, 1, 1); }},
        {"GpoPinWrite pin 0", [&] { return pinWrite(0, 0, 1); }},
        {"GpoPinWrite pin 5", [&] { return pinWrite(0, 5, 1); }},
        {"GpoPinWrite level 2", [&] { return pinWrite(0, 1, 2); }},
        {"GpoRead group 9", [&] { return gpoRead(9, &reg); }},
        {"GpoPinRead pin 0", [&] { return gpoPinRead(0, 0, &level); }},
        {"GpoPinRead pin 255", [&] { return gpoPinRead(0, 255, &level); }},
        {"GpoPinRead group 2", [&] { return gpoPinRead(2, 1, &level); }},
        {"GpiRead group 9", [&] { return gpiRead(9, &reg); }},
        {"GpiPinRead pin 0", [&] { return gpiPinRead(0, 0, &level); }},
        {"GpiPinRead pin 5", [&] { return gpiPinRead(0, 5, &level); }},
        {"GpiPinRead group 1", [&] { return gpiPinRead(1, 1, &level); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), ZTK_ERR_PARAM) << c.label;
    EXPECT_EQ(reg, 0xDEADu);
    EXPECT_EQ(level, 0x77);
    EXPECT_EQ(callLog(board), "");
    EXPECT_EQ(board.gpo(), 0x3u);
    EXPECT_EQ(outputs(), 0x3u);
}

// A refused output write leaves the record where the outputs really are;
// a refused input read leaves the caller's variables alone.
TEST_F(GpioPlugin, DriverFailureIsFunctionFailure)
{
    ASSERT_EQ(gpoWrite(0, 0x3), 0);
    board.failDriver("_ztkio_write_gpo", -3);
    EXPECT_EQ(pinWrite(0, 4, 1), ZTK_ERR_FAILURE);
    EXPECT_EQ(gpoWrite(0, 0xC), ZTK_ERR_FAILURE);
    board.clearFaults();
    EXPECT_EQ(board.gpo(), 0x3u);
    EXPECT_EQ(outputs(), 0x3u);
    ASSERT_EQ(pinWrite(0, 3, 1), 0);
    EXPECT_EQ(board.gpo(), 0x7u);

    board.setGpi(0xF);
    board.failDriver("_ztkio_read_gpi", 9);
    unsigned reg = 0xDEAD;
    unsigned char level = 0x77;
    EXPECT_EQ(gpiRead(0, &reg), ZTK_ERR_FAILURE);
    EXPECT_EQ(gpiPinRead(0, 1, &level), ZTK_ERR_FAILURE);
    EXPECT_EQ(reg, 0xDEADu);
    EXPECT_EQ(level, 0x77);
}

}  // namespace
