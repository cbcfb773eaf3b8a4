// The sample programs apiled and apigpio run as processes on the simulated
// board: standard output byte for byte and the exit status, for the main
// paths, the command-line faults and the failures the board can be made to
// produce.  The error printer they share is checked directly for the codes
// the board cannot produce.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/program_rows.hpp"
#include "common/simlog.hpp"
#include "sample_common.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

const std::string kLedUsage =
    "Usage: apiled -green/-red/-off \t--> setting System/Status LED\n"
    "       apiled -test [seconds]\t\t--> for testing (default 2 seconds delay)\n";

const std::string kGpioUsage =
    "Usage: apigpio -gpo -w -data hex \t\t--> write GPO data\n"
    "Usage: apigpio -gpo -wpin 1/../4 -set/-reset \t--> write GPO pin data\n"
    "       apigpio -gpo/-gpi -r \t\t\t--> read GPO/GPI data\n"
    "       apigpio -gpi -rpin 1/../4 \t\t--> read GPI pin data\n"
    "       apigpio -callback\n";

const std::string kInitFailure =
    "ZTK_DLL_Init return error code = FFFFFFF9, the API library is not matched this platform\n"
    "please confirm the API librraies is matched this platform\n";

// The board's own /run/ztk, where the firmware stand-in that "ztksim run"
// preloads sends the machine's.
std::string runDirOf(const ztksim::Board& board)
{
    return board.runFolder() + "/ztk";
}

