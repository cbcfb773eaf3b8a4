// Watchdog, system-LED and reset-button plug-ins over the simulated driver:
// one driver call per request with the right arguments, any driver failure
// reported as -1, and the outputs the readers leave behind.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin.hpp"
#include "ztkinc.h"

using plugintest::callLog;
using plugintest::Plugin;

namespace {

using NoArgs = int (*)();
using ByteOut = int (*)(unsigned char*);

class IoPlugins : public ::testing::Test {
  public:
    ztksim::Board board = ztksim::SimBoard().build();
    Plugin wdt{"vxa2260wdt.so"};
    Plugin sled{"vxa2260sled.so"};
    Plugin swr{"vxa2260swr.so"};
};

// One request, the driver call it makes, as the log shows it.
struct Request {
    const char* label;
    std::function<int(const IoPlugins&)> call;
    const char* driverFunction;
    const char* driverCall;
};

class RequestTable : public IoPlugins {
  protected:
    std::vector<Request> requests() const
    {
        return {
            // The driver takes the time base first, the count second; a count
            // above the advertised 600 is not the plug-in's to refuse.
            {"Config(700, 1)",
             [](const IoPlugins& t) {
                 return t.wdt.fn<int (*)(unsigned short, unsigned char)>("_brdZTK_WDT_Config")(700, 1);
             },
             "_ztkio_wdt_config", "_ztkio_wdt_config(1,700)"},
            {"Start", [](const IoPlugins& t) { return t.wdt.fn<NoArgs>("_brdZTK_WDT_Start")(); },
             "_ztkio_wdt_start", "_ztkio_wdt_start()"},
            // Stop and Tick on a watchdog that never ran still go to the driver.
            {"Stop", [](const IoPlugins& t) { return t.wdt.fn<NoArgs>("_brdZTK_WDT_Stop")(); },
             "_ztkio_wdt_stop", "_ztkio_wdt_stop()"},
            {"Tick", [](const IoPlugins& t) { return t.wdt.fn<NoArgs>("_brdZTK_WDT_Tick")(); },
             "_ztkio_wdt_reload", "_ztkio_wdt_reload()"},
            {"SetSystemLED(2)",
             [](const IoPlugins& t) {
                 return t.sled.fn<int (*)(unsigned char)>("_brdZTK_SLED_SetSystemLED")(2);
             },
             "_ztkio_set_sled", "_ztkio_set_sled(2)"},
            {"GetSystemLED",
             [](const IoPlugins& t) {
                 unsigned char ubMode;
                 return t.sled.fn<ByteOut>("_brdZTK_SLED_GetSystemLED")(&ubMode);
             },
             "_ztkio_get_sled", "_ztkio_get_sled()"},
            {"SWR GetStatus",
             [](const IoPlugins& t) {
                 unsigned char ubStatus;
                 return t.swr.fn<ByteOut>("_brdZTK_SWR_GetStatus")(&ubStatus);
             },
             "_ztkio_get_swr", "_ztkio_get_swr()"},
        };
    }
};

TEST_F(RequestTable, EachRequestIsOneDriverCall)
{
    for (const Request& r : requests()) {
        SCOPED_TRACE(r.label);
        board.clearCalls();
        EXPECT_EQ(r.call(*this), 0);
        EXPECT_EQ(callLog(board), r.driverCall);
    }
}

// Whatever the driver answers other than 0 (its -4 too) is "Function Failure".
// The failing driver must have been called and answered the failure: a
// plug-in that refused on its own would otherwise pass.
TEST_F(RequestTable, AnyDriverFailureBecomesFunctionFailure)
{
    for (const Request& r : requests()) {
        for (int failure : {-1, -4, 5}) {
            SCOPED_TRACE(std::string(r.label) + ", driver result " + std::to_string(failure));
            board.failDriver(r.driverFunction, failure, 1);
            board.clearCalls();
            EXPECT_EQ(r.call(*this), ZTK_ERR_FAILURE);
            EXPECT_EQ(callLog(board), r.driverCall);
            const std::vector<ztksim::DriverCall> calls = board.calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].result, failure);
        }
    }
}

TEST_F(IoPlugins, WatchdogConfigReachesTheTimer)
{
    ASSERT_EQ(wdt.fn<int (*)(unsigned short, unsigned char)>("_brdZTK_WDT_Config")(45, 1), 0);
    EXPECT_EQ(board.watchdog().count, 45);
    EXPECT_EQ(board.watchdog().timeBase, 1);
    EXPECT_FALSE(board.watchdog().running);
    ASSERT_EQ(wdt.fn<NoArgs>("_brdZTK_WDT_Start")(), 0);
    EXPECT_TRUE(board.watchdog().running);
    ASSERT_EQ(wdt.fn<NoArgs>("_brdZTK_WDT_Stop")(), 0);
    EXPECT_FALSE(board.watchdog().running);
}

TEST_F(IoPlugins, WatchdogInfoIsTheBoardsWithoutAskingTheDriver)
{
    board.failDriver("_ztkio_wdt_config", -1);  // a driver in trouble changes nothing here
    board.clearCalls();
    WDT_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(wdt.fn<int (*)(WDT_INFO*)>("_brdZTK_WDT_QueryInfo")(&info), 0);
    EXPECT_EQ(info.ubType, 2);
    EXPECT_EQ(info.uwCountMax, 600);
    EXPECT_EQ(info.ubMinuteSupport, 0);
    EXPECT_EQ(callLog(board), "");
}

// The mode is the low byte of the driver's value; a failed read leaves 0.
TEST_F(IoPlugins, LedReadBackKeepsEightBitsAndReadsOffOnFailure)
{
    const ByteOut get = sled.fn<ByteOut>("_brdZTK_SLED_GetSystemLED");
    const struct {
        int raw;
        unsigned char mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {0x102, 2}, {0x1FF, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE("driver value " + std::to_string(c.raw));
        board.setLed(c.raw);
        unsigned char ubMode = 0x77;
        ASSERT_EQ(get(&ubMode), 0);
        EXPECT_EQ(ubMode, c.mode);
    }
    board.failDriver("_ztkio_get_sled", -1);
    unsigned char ubMode = 0x77;
    EXPECT_EQ(get(&ubMode), ZTK_ERR_FAILURE);
    EXPECT_EQ(ubMode, 0);
}

TEST_F(IoPlugins, LedModePassesThroughUnchanged)
{
    const auto set = sled.fn<int (*)(unsigned char)>("_brdZTK_SLED_SetSystemLED");
    for (unsigned char mode : {1, 2, 0}) {
        ASSERT_EQ(set(mode), 0);
        EXPECT_EQ(board.led(), mode);
    }
}

// Any non-zero press value is a press; on failure the caller's byte stays.
TEST_F(IoPlugins, ResetButtonStatusIsOneForAnyPress)
{
    const ByteOut status = swr.fn<ByteOut>("_brdZTK_SWR_GetStatus");
    for (int press : {1, 5, -2}) {
        SCOPED_TRACE("press value " + std::to_string(press));
        board.pressResetButton(press);
        unsigned char ubStatus = 0x77;
        ASSERT_EQ(status(&ubStatus), 0);
        EXPECT_EQ(ubStatus, 1);
        ASSERT_EQ(status(&ubStatus), 0);  // the press is read once
        EXPECT_EQ(ubStatus, 0);
    }
    board.pressResetButton(1);
    board.failDriver("_ztkio_get_swr", -1, 1);
    unsigned char ubStatus = 0x77;
    EXPECT_EQ(status(&ubStatus), ZTK_ERR_FAILURE);
    EXPECT_EQ(ubStatus, 0x77);
}

}  // namespace
