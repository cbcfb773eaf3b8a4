// Simulated libztkio.so: sensors, case latch, reset button, GPIO, LED,
// watchdog, call log, driver faults, and the state file it lives in.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "iolib.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::Board;
using ztksim::SimBoard;

// Checks the simulated driver calls against the board object: a test changes one side and reads
// the other. The drivers take no board argument; they use the one ZTKSIM_STATE points to, which
// the state file tests set to a path of their own. Time is moved with advanceClock, in seconds,
// apart from one test that really sleeps. Sensor text is read into a zeroed buffer, so a call that
// fails without writing gives an empty string, and its status is handed out only when asked for.
std::string sensorText(int id, int* rc = nullptr)
{
    char t[ZTKIO_TEXT_SIZE] = {};
    int r = _ztkio_hwm_sensor(id, t);
    if (rc) *rc = r;
    return t;
}

// Starts from -1, so a call that reports success without writing cannot pass for a closed or an
// open case.
int readCase()
{
    int st = -1;
    EXPECT_EQ(_ztkio_get_caseopen(&st), 0);
    return st;
}

// --- sensors ------------------------------------------------------------------------

TEST(SimSensors, DefaultBoardReadsPlausibleValuesAndNames)
{
    Board b = SimBoard().build();
    EXPECT_EQ(sensorText(HWMID_TEMP_CPU1), "45250");
    EXPECT_EQ(sensorText(HWMID_VOLT_P12V), "12180");
    EXPECT_EQ(sensorText(HWMID_PSU1_STATUS), "0");
    for (int id = 0; id < HWMID_TOTAL; ++id) {
        char name[ZTKIO_TEXT_SIZE] = {};
        // A value outside the results tested here, so a status of 0 must really have come from the
        // driver.
        int rc = -99;
        std::string text = sensorText(id, &rc);
        EXPECT_EQ(rc, 0) << "sensor " << id;
        EXPECT_FALSE(text.empty()) << "sensor " << id;
        ASSERT_EQ(_ztkio_hwm_name(id, name), 0);
        EXPECT_GT(std::strlen(name), 0u);
        // 29 characters and the closing zero fill a text buffer of 30 bytes.
        EXPECT_LE(std::strlen(name), 29u);
    }
    char name[ZTKIO_TEXT_SIZE];
    ASSERT_EQ(_ztkio_hwm_name(HWMID_VOLT_P12V, name), 0);
    EXPECT_STREQ(name, "+12V");
}

TEST(SimSensors, SetTextIsWhatTheDriverReadsAndNeverMoreThan30Bytes)
{
    Board b = SimBoard().build();
    const std::string longest(29, '7');
    b.setSensor(HWMID_TEMP_CPU2, longest);
    // Larger than the driver may fill and preset with a pattern, so that a write past
    // ZTKIO_TEXT_SIZE lands in memory the loop below inspects.
    char buf[64];
    std::memset(buf, 0x5A, sizeof buf);
    ASSERT_EQ(_ztkio_hwm_sensor(HWMID_TEMP_CPU2, buf), 0);
    EXPECT_EQ(std::string(buf), longest);
    for (size_t i = ZTKIO_TEXT_SIZE; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 0x5A) << "byte " << i << " written";
    // 30 characters would leave no room for the closing zero, so the text is refused rather than
    // cut.
    EXPECT_THROW(b.setSensor(0, std::string(30, '1')), std::invalid_argument);
    EXPECT_THROW(b.setSensor(62, "1"), std::out_of_range);
}

