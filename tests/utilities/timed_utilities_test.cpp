// casecheck, resetcheck and ledcheck as processes on the simulated board.
// They poll or pause for several seconds, so the test changes the board
// from a second thread while the program runs, with generous margins
// around the moments it acts; each case runs as its own CTest test, in
// parallel with the others.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "utility_run.hpp"

namespace {

using utiltest::runTimed;
using utiltest::TimedResult;

const std::string kRed = "\033[1;31m";
const std::string kPlain = "\033[0m";

const std::string kCaseHeader = "===> wait 5 seconds for Case-Open will open trigger .......\n";
const std::string kCaseOpened = "\nThe case have been opened !!!\n";
const std::string kCaseOk = "CaseOpen testing ---> OK\n";
const std::string kCaseAlarm = kRed + "CaseOpen testing ---> ALARM" + kPlain + "\n";

const std::string kResetHeader = "===> wait 5 seconds for Software Reset Button trigger .......\n";
const std::string kResetOk = "Software/Reset button pressed ! --> OK\n";
const std::string kResetAlarm = kRed + "Software/Reset button not deteced ! --> ALARM" + kPlain + "\n";

// The whole countdown of a run that polls all 51 times: one tick per ten polls.
const std::string kFullCountdown = "5. 4. 3. 2. 1. 0. ";

// Output of a countdown whose ticks fall where the timing puts them:
// the ticks ("N. ") in order, and the text with them taken out.
struct Countdown {
    std::vector<int> ticks;
    std::string text;
};

Countdown splitCountdown(const std::string& out)
{
    Countdown c;
    size_t i = 0;
    while (i < out.size()) {
        size_t j = out[i] == '-' ? i + 1 : i;
        const size_t digits = j;
        while (j < out.size() && std::isdigit(static_cast<unsigned char>(out[j]))) ++j;
        if (j > digits && out.compare(j, 2, ". ") == 0) {
            c.ticks.push_back(std::stoi(out.substr(i, j - i)));
            i = j + 2;
        } else {
            c.text += out[i++];
        }
    }
    return c;
}

// The ticks count down from 5 by one, with none left out.
void expectTicksFromFive(const std::vector<int>& ticks)
{
    ASSERT_FALSE(ticks.empty());
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], 5 - static_cast<int>(i)) << "tick " << i;
}

// Runs `actions` on a second thread while `program` runs on the board.
template <typename Actions>
TimedResult runWhile(const std::string& program, Actions actions)
{
    std::thread changer(actions);
    TimedResult r = runTimed(program);
    changer.join();
    return r;
}

void sleepSeconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// ---------------------------------------------------------------------------
// casecheck
// ---------------------------------------------------------------------------

TEST(Casecheck, NeverOpenedWaitsFiveSecondsAndAlarms)
{
    ztksim::Board board = ztksim::SimBoard().build();
    TimedResult r = runTimed("casecheck");
    EXPECT_EQ(r.run.out, kCaseHeader + kFullCountdown + "\n" + kCaseAlarm);
    EXPECT_EQ(r.run.status, 0);
    EXPECT_GT(r.seconds, 4.5);
    EXPECT_LT(r.seconds, 9.0);
    // The latch is cleared first, then polled 51 times at most.
    std::vector<ztksim::DriverCall> calls = board.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().function, "_ztkio_clear_caseopen");
    EXPECT_EQ(ztktest::callsTo(board, "_ztkio_get_caseopen"), 51);
    EXPECT_EQ(ztktest::callsTo(board, "_ztkio_clear_caseopen"), 1);
}

// A latch left set from before the run does not count: it is cleared first.
TEST(Casecheck, OpenedAndClosedDuringTheCountdown)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setCaseOpen(true);
    board.setCaseOpen(false);
    ASSERT_TRUE(board.caseLatched());

    TimedResult r = runWhile("casecheck", [&] {
        sleepSeconds(1.7);
        board.setCaseOpen(true);
        sleepSeconds(0.7);
        board.setCaseOpen(false);
    });
    Countdown c = splitCountdown(r.run.out);
    EXPECT_EQ(c.text, kCaseHeader + kCaseOpened + "The case was closed\n" + kCaseOk);
    EXPECT_EQ(r.run.out.rfind(kCaseHeader + "5. 4. ", 0), 0u) << r.run.out;
    expectTicksFromFive(c.ticks);
    EXPECT_EQ(r.run.status, 0);
    // The first clean poll after closing ends the test early.
    EXPECT_LT(r.seconds, 4.0);
}

// While the case stays open the latch sets again after every clear, so the
// test never sees it closed; once opened, each poll also waits for the
// cleared latch, so the 51 polls take about twice as long.
TEST(Casecheck, LeftOpenAlarms)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setCaseOpen(true);
    TimedResult r = runTimed("casecheck");
    EXPECT_EQ(r.run.out, kCaseHeader + "5. " + kCaseOpened + "4. 3. 2. 1. 0. \n" + kCaseAlarm);
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(ztktest::callsTo(board, "_ztkio_get_caseopen"), 51);
    EXPECT_GT(r.seconds, 9.0);
}

// ---------------------------------------------------------------------------
// resetcheck
// ---------------------------------------------------------------------------