// A sample run through "ztksim run" on the board the test built.
ztktest::ProcessResult runSample(const ztksim::Board& board, const std::string& program,
                                 const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {
        ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return ztktest::runProcess(argv, {}, 120);
}

using SampleRun = ztktest::ProgramRow;

void expectRun(const ztksim::Board& board, const std::string& program, const SampleRun& run)
{
    SCOPED_TRACE(ztktest::commandLine(program, run.args));
    ztktest::expectRun(runSample(board, program, run.args), run);
}

// --- the shared error printer ----------------------------------------------

std::string printed(const char* prefix, const char* function, int code)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ztksample::printErrorMessage(out, prefix, function, code);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

TEST(SampleErrorPrinter, PrintsCodeInHexAndTheMessageOfTheTable)
{
    const struct {
        int code;
        const char* expected;
    } cases[] = {
        {-1, "ALARM: ZTK_X return error code = FFFFFFFF, Function Failure\n"},
        {-2, "ALARM: ZTK_X return error code = FFFFFFFE, Library file not found or not exist\n"},
        {-3, "ALARM: ZTK_X return error code = FFFFFFFD, Library not opened yet\n"},
        {-4, "ALARM: ZTK_X return error code = FFFFFFFC, Parameter invalid or out of range\n"},
        {-5, "ALARM: ZTK_X return error code = FFFFFFFB, This functions is not support of this platform\n"},
        {-6, "ALARM: ZTK_X return error code = FFFFFFFA, busy\n\n"},
        {-7, "ALARM: ZTK_X return error code = FFFFFFF9, the API library is not matched this platform\n"},
        {-8, "ALARM: ZTK_X return error code = FFFFFFF8, \n"},
        {0, "ALARM: ZTK_X return error code = 00000000, \n"},
        {26, "ALARM: ZTK_X return error code = 0000001A, \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed("ALARM: ", "ZTK_X", c.code), c.expected) << "code " << c.code;
    EXPECT_EQ(printed("", "ZTK_GPIO_GpiCallback", -6),
              "ZTK_GPIO_GpiCallback return error code = FFFFFFFA, busy\n\n");
}

// --- apiled ------------------------------------------------------------------

TEST(Apiled, CommandLineFaultsEndBeforeTheLibrary)
{
    // On a board that cannot be identified any initialisation would show.
    ztksim::Board board = ztksim::SimBoard().noDevMem().build();
    const SampleRun runs[] = {
        {{}, kLedUsage, 255},
        {{"-Green"}, "<Error> Input parameter invaild \n" + kLedUsage, 255},
        {{"green"}, "<Error> Input parameter invaild \n" + kLedUsage, 255},
        {{"-test1"}, "<Error> Input parameter invaild \n" + kLedUsage, 255},
        {{"-green"}, "ALARM: " + kInitFailure, 255},
    };
    for (const SampleRun& r : runs) expectRun(board, "apiled", r);
}

TEST(Apiled, SetsTheLedAndReadsItBack)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const struct {
        const char* option;
        int led;
    } cases[] = {{"-green", 1}, {"-red", 2}, {"-off", 0}, {"-red", 2}};
    for (const auto& c : cases) {
        // Only the first argument counts.
        expectRun(board, "apiled", {{c.option, "-green", "-test"}, "Status LED setting OK\n", 0});
        EXPECT_EQ(board.led(), c.led);
    }
}

TEST(Apiled, ReportsEveryFailedCallAndExitsWithTheReadBacksResult)
{
    const std::string setFailed =
        "ALARM: ZTK_SLED_SetSystemLED return error code = FFFFFFFF, Function Failure\n";
    const std::string getFailed =
        "ALARM: ZTK_SLED_GetSystemLED return error code = FFFFFFFF, Function Failure\n";
    const struct {
        const char* failing;
        int ledBefore;
        const char* option;
        std::string out;
        int status;
    } cases[] = {
        // The set worked, but a read-back that failed proves nothing, also
        // where the failed read leaves the byte at 0 and the mode is off.
        {"_ztkio_get_sled", 0, "-green", getFailed + "<Warning> Status LED setting failure\n", 255},
        {"_ztkio_get_sled", 1, "-off", getFailed + "<Warning> Status LED setting failure\n", 255},
        // A failed set whose read-back happens to match ends with the read's 0.
        {"_ztkio_set_sled", 1, "-green", setFailed + "Status LED setting OK\n", 0},
        {"_ztkio_set_sled", 0, "-red", setFailed + "<Warning> Status LED setting failure\n", 0},
    };
    for (const auto& c : cases) {
        ztksim::Board board = ztksim::SimBoard().build();
        board.setLed(c.ledBefore);
        board.failDriver(c.failing, -1);
        expectRun(board, "apiled", {{c.option}, c.out, c.status});
    }
}

TEST(Apiled, TestCycleStepsThroughTheModesWithoutDelayForZeroOrAWord)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const struct {
        const char* delay;
        const char* shown;
    } cases[] = {{"0", "0"}, {"none", "0"}, {"-3", "-3"}};
    for (const auto& c : cases) {
        board.clearCalls();
        const std::string shown = c.shown;
        expectRun(board, "apiled",
                  {{"-test", c.delay},
                   "--> Set LED is Green\n" + shown + ".\n--> Set LED is Red/Amber\n" + shown +
                       ".\n--> Set LED is Off\n",
                   0});
        EXPECT_EQ(ztktest::callLog(board), "_ztkio_set_sled(1); _ztkio_set_sled(2); _ztkio_set_sled(0)");
        EXPECT_EQ(board.led(), 0);
    }
}

// The delay display counts down one number per second; "-test 0" does not
// wait at all.
TEST(Apiled, TestCycleCountsTheDelayDownInSeconds)
{
    ztksim::Board board = ztksim::SimBoard().build();
    auto timed = [&](const std::vector<std::string>& args, const std::string& out) {
        const auto start = std::chrono::steady_clock::now();
        expectRun(board, "apiled", {args, out, 0});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double waited = timed(
        {"-test", "1"}, "--> Set LED is Green\n1. 0.\n--> Set LED is Red/Amber\n1. 0.\n--> Set LED is Off\n");
    const double quick =
        timed({"-test", "0"}, "--> Set LED is Green\n0.\n--> Set LED is Red/Amber\n0.\n--> Set LED is Off\n");
    EXPECT_GE(waited, 2.0);
    EXPECT_GE(waited - quick, 1.8);
}

// Four seconds of waiting: the default delay of two seconds per step.
TEST(Apiled, TestCycleWaitsTwoSecondsPerStepByDefault)
{
    ztksim::Board board = ztksim::SimBoard().build();
    expectRun(board, "apiled",
              {{"-test"},
               "--> Set LED is Green\n2. 1. 0.\n--> Set LED is Red/Amber\n2. 1. 0.\n--> Set LED is Off\n",
               0});
}

// Every step is taken even when the one before failed; the exit status is
// the last set's result.
TEST(Apiled, TestCycleGoesOnAfterAFailedStep)
{
    const std::string failed =
        "ALARM: ZTK_SLED_SetSystemLED return error code = FFFFFFFF, Function Failure\n";
    const struct {
        int failures;
        std::string out;
        int status;
    } cases[] = {
        {1, failed + "0.\n--> Set LED is Red/Amber\n0.\n--> Set LED is Off\n", 0},
        {-1, failed + "0.\n" + failed + "0.\n" + failed, 255},
    };
    for (const auto& c : cases) {
        ztksim::Board board = ztksim::SimBoard().build();
        board.failDriver("_ztkio_set_sled", -1, c.failures);
        expectRun(board, "apiled", {{"-test", "0"}, c.out, c.status});
    }
}

// --- apigpio -----------------------------------------------------------------

TEST(Apigpio, CommandLineFaultsBeforeTheLibrary)
{
    ztksim::Board board = ztksim::SimBoard().noDevMem().build();
    const SampleRun runs[] = {
        {{}, kGpioUsage, 255},
        // A value option at the end has no value to take.
        {{"-gpo", "-w", "-data"}, "<Warning> !!! -data needs a value\n" + kGpioUsage, 255},
        {{"-gpi", "-rpin"}, "<Warning> !!! -rpin needs a value\n" + kGpioUsage, 255},
        {{"-wpin", "3", "-gpo", "-wpin"},
         "Write GPO Pin is 3\n<Warning> !!! -wpin needs a value\n" + kGpioUsage,
         255},
        {{"-gpi", "-r"}, kInitFailure, 255},
    };
    for (const SampleRun& r : runs) expectRun(board, "apigpio", r);
}

TEST(Apigpio, CommandLineFaultsAfterInitialisation)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const SampleRun runs[] = {
        {{"-r"}, "<Warning> !!! please uses -gpo or -gpi \n" + kGpioUsage, 255},
        {{"-gpo", "unknown"}, "<Warning> !!! please uses -r or -w \n" + kGpioUsage, 255},
        // The later operation wins: write, and write needs data.
        {{"-gpo", "-r", "-w"}, "<Warning> !!! please uses -data hex\n" + kGpioUsage, 255},
        {{"-gpi", "-w", "-data", "1"},
         "Write Data=1, 0x01\n<Warning> !!!  GPI not support write function\n",
         255},
        {{"-gpi", "-wpin", "1", "-set"},
         "Write GPO Pin is 1\n<Warning> !!!  GPI not support write function\033[0m\n",
         255},
        {{"-gpo", "-wpin", "2"}, "Write GPO Pin is 2\n<Warning> !!!  GPO pin write date not setting\n", 255},
    };
    for (const SampleRun& r : runs) expectRun(board, "apigpio", r);
    EXPECT_EQ(board.gpo(), 0u);
}

// Writes and reads across separate runs: each run starts from the outputs
// the runs before it left.
TEST(Apigpio, ReadsAndWritesGroupZero)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setGpi(0x5);
    const SampleRun runs[] = {
        {{"-gpi", "-r"}, "==> GPI/O read = 0x05\n", 0},
        {{"-gpi", "-rpin", "3"}, "Read GPI/GPO Pin is 3\n==> GPI/O read pin3 = 1\n", 0},
        {{"-gpo", "-w", "-data", "0A"}, "Write Data=10, 0x0A\n===> GPO wtite OK\n", 0},
        {{"-gpo", "-r"}, "==> GPI/O read = 0x0A\n", 0},
        {{"-gpo", "-wpin", "0x1", "-reset", "-set"}, "Write GPO Pin is 1\n==> GPI/O Write pin1 = 1 OK\n", 0},
        {{"-gpo", "-wpin", "4", "-reset"}, "Write GPO Pin is 4\n==> GPI/O Write pin4 = 0 OK\n", 0},
        {{"-gpo", "-rpin", "1"}, "Read GPI/GPO Pin is 1\n==> GPI/O read pin1 = 1\n", 0},
        {{"-gpo", "-r"}, "==> GPI/O read = 0x03\n", 0},
    };
    for (const SampleRun& r : runs) expectRun(board, "apigpio", r);
    EXPECT_EQ(board.gpo(), 0x3u);
    EXPECT_TRUE(std::filesystem::is_regular_file(runDirOf(board) + "/vxa2260gpo.map"));
}