TEST(SimSensors, AbsentOrUnknownSensorsFailWithoutWriting)
{
    Board b = SimBoard().noPsu().build();
    // A reading of "0" is still a reading: a sensor counts as absent by its failing call, not by
    // its value.
    EXPECT_EQ(sensorText(HWMID_RPM_Fan10B), "0");
    for (int id : {int(HWMID_PSU1_STATUS), int(HWMID_PSU1_VOLTIN), int(HWMID_PSU2_TEMP2), -1, 62, 1000}) {
        char t[ZTKIO_TEXT_SIZE];
        // Filled with a marker, so the check after both calls shows that neither wrote even a
        // closing zero.
        std::memset(t, 'x', sizeof t);
        EXPECT_EQ(_ztkio_hwm_sensor(id, t), -1) << "sensor " << id;
        EXPECT_EQ(_ztkio_hwm_name(id, t), -1) << "sensor " << id;
        EXPECT_EQ(t[0], 'x');
    }
    b.setSensorPresent(HWMID_TEMP_SYS1, false);
    int rc = 0;
    sensorText(HWMID_TEMP_SYS1, &rc);
    EXPECT_EQ(rc, -1);
    b.setSensorPresent(HWMID_TEMP_SYS1, true);
    // Taking a sensor away only hides it; once back, it gives its text again.
    EXPECT_EQ(sensorText(HWMID_TEMP_SYS1, &rc), "36500");
}

// --- case latch, reset button, GPIO, LED ------------------------------------------------

TEST(SimCase, LatchSetsWhileOpenAndAgainAfterAClearWhileOpen)
{
    Board b = SimBoard().build();
    EXPECT_EQ(readCase(), 0);
    b.setCaseOpen(true);
    EXPECT_EQ(readCase(), 1);
    // The clear reports success although the open case sets the latch again, so a result of 0 does
    // not promise that the next read gives 0.
    EXPECT_EQ(_ztkio_clear_caseopen(), 0);
    EXPECT_EQ(readCase(), 1) << "still open: the latch sets again";
    b.setCaseOpen(false);
    EXPECT_EQ(readCase(), 1) << "closing does not clear the latch";
    EXPECT_TRUE(b.caseLatched());
    // With the case closed nothing sets the latch again, so this time the clear lasts.
    EXPECT_EQ(_ztkio_clear_caseopen(), 0);
    EXPECT_EQ(readCase(), 0);
    EXPECT_FALSE(b.caseLatched());
}

TEST(SimResetButton, APressIsSeenByTheNextReadOnly)
{
    Board b = SimBoard().build();
    int st = -1;
    ASSERT_EQ(_ztkio_get_swr(&st), 0);
    EXPECT_EQ(st, 0);
    b.pressResetButton();
    ASSERT_EQ(_ztkio_get_swr(&st), 0);
    EXPECT_EQ(st, 1);
    ASSERT_EQ(_ztkio_get_swr(&st), 0);
    EXPECT_EQ(st, 0);
    // The argument is the value the next read returns, not a number of presses: one read gives 5.
    b.pressResetButton(5);
    // Looking at the pending value from the board side does not use it up; the driver read after
    // it still gets 5.
    EXPECT_EQ(b.pendingResetButton(), 5);
    ASSERT_EQ(_ztkio_get_swr(&st), 0);
    EXPECT_EQ(st, 5);
}

TEST(SimGpio, InputsPulledHighAndLoopbackFollowsTheOutputs)
{
    Board b = SimBoard().build();
    int v = -1;
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    EXPECT_EQ(v, 0x0F);
    ASSERT_EQ(_ztkio_write_gpo(0x05), 0);
    EXPECT_EQ(b.gpo(), 0x05u);
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    EXPECT_EQ(v, 0x0F) << "without loopback the outputs do not reach the inputs";
    b.setGpi(0xF3);
    b.setLoopback(true);
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    // The low four bits come from the outputs, still 0x05 from the earlier write, and the high
    // four from the levels set: 0xF0 | 0x05 = 0xF5. Writing 0x0A then gives 0xFA.
    EXPECT_EQ(v, 0xF5) << "wired inputs 1..4 follow outputs 1..4, the rest keep their levels";
    ASSERT_EQ(_ztkio_write_gpo(0x0A), 0);
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    EXPECT_EQ(v, 0xFA);
    EXPECT_EQ(b.gpi(), 0xFAu);
}

TEST(SimLed, ReadsBackTheLastValueSetRawAsStored)
{
    Board b = SimBoard().build();
    int m = -1;
    ASSERT_EQ(_ztkio_get_sled(&m), 0);
    EXPECT_EQ(m, 0);
    ASSERT_EQ(_ztkio_set_sled(2), 0);
    ASSERT_EQ(_ztkio_get_sled(&m), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b.led(), 2);
    // Wider than one byte on purpose: a read that kept only the low byte would give 2.
    b.setLed(0x102);
    ASSERT_EQ(_ztkio_get_sled(&m), 0);
    EXPECT_EQ(m, 0x102);
}