TEST(Resetcheck, NeverPressedWaitsFiveSecondsAndAlarms)
{
    ztksim::Board board = ztksim::SimBoard().build();
    TimedResult r = runTimed("resetcheck");
    EXPECT_EQ(r.run.out, kResetHeader + kFullCountdown + "\n" + kResetAlarm);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_GT(r.seconds, 4.5);
    EXPECT_LT(r.seconds, 9.0);
    EXPECT_EQ(ztktest::callsTo(board, "_ztkio_get_swr"), 51);
}

TEST(Resetcheck, EndsEarlyOnAPress)
{
    ztksim::Board board = ztksim::SimBoard().build();
    TimedResult r = runWhile("resetcheck", [&] {
        sleepSeconds(1.7);
        board.pressResetButton();
    });
    Countdown c = splitCountdown(r.run.out);
    EXPECT_EQ(c.text, kResetHeader + "\n" + kResetOk);
    EXPECT_EQ(r.run.out.rfind(kResetHeader + "5. 4. ", 0), 0u) << r.run.out;
    expectTicksFromFive(c.ticks);
    EXPECT_EQ(r.run.status, 0);
    EXPECT_LT(r.seconds, 3.5);
    EXPECT_LT(ztktest::callsTo(board, "_ztkio_get_swr"), 30);
}

// Only a status of exactly 1 is a press; any other non-zero status ends the
// wait as well, with the ALARM line.
TEST(Resetcheck, StatusSeenAtTheFirstPoll)
{
    const struct {
        int value;
        std::string verdict;
        int status;
    } rows[] = {{1, kResetOk, 0}, {2, kResetAlarm, 1}, {-1, kResetAlarm, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        ztksim::Board board = ztksim::SimBoard().build();
        board.pressResetButton(row.value);
        TimedResult r = runTimed("resetcheck");
        EXPECT_EQ(r.run.out, kResetHeader + "5. \n" + row.verdict);
        EXPECT_EQ(r.run.status, row.status);
        EXPECT_EQ(ztktest::callsTo(board, "_ztkio_get_swr"), 1);
    }
}

// A driver that fails every read leaves nothing to judge: the same ALARM
// line, but exit status 2.  One answer among the failures is enough for an
// ordinary ALARM (1).
TEST(Resetcheck, DriverFailuresDecideTheExitStatus)
{
    const struct {
        int failedReads;  // -1: every read
        int status;
    } rows[] = {{-1, 2}, {3, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failedReads);
        ztksim::Board board = ztksim::SimBoard().build();
        board.failDriver("_ztkio_get_swr", -1, row.failedReads);
        TimedResult r = runTimed("resetcheck");
        EXPECT_EQ(r.run.out, kResetHeader + kFullCountdown + "\n" + kResetAlarm);
        EXPECT_EQ(r.run.status, row.status);
        EXPECT_EQ(ztktest::callsTo(board, "_ztkio_get_swr"), 51);
    }
}

// ---------------------------------------------------------------------------
// ledcheck
// ---------------------------------------------------------------------------

TEST(Ledcheck, CyclesGreenRedOffWithThreeSecondPauses)
{
    ztksim::Board board = ztksim::SimBoard().build();
    TimedResult r = runTimed("ledcheck");
    EXPECT_EQ(r.run.out,
              "dwValue=0x01, udwRead=0x01 --> OK\n"
              "dwValue=0x02, udwRead=0x02 --> OK\n"
              "dwValue=0x00, udwRead=0x00 --> OK\n");
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(utiltest::callLog(board),
              "_ztkio_set_sled(1); _ztkio_get_sled(); _ztkio_set_sled(2); _ztkio_get_sled(); "
              "_ztkio_set_sled(0); _ztkio_get_sled()");
    EXPECT_EQ(board.led(), 0);
    EXPECT_GT(r.seconds, 5.8);
    EXPECT_LT(r.seconds, 9.0);
}

// A read that fails without writing leaves the read-back at -1, which is no
// LED mode, so not even "off" passes.  Every read failing is exit status 2;
// an ALARM with any read answered is 1.
TEST(Ledcheck, FailedReadBacksAlarm)
{
    const std::string kGreenAlarm = "dwValue=0x01, udwRead=0xFFFFFFFF, ALARM\n";
    const struct {
        int failedReads;  // -1: every read
        std::string out;
        int status;
    } rows[] = {
        {-1,
         kGreenAlarm + "dwValue=0x02, udwRead=0xFFFFFFFF, ALARM\n" + "dwValue=0x00, udwRead=0xFFFFFFFF, ALARM\n", 2},
        {1, kGreenAlarm + "dwValue=0x02, udwRead=0x02 --> OK\n" + "dwValue=0x00, udwRead=0x00 --> OK\n", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failedReads);
        ztksim::Board board = ztksim::SimBoard().build();
        board.failDriver("_ztkio_get_sled", -1, row.failedReads);
        TimedResult r = runTimed("ledcheck");
        EXPECT_EQ(r.run.out, row.out);
        EXPECT_EQ(r.run.status, row.status);
        EXPECT_EQ(board.led(), 0);
    }
}

}  // namespace
