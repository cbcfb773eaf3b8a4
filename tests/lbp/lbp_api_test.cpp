// lbp_api_test.cpp - an application's ZTK_LBP_* calls, from the API library
// through the board library and the plug-in down to the simulated bypass
// controllers.

#include <gtest/gtest.h>

#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

constexpr unsigned char kCard = 3;

class LbpApi : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().card(kCard).build();

    void SetUp() override
    {
        ASSERT_EQ(0, ZTK_DLL_Init());
        board.clearTransfers();
    }
    void TearDown() override { ZTK_DLL_DeInit(); }

    int switches() const
    {
        int n = 0;
        for (const ztksim::BusTransfer& t : board.transfers()) n += t.op == ztksim::BusOp::Switch;
        return n;
    }
};

TEST_F(LbpApi, DiscoveryAndDeviceInfoUseTheBoardsEightSlots)
{
    unsigned short mask = 0;
    EXPECT_EQ(0, ZTK_LBP_QueryDevices(&mask));
    EXPECT_EQ(0x0009, mask);
    EXPECT_EQ(8, switches());  // slots 1..8 behind the multiplexer
    board.clearTransfers();

    LBPDEV_INFO d{};
    EXPECT_EQ(0, ZTK_LBP_DeviceInfo(kCard, &d));
    EXPECT_EQ(kCard, d.ubSlotIndex);
    EXPECT_EQ(2, d.ubType);
    EXPECT_EQ(1, d.ubVersion[0]);
    EXPECT_EQ(8, d.ubVersion[1]);
    EXPECT_EQ(255, d.uwTimer3_MaxSec);
    EXPECT_EQ(12u, board.transfers().size());  // two switches, the probe, nine reads
    board.clearTransfers();

    EXPECT_EQ(-1, ZTK_LBP_DeviceInfo(5, &d));
    EXPECT_EQ(-5, ZTK_LBP_DeviceInfo(9, &d));
    EXPECT_EQ(-5, ZTK_LBP_FactoryReset(9));
}

TEST_F(LbpApi, SettingsAndTimersReachTheCardsController)
{
    board.setRegister(kCard, 0x12, 0x01);
    EXPECT_EQ(0, ZTK_LBP_SetPairBypass(kCard, 2, 1));
    EXPECT_EQ(0, ZTK_LBP_SetAllPortsDisconnect(kCard, 0x02));
    EXPECT_EQ(0, ZTK_LBP_SetJustOnPairs(kCard, 0x01));
    PAIRS_STATUS p{};
    EXPECT_EQ(0, ZTK_LBP_GetPairsStatus(kCard, &p));
    EXPECT_EQ(kCard, p.ubSlotIndex);
    EXPECT_EQ(0x03, p.ubRuntime_PairsBypass);
    EXPECT_EQ(0x01, p.ubJustOn_PairsBypass);
    EXPECT_EQ(0x02, p.ubRuntime_PortsDisconnect);

    // The record travels by value through both levels, seconds above 255 included.
    EXPECT_EQ(0, ZTK_LBP_TimerConfig(kCard, {3, 1000, 2, 0x01}));
    EXPECT_EQ(200, board.registerValue(kCard, 0x42));
    EXPECT_EQ(0x01, board.registerValue(kCard, 0x46));
    EXPECT_EQ(-4, ZTK_LBP_TimerStart(kCard, 3));
    EXPECT_EQ(0, ZTK_LBP_TimerStop(kCard, 3));
    EXPECT_EQ(-4, ZTK_LBP_SetPairBypass(kCard, 3, 1));
}

}  // namespace