// --- watchdog --------------------------------------------------------------------------

TEST(SimWatchdog, ConfigAcceptsSecondsOnlyAndCountsUpTo65535)
{
    Board b = SimBoard().build();
    struct Case {
        int timeBase, count, result;
    };
    // The refused rows carry counts of their own, such as 31, 32 and 33, so a count stored in
    // spite of the refusal would be noticed. The last two rows sit on either side of the upper
    // limit.
    const Case cases[] = {{1, 30, 0},  {2, 31, -1},    {0, 32, -1},  {60, 33, -1},
                          {1, -1, -1}, {1, 65536, -1}, {1, 65535, 0}};
    // Follows what the board should hold: 30 after the first row, still 30 through the refused
    // ones, and 65535 after the last.
    int lastGood = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(_ztkio_wdt_config(c.timeBase, c.count), c.result) << c.timeBase << "/" << c.count;
        if (c.result == 0) lastGood = c.count;
        EXPECT_EQ(b.watchdog().count, lastGood) << "a refused config leaves the time-out as it was";
        EXPECT_EQ(b.watchdog().timeBase, 1);
    }
    EXPECT_FALSE(b.watchdog().running) << "config does not start the watchdog";
}

TEST(SimWatchdog, CountsDownReloadsStopsAndRecordsAResetOnExpiry)
{
    Board b = SimBoard().build();
    ASSERT_EQ(_ztkio_wdt_config(1, 30), 0);
    ASSERT_EQ(_ztkio_wdt_start(), 0);
    EXPECT_TRUE(b.watchdog().running);
    // The tolerance of one second is needed because real time goes on running between the start
    // and the check.
    EXPECT_NEAR(b.watchdog().remaining, 30, 1);
    b.advanceClock(10);
    EXPECT_NEAR(b.watchdog().remaining, 20, 1);
    ASSERT_EQ(_ztkio_wdt_reload(), 0);
    EXPECT_NEAR(b.watchdog().remaining, 30, 1);
    // One second short of the 30 loaded by the reload. Without the reload only 20 were left and
    // the watchdog would have expired.
    b.advanceClock(29);
    EXPECT_TRUE(b.watchdog().running);
    ASSERT_EQ(_ztkio_wdt_stop(), 0);
    // Far beyond the time-out, to show that a stopped watchdog neither counts nor records a reset.
    b.advanceClock(100);
    EXPECT_FALSE(b.watchdog().running);
    EXPECT_EQ(b.watchdog().resets, 0u);

    ASSERT_EQ(_ztkio_wdt_start(), 0);
    // One second past the configured 30, which the new start uses without another config call.
    b.advanceClock(31);
    const ztksim::WatchdogState w = b.watchdog();
    EXPECT_FALSE(w.running) << "the board comes back from the reset with the watchdog stopped";
    EXPECT_EQ(w.resets, 1u);
    // The reset is stamped in real time. The clock has been advanced by 10 + 29 + 100 + 31 = 170
    // s, and none of that may show in the stamp, hence the narrow window around now.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(w.lastResetTime, now - 5);
    EXPECT_LE(w.lastResetTime, now + 1);
}

