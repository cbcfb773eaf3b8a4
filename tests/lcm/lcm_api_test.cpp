// lcm_api_test.cpp - an application's ZTK_LCM_* calls through all three
// levels to the simulated module, the key poller included.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/events.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

class LcmApi : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();
    void SetUp() override { ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK); }
    void TearDown() override
    {
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
    }
};

TEST_F(LcmApi, TextReachesTheScreenThroughEveryLevel)
{
    char text[] = "ztk";
    EXPECT_EQ(ZTK_LCM_WriteString(text), ZTK_ERR_NOTOPEN);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    EXPECT_EQ(ZTK_LCM_DeviceOpen(), ZTK_ERR_BUSY);
    ASSERT_EQ(ZTK_LCM_SetCursor(2, 1), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_WriteString(text), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(1).substr(0, 6), "  ztk ");
    LCM_INFO info = {};
    ASSERT_EQ(ZTK_LCM_DeviceInfo(&info), ZTK_OK);
    EXPECT_EQ(info.uwModeNo, 635);
}

// The poller reads the keys every 10 ms and calls back for each read with
// a key down; a key held for 300 ms gives several events, each with its bit.
TEST_F(LcmApi, KeysCallbackFiresForAPressedKey)
{
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    events::Lcm::clear();
    ASSERT_EQ(ZTK_LCM_KeysCallback(events::Lcm::callback, 10), ZTK_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(events::Lcm::all().empty()) << "no key is down yet";
    board.pressLcmKey("right", 300);
    ASSERT_TRUE(events::Lcm::waitFor(3, std::chrono::seconds(5)));
    EXPECT_EQ(ZTK_LCM_KeysCallback(nullptr, 10), ZTK_OK);
    for (const auto& e : events::Lcm::all()) {
        EXPECT_EQ(e.msg.ubKeys, 0x10);
        EXPECT_EQ(e.msg.ubStatus, 0x10);
    }
}

}  // namespace
