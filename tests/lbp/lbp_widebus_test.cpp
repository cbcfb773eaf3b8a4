// lbp_widebus_test.cpp - the plug-in on a bus with more slots than this
// board has.  This program carries its own stand-in for the SMBus library:
// its exported _ztksmb_* functions come first in the loader's symbol lookup,
// so the plug-in calls them instead of those of libztksmb.so.  Every slot
// holds a controller, and each switch is recorded.

#include <gtest/gtest.h>

#include <vector>

#include "lbp/lbp_plugin.hpp"
#include "smblib.h"
#include "ztkexport.h"
#include "ztksim/board.hpp"

namespace {

std::vector<int> gSwitches;

}  // namespace

extern "C" {

ZTK_EXPORT int _ztksmb_switch_slot(int, int dwSlot)
{
    gSwitches.push_back(dwSlot);
    return 0;
}

ZTK_EXPORT int _ztksmb_i2c_read_word(int, int, unsigned char* pubWord)
{
    pubWord[0] = 0x80;
    pubWord[1] = 0x01;
    return 0;
}

ZTK_EXPORT int _ztksmb_i2c_write_byte(int, int, int)
{
    return 0;
}

ZTK_EXPORT int _ztksmb_i2c_read_byte(int, int, unsigned char* pubData)
{
    *pubData = 0;
    return 0;
}

}  // extern "C"

namespace {

std::vector<int> slotsUpTo(int last)
{
    std::vector<int> v;
    for (int slot = 1; slot <= last; ++slot) v.push_back(slot);
    return v;
}

class LbpWideBus : public ::testing::Test {
  protected:
    // Only for its /run/ztk, where the plug-in keeps the bus lock; the bus
    // itself is this program's.
    ztksim::Board board = ztksim::SimBoard().build();
    lbptest::Plugin lbp;
    void SetUp() override { gSwitches.clear(); }
};

TEST_F(LbpWideBus, DiscoveryStopsAtTheLastSlotTheMaskCanShow)
{
    struct Row {
        unsigned short maxslots;
        unsigned short mask;
        int lastProbed;
    };
    for (const Row& r : {Row{9, 0x03FF, 9}, Row{15, 0xFFFF, 15}, Row{16, 0xFFFF, 15}, Row{20, 0xFFFF, 15},
                         Row{0xFFFF, 0xFFFF, 15}}) {
        SCOPED_TRACE("maxslots " + std::to_string(r.maxslots));
        gSwitches.clear();
        unsigned short mask = 0;
        EXPECT_EQ(0, lbp.QueryDevices(&mask, r.maxslots));
        EXPECT_EQ(r.mask, mask);
        EXPECT_EQ(slotsUpTo(r.lastProbed), gSwitches);
    }
}

TEST_F(LbpWideBus, SlotsPastTheMaskAreStillReachedOneByOne)
{
    LBPDEV_INFO d{};
    EXPECT_EQ(0, lbp.DeviceInfo(200, &d, 300));
    EXPECT_EQ(200, d.ubSlotIndex);
    EXPECT_EQ((std::vector<int>{200, 200}), gSwitches);
    EXPECT_EQ(-5, lbp.DeviceInfo(255, &d, 254));
    EXPECT_EQ(0, lbp.SaveConfig(255, 0xFFFF));
}

}  // namespace