TEST(SimWatchdog, RunsInWallClockTime)
{
    Board b = SimBoard().build();
    ASSERT_EQ(_ztkio_wdt_config(1, 10), 0);
    ASSERT_EQ(_ztkio_wdt_start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // About 9.7 s should be left after 300 ms. The lower bound is loose so that a slow machine
    // still passes.
    const double left = b.watchdog().remaining;
    EXPECT_LT(left, 9.8);
    EXPECT_GT(left, 8.0);

    // The watchdog is still running here; a new config and start replace the 10 s time-out with 1
    // s, which the 1.3 s sleep outlasts.
    ASSERT_EQ(_ztkio_wdt_config(1, 1), 0);
    ASSERT_EQ(_ztkio_wdt_start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(b.watchdog().running);
    EXPECT_EQ(b.watchdog().resets, 1u);
}

TEST(SimWatchdog, CountZeroNeverRunsAndReloadDoesNotStartIt)
{
    Board b = SimBoard().build();
    // Nothing has been configured, so the count is 0. Reload and start both report success, yet
    // neither sets the watchdog running.
    ASSERT_EQ(_ztkio_wdt_reload(), 0);
    EXPECT_FALSE(b.watchdog().running);
    ASSERT_EQ(_ztkio_wdt_start(), 0);
    EXPECT_FALSE(b.watchdog().running);
    b.advanceClock(1000);
    EXPECT_EQ(b.watchdog().resets, 0u);
}

// --- call log and driver faults -----------------------------------------------------------

TEST(SimCallLog, RecordsEveryCallWithArgumentsAndResultBounded)
{
    Board b = SimBoard().build();
    // Empties the log so that the three calls below are its only entries and can be checked by
    // position.
    b.clearCalls();
    char t[ZTKIO_TEXT_SIZE];
    _ztkio_wdt_config(2, 7);
    _ztkio_hwm_sensor(70, t);
    _ztkio_set_sled(1);
    std::vector<ztksim::DriverCall> c = b.calls();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].function, "_ztkio_wdt_config");
    EXPECT_EQ(c[0].args, (std::vector<int>{2, 7}));
    EXPECT_EQ(c[0].result, -1);
    EXPECT_EQ(c[1].function, "_ztkio_hwm_sensor");
    // Only the sensor number is logged; the text buffer passed with it is not among the arguments.
    EXPECT_EQ(c[1].args, (std::vector<int>{70}));
    EXPECT_EQ(c[1].result, -1);
    EXPECT_EQ(c[2].function, "_ztkio_set_sled");
    EXPECT_EQ(c[2].result, 0);

    const uint64_t before = b.callCount();
    for (int i = 0; i < 5000; ++i) _ztkio_write_gpo(i);
    EXPECT_EQ(b.callCount(), before + 5000);
    c = b.calls();
    // The log keeps the newest 4096 calls while the call count goes on. After 5000 writes the
    // oldest entry left is number 5000 - 4096 = 904.
    ASSERT_EQ(c.size(), 4096u);
    EXPECT_EQ(c.back().args, std::vector<int>{4999});
    EXPECT_EQ(c.front().args, std::vector<int>{5000 - 4096});
}