// -rpin takes bare hex digits (anything else is -1, which reaches the API
// as pin 255); -wpin and -data take strtol's base-16 form.
TEST(Apigpio, NumbersAreDecodedAsHex)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setGpi(0x0);
    const SampleRun runs[] = {
        {{"-gpi", "-rpin", "0x2"}, "Read GPI/GPO Pin is -1\nreturn error -4\n", 252},
        {{"-gpi", "-rpin", "A"}, "Read GPI/GPO Pin is 10\nreturn error -4\n", 252},
        {{"-gpi", "-rpin", ""}, "Read GPI/GPO Pin is 0\nreturn error -4\n", 252},
        {{"-gpi", "-rpin", "100000001"}, "Read GPI/GPO Pin is 1\n==> GPI/O read pin1 = 0\n", 0},
        {{"-gpo", "-wpin", " 0x3", "-set"}, "Write GPO Pin is 3\n==> GPI/O Write pin3 = 1 OK\n", 0},
        {{"-gpo", "-wpin", "zz", "-set"}, "Write GPO Pin is 0\nreturn error -4\n", 252},
        // Only four outputs: a value beyond them is refused, and refused
        // writes print nothing.
        {{"-gpo", "-w", "-data", "0x1f"}, "Write Data=31, 0x1F\n", 252},
        {{"-gpo", "-w", "-data", "-1"}, "Write Data=-1, 0xFFFFFFFF\n", 252},
        {{"-gpo", "-w", "-data", "x"}, "Write Data=0, 0x00\n===> GPO wtite OK\n", 0},
    };
    for (const SampleRun& r : runs) expectRun(board, "apigpio", r);
}

