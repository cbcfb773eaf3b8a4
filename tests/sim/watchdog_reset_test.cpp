// A watchdog that runs out resets the simulated board: LED, outputs, case
// latch and watchdog go back to their power-on values while the programs
// on the board keep running and see that state; ztksim show says when and
// why.  Through the whole stack (ZTK_WDT_*) in this process, and through
// wdtcheck and the tool as processes.
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "gtest/gtest.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using ztktest::ProcessResult;

const std::string kZtksim = ZTKSIM_TOOL;

ProcessResult ztksimRun(std::vector<std::string> args)
{
    args.insert(args.begin(), kZtksim);
    return ztktest::runProcess(args);
}

class WatchdogReset : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(ZTK_DLL_Init(), 0);
        // What the reset is to undo: LED, outputs (and their record in
        // /run/ztk), case latch.
        ASSERT_EQ(ZTK_SLED_SetSystemLED(1), 0);
        ASSERT_EQ(ZTK_GPIO_GpoWrite(0, 0x5), 0);
        board.setCaseOpen(true);
        board.setCaseOpen(false);
        ASSERT_TRUE(board.caseLatched());
    }
    void TearDown() override { ZTK_DLL_DeInit(); }

    // Everything the reset returns to power-on values, as the program reads it.
    void expectPowerOnState()
    {
        unsigned char led = 9, latch = 9;
        ASSERT_EQ(ZTK_SLED_GetSystemLED(&led), 0);
        EXPECT_EQ(led, 0);
        unsigned int outputs = 9;
        ASSERT_EQ(ZTK_GPIO_GpoRead(0, &outputs), 0);
        EXPECT_EQ(outputs, 0u) << "the output record went with the reset";
        EXPECT_EQ(board.gpo(), 0u);
        ASSERT_EQ(ZTK_HWM_CaseOpenStatus(&latch), 0);
        EXPECT_EQ(latch, 0);
        const ztksim::WatchdogState w = board.watchdog();
        EXPECT_FALSE(w.running);
        EXPECT_EQ(w.count, 0);
    }

    ztksim::Board board = ztksim::SimBoard().build();
};

TEST_F(WatchdogReset, AnExpiryInRealTimeResetsTheBoardUnderTheRunningProgram)
{
    const time_t before = time(nullptr);
    ASSERT_EQ(ZTK_WDT_Config(1, 1), 0);
    ASSERT_EQ(ZTK_WDT_Start(), 0);
    // Nothing notices the expiry until the next driver call: the state is
    // still the old one in the file until then.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    expectPowerOnState();
    const ztksim::WatchdogState w = board.watchdog();
    EXPECT_EQ(w.resets, 1u);
    EXPECT_EQ(w.lastResetTimeout, 1);
    EXPECT_GE(w.lastResetTime, before);
    EXPECT_LE(w.lastResetTime, time(nullptr));

    // The program goes on: the board answers as a fresh one does.
    ASSERT_EQ(ZTK_SLED_SetSystemLED(2), 0);
    unsigned char led = 0;
    ASSERT_EQ(ZTK_SLED_GetSystemLED(&led), 0);
    EXPECT_EQ(led, 2);
    ASSERT_EQ(ZTK_GPIO_GpoPinWrite(0, 2, 1), 0);
    unsigned int outputs = 0;
    ASSERT_EQ(ZTK_GPIO_GpoRead(0, &outputs), 0);
    EXPECT_EQ(outputs, 0x2u) << "pins 1 and 3 stay low after the reset, not driven from a stale record";
    EXPECT_EQ(board.gpo(), 0x2u);
}

TEST_F(WatchdogReset, TicksKeepItFromFiringAndOnlyARunOutWatchdogResets)
{
    ASSERT_EQ(ZTK_WDT_Config(5, 1), 0);
    ASSERT_EQ(ZTK_WDT_Start(), 0);
    for (int i = 0; i < 3; ++i) {
        board.advanceClock(4);
        ASSERT_EQ(ZTK_WDT_Tick(), 0);
    }
    unsigned char led = 0;
    ASSERT_EQ(ZTK_SLED_GetSystemLED(&led), 0);
    EXPECT_EQ(led, 1) << "12 s with a tick every 4 s: no reset";
    EXPECT_EQ(board.watchdog().resets, 0u);
    ASSERT_EQ(ZTK_WDT_Stop(), 0);
    board.advanceClock(60);
    EXPECT_EQ(board.watchdog().resets, 0u) << "a stopped watchdog resets nothing";

    ASSERT_EQ(ZTK_WDT_Start(), 0);
    board.advanceClock(5.5);
    expectPowerOnState();
    EXPECT_EQ(board.watchdog().resets, 1u);
    EXPECT_EQ(board.watchdog().lastResetTimeout, 5);
}

// wdtcheck starts it; ztksim show is the first to look after the expiry and
// says when the board was reset and why.
TEST(WatchdogResetTool, ShowSaysWhenAndWhy)
{
    ztksim::Board board = ztksim::SimBoard().build();
    for (const std::vector<std::string>& step :
         std::vector<std::vector<std::string>>{{"set", "led", "green"},
                                               {"run", "--", "gpiocheck", "-gpo", "-w", "-data", "5"},
                                               {"case", "open"},
                                               {"case", "close"},
                                               {"run", "--", "wdtcheck", "-config", "1"},
                                               {"run", "--", "wdtcheck", "-start"}}) {
        ProcessResult r = ztksimRun(step);
        ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
    }
    ProcessResult r = ztksimRun({"show"});
    EXPECT_NE(r.out.find("Last reset  none since the board was made"), std::string::npos) << r.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    r = ztksimRun({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    const time_t t = static_cast<time_t>(board.watchdog().lastResetTime);
    struct tm tm;
    localtime_r(&t, &tm);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    for (const std::string& line :
         {"Last reset  by the watchdog, " + std::string(when) + ", when its 1 s time-out ran out\n",
          std::string("Case        closed, latch clear\n"), std::string("outputs 0x00"),
          std::string("LED         0 (off)\n"), std::string("  stopped, time-out 0 s (time base 1)\n"),
          "  board resets by the watchdog: 1, last " + std::string(when) +
              ", when its 1 s time-out ran out\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

}  // namespace
