// The board library's capability rows and attach state, seen from inside:
// this test links the library's objects itself, so it can pick rows, put in
// a row of another shape, and read the state that the library does not
// export.  The plug-ins it reaches are the recording doubles.

#include "boardframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "recorder.hpp"

namespace {

using boardtest::addr;
using boardtest::calls;
using boardtest::lastArgs;
using boardtest::loaded;
using Args = std::vector<long long>;
using vxa2260::kPlatformRows;

// A copy of the board's rows that the library reads from while it lives.
struct RowsInForce {
    PLATFORM_SCHEME rows[kPlatformRows];
    RowsInForce()
    {
        std::copy(std::begin(_hw_scheme), std::end(_hw_scheme), rows);
        vxa2260::pPlatformRows.store(rows);
    }
    ~RowsInForce() { vxa2260::pPlatformRows.store(_hw_scheme); }
};

TEST(Rows, EveryRowHasTheSkuASensorsFourPinsEachWayAndEightSlots)
{
    for (unsigned char row = 0; row < kPlatformRows; ++row) {
        SCOPED_TRACE(static_cast<int>(row));
        ubSystemPlatformIndex.store(row);
        unsigned int mask = 0;
        EXPECT_EQ(_subZTK_HWM_DevInfo(&mask), 0);
        EXPECT_EQ(mask, 0x003FFF0Fu);
        unsigned char gpis = 0, gpos = 0;
        EXPECT_EQ(_subZTK_GPIO_GetInfo(0, &gpis, &gpos), 0);
        EXPECT_EQ(gpis, 4);
        EXPECT_EQ(gpos, 4);
        unsigned short slots = 0;
        EXPECT_EQ(_subZTK_LBP_QueryDevices(&slots), 0);
        EXPECT_EQ(lastArgs("_brdZTK_LBP_QueryDevices"), (Args{addr(&slots), 8}));
    }
}

TEST(Rows, ARowWithoutLanBypassRefusesBypassCallsButStillSetsPowerOnPairsAndEeproms)
{
    RowsInForce board;
    board.rows[0].pl_slots = PL_SLOTS_NO_LBP;
    ubSystemPlatformIndex.store(0);
    unsigned short uw = 0;
    unsigned char ub = 0;
    LBPDEV_INFO info;
    PAIRS_STATUS pairs;
    const std::vector<std::pair<const char*, std::function<int()>>> refused = {
        {"query", [&] { return _subZTK_LBP_QueryDevices(&uw); }},
        {"info", [&] { return _subZTK_LBP_DeviceInfo(0, &info); }},
        {"factory reset", [] { return _subZTK_LBP_FactoryReset(0); }},
        {"save", [] { return _subZTK_LBP_SaveConfig(0); }},
        {"pairs status", [&] { return _subZTK_LBP_GetPairsStatus(0, &pairs); }},
        {"pair bypass", [] { return _subZTK_LBP_SetPairBypass(0, 1, 1); }},
        {"all pairs", [] { return _subZTK_LBP_SetAllPairs(0, 3); }},
        {"port disconnect", [] { return _subZTK_LBP_SetPortDisconnect(0, 1, 1); }},
        {"all ports", [] { return _subZTK_LBP_SetAllPortsDisconnect(0, 3); }},
        {"timer config",
         [] {
             return _subZTK_LBP_TimerConfig(0, LBP_TIMERCFG{1, 10, 1, 1});
         }},
        {"timer start", [] { return _subZTK_LBP_TimerStart(0, 1); }},
        {"timer stop", [] { return _subZTK_LBP_TimerStop(0, 1); }},
        {"timer tick", [] { return _subZTK_LBP_TimerTick(0, 1); }},
        {"timer status", [&] { return _subZTK_LBP_TimerStatus(0, 1, &ub); }},
    };
    for (const auto& [what, call] : refused) EXPECT_EQ(call(), -5) << what;
    EXPECT_EQ(brdrec_total(), 0);
    EXPECT_FALSE(loaded("vxa2260lbp.so"));

    EXPECT_EQ(_subZTK_LBP_SetJustOnPairs(1, 2), 0);
    EXPECT_EQ(lastArgs("_brdZTK_LBP_SetJustOnPairs"), (Args{1, 2, 0xFFFF}));
    EXPECT_EQ(_subZTK_LBP_SetSystemOffPairs(2, 1), 0);
    EXPECT_EQ(lastArgs("_brdZTK_LBP_SetSystemOffPairs"), (Args{2, 1, 0xFFFF}));
    EXPECT_EQ(_subZTK_EEP_ReadByte(3, 0x40, &ub), 0);
    EXPECT_EQ(lastArgs("_brdZTK_EEP_ReadByte"), (Args{3, 0x40, addr(&ub), 0xFFFF}));
    EXPECT_EQ(_subZTK_EEP_Erase(4), 0);
    EXPECT_EQ(lastArgs("_brdZTK_EEP_Erase"), (Args{4, 0xFFFF}));

    // The slot count is read from the row at every call, not remembered.
    board.rows[0].pl_slots = 3;
    EXPECT_EQ(_subZTK_LBP_QueryDevices(&uw), 0);
    EXPECT_EQ(lastArgs("_brdZTK_LBP_QueryDevices"), (Args{addr(&uw), 3}));
}

}  // namespace