TEST(Apigpio, DriverFailuresArePrintedAndBecomeTheExitStatus)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.failDriver("_ztkio_read_gpi", -1);
    board.failDriver("_ztkio_write_gpo", -1);
    const SampleRun runs[] = {
        {{"-gpi", "-r"}, "return error -1\n", 255},
        {{"-gpi", "-rpin", "2"}, "Read GPI/GPO Pin is 2\nreturn error -1\n", 255},
        {{"-gpo", "-wpin", "2", "-set"}, "Write GPO Pin is 2\nreturn error -1\n", 255},
        {{"-gpo", "-w", "-data", "3"}, "Write Data=3, 0x03\n", 255},
    };
    for (const SampleRun& r : runs) expectRun(board, "apigpio", r);
}

// With the outputs wired back to the inputs, every pin change of the
// demonstration comes back as an event.
TEST(Apigpio, CallbackDemonstrationReportsTheLoopedBackPins)
{
    ztksim::Board board = ztksim::SimBoard().loopback().build();
    board.setGpi(0);
    const std::time_t started = std::time(nullptr);
    const ztktest::ProcessResult r = runSample(board, "apigpio", {"-callback", "-gpo", "-r"});
    const std::time_t ended = std::time(nullptr);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // Each event's time stamp is the local time of the run; it is checked
    // here and then left out of the comparison.
    std::istringstream lines(r.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        unsigned item = 0, status = 0;
        std::tm tm{};
        if (std::sscanf(line.c_str(), "GPI Item = %X, Status = %X, time is %d/%d/%d %d:%d:%d", &item, &status,
                        &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 8) {
            // Printed back in the event's format, the line must be the same.
            char reprinted[128];
            std::snprintf(reprinted, sizeof reprinted,
                          "GPI Item = %02X, Status = %02X, time is %04d/%02d/%02d %02d:%02d:%02d", item,
                          status, tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            EXPECT_EQ(line, reprinted);
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            tm.tm_isdst = -1;
            const std::time_t stamp = std::mktime(&tm);
            EXPECT_GE(stamp, started) << line;
            EXPECT_LE(stamp, ended) << line;
            line = line.substr(0, line.find("time is ") + 8) + "<time>";
        }
        seen.push_back(line);
    }

    // The poller starts from inputs 0x0F, so the inputs that follow the
    // outputs to low are reported first, while the registration is
    // announced: that event may come before or after the two lines.
    const std::string first = "GPI Item = 0F, Status = 00, time is <time>";
    ASSERT_GE(seen.size(), 3u);
    bool firstSeen = false;
    for (size_t i = 0; i < 3 && !firstSeen; ++i) {
        if (seen[i] == first) {
            seen.erase(seen.begin() + static_cast<long>(i));
            firstSeen = true;
        }
    }
    EXPECT_TRUE(firstSeen) << r.out;

    // The pins are drawn from the generator seeded with the time in seconds.
    std::vector<int> pins;
    for (const std::string& line : seen) {
        int pin = 0;
        if (std::sscanf(line.c_str(), "GPO-%d", &pin) == 1 &&
            line == "GPO-" + std::to_string(pin) + " set to 1")
            pins.push_back(pin);
    }
    ASSERT_EQ(pins.size(), 2u) << r.out;
    std::set<int> possible;
    for (std::time_t t = started; t <= ended; ++t) {
        std::srand(static_cast<unsigned>(t));
        possible.insert(std::rand() % 4 + 1);
    }
    std::string expected = "----> hook GPI Callback OK <----\n===> wait about 10 second time <===\n";
    for (int pin : pins) {
        EXPECT_TRUE(possible.count(pin)) << "pin " << pin;
        char bits[16];
        std::snprintf(bits, sizeof bits, "%02X", 1u << (pin - 1));
        expected += "GPO-" + std::to_string(pin) + " set to 1\n";
        expected += std::string("GPI Item = ") + bits + ", Status = " + bits + ", time is <time>\n";
        expected += "GPO-" + std::to_string(pin) + " set to 0\n";
        expected += std::string("GPI Item = ") + bits + ", Status = 00, time is <time>\n";
    }
    expected += "----> hook GPI Callback Disable OK <----\n";
    std::string got;
    for (const std::string& line : seen) got += line + "\n";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(board.gpo(), 0u);
}

}  // namespace