TEST(SimFaults, DriverFaultForTheNextCallsOrAlwaysWithoutEffect)
{
    Board b = SimBoard().build();
    // The last argument limits the fault to two calls; the third call works again by itself.
    b.failDriver("_ztkio_get_sled", -4, 2);
    int m = 77;
    EXPECT_EQ(_ztkio_get_sled(&m), -4);
    EXPECT_EQ(_ztkio_get_sled(&m), -4);
    EXPECT_EQ(m, 77) << "a failed call writes nothing";
    EXPECT_EQ(_ztkio_get_sled(&m), 0);
    EXPECT_EQ(m, 0);

    // Without a count the fault lasts until clearFaults. A positive result can be injected as well
    // as a negative one.
    b.failDriver("_ztkio_set_sled", 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(_ztkio_set_sled(2), 3);
    EXPECT_EQ(b.led(), 0) << "a failed call changes nothing";
    EXPECT_EQ(b.calls().back().result, 3) << "the log shows the injected result";
    b.clearFaults();
    EXPECT_EQ(_ztkio_set_sled(2), 0);
    EXPECT_EQ(b.led(), 2);

    // Refused requests: a function the drivers do not have, a result of 0, which would look like
    // success, and a fault for zero calls.
    EXPECT_THROW(b.failDriver("_ztkio_nothing", -1), std::invalid_argument);
    EXPECT_THROW(b.failDriver("_ztkio_get_sled", 0), std::invalid_argument);
    EXPECT_THROW(b.failDriver("_ztkio_get_sled", -1, 0), std::invalid_argument);
}

// --- the state file ---------------------------------------------------------------------------

class SimStateFile : public ::testing::Test {
  protected:
    // Gives each test a new folder and points the drivers at a file in it that does not exist yet.
    // The test decides whether a driver call, a Board or its own bytes create it.
    void SetUp() override
    {
        char tmpl[] = "/tmp/ztksim-test-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/board.state";
        setenv("ZTKSIM_STATE", path_.c_str(), 1);
    }
    void TearDown() override
    {
        // The overload taking an error code does not throw when the folder cannot be removed.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Replaces the whole file. The stream is a temporary, so it is flushed and closed by the end
    // of the statement and the next driver call sees all the bytes.
    void write(const std::string& bytes)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string dir_, path_;
};

TEST_F(SimStateFile, MissingFileIsCreatedWithTheDefaultBoard)
{
    ASSERT_NE(access(path_.c_str(), F_OK), 0);
    EXPECT_EQ(sensorText(HWMID_TEMP_CPU1), "45250");
    EXPECT_EQ(access(path_.c_str(), F_OK), 0);
}

TEST_F(SimStateFile, CorruptOrForeignFileFailsEveryCallUntilReset)
{
    std::string valid;
    {
        // Created only for its valid file image, and gone at the end of the block, before the
        // damaged versions are written.
        Board b(path_);
        std::ifstream in(path_, std::ios::binary);
        valid.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string wrongMagic = valid;
    // XOR with a nonzero value always changes the byte, whatever it was, so only this one spot
    // differs from a valid file.
    wrongMagic[0] ^= 0x55;
    std::string wrongVersion = valid;
    wrongVersion[8] ^= 0x01;
    // The empty string stands for a file of length zero, which counts as corrupt; only a file that
    // does not exist is created anew.
    const std::string faults[] = {"not a board", wrongMagic, wrongVersion, valid.substr(0, valid.size() / 2),
                                  std::string()};
    for (const std::string& bytes : faults) {
        write(bytes);
        int v = 0;
        char t[ZTKIO_TEXT_SIZE];
        EXPECT_EQ(_ztkio_read_gpi(&v), -19);
        EXPECT_EQ(_ztkio_hwm_sensor(0, t), -19);
        EXPECT_EQ(_ztkio_wdt_start(), -19);
        EXPECT_THROW(Board{path_}, std::runtime_error);
        std::ifstream in(path_, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes)
            << "only a reset replaces the file";
    }
    // Replaces the bad file, and the drivers in this same process work again with the next call.
    Board b = Board::recreate(path_);
    int v = 0;
    EXPECT_EQ(_ztkio_read_gpi(&v), 0);
    EXPECT_EQ(v, 0x0F);
}

TEST_F(SimStateFile, ResetInPlaceBringsTheDefaultBoardBack)
{
    Board b(path_);
    b.setSensor(0, "99000");
    ASSERT_EQ(_ztkio_set_sled(2), 0);
    b.reset();
    // Checked before any further driver call, because the sensor read below would itself be
    // logged.
    EXPECT_TRUE(b.calls().empty());
    EXPECT_EQ(sensorText(0), "45250");
    EXPECT_EQ(b.led(), 0);
}

TEST_F(SimStateFile, ChildProcessChangesAreSeenByTheParent)
{
    Board b(path_);
    EXPECT_EQ(sensorText(0), "45250");  // the parent has the board mapped already
    pid_t pid = fork();
    int st = 0;
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Board child(path_);
        child.setSensor(0, "61000");
        // _exit ends the child at once. Returning instead would run TearDown there too and delete
        // the folder the parent still uses. The exit status carries the result of the LED call.
        _exit(_ztkio_set_sled(2) == 0 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(sensorText(0), "61000");
    int m = -1;
    ASSERT_EQ(_ztkio_get_sled(&m), 0);
    EXPECT_EQ(m, 2);
}

TEST(SimStatePath, DriversFollowZtksimStateFromBoardToBoard)
{
    Board first = SimBoard().build();
    first.setSensor(0, "10000");
    const std::string firstPath = first.path();
    Board second = SimBoard().build();
    second.setSensor(0, "20000");
    EXPECT_EQ(sensorText(0), "20000");
    // The variable alone moves the drivers back to the first board, in the middle of the process,
    // and its text was not touched by the work on the second.
    setenv("ZTKSIM_STATE", firstPath.c_str(), 1);
    EXPECT_EQ(sensorText(0), "10000");
}

}  // namespace
