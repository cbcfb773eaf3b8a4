// vxa2260.so with the kit's real plug-ins on the simulated board: what its
// checks keep away from the driver, and what reaches it.

#include <gtest/gtest.h>

#include <cstdio>

#include "board_access.hpp"
#include "ztksim/board.hpp"

namespace {

BIOSID_LIB biosRecord(const char* id)
{
    BIOSID_LIB r{};
    std::snprintf(r.biosid, sizeof r.biosid, "%s", id);
    std::snprintf(r.libname, sizeof r.libname, "%s", "vxa2260.so");
    return r;
}

TEST(OnTheSimulatedBoard, RefusedSensorsCauseNoDriverCallAndPresentOnesAreRead)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensor(0, "45250");
    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260A")), 0);
    board.clearCalls();

    float f = 0;
    unsigned short rpm = 0;
    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(3, &f), -5);
    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuFan)(1, &rpm), -5);
    EXPECT_EQ(SUB(_subZTK_HWM_GetFanSpeed)(5, &rpm), -5);
    EXPECT_TRUE(board.calls().empty());

    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(1, &f), 0);
    EXPECT_FLOAT_EQ(f, 45.25f);
    const std::vector<ztksim::DriverCall> driverCalls = board.calls();
    ASSERT_EQ(driverCalls.size(), 1u);
    EXPECT_EQ(driverCalls[0].function, "_ztkio_hwm_sensor");
    EXPECT_EQ(driverCalls[0].args, std::vector<int>{0});
    SUB(_subReleaseMutex)();
}

TEST(OnTheSimulatedBoard, LanBypassDiscoveryReachesAllEightSlotsOfTheBoard)
{
    ztksim::Board board = ztksim::SimBoard().card(3).card(8).build();
    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260A")), 0);
    unsigned short mask = 0;
    EXPECT_EQ(SUB(_subZTK_LBP_QueryDevices)(&mask), 0);
    EXPECT_EQ(mask, 1u << 0 | 1u << 3 | 1u << 8);
    int highestSlot = 0;
    for (const ztksim::BusTransfer& t : board.transfers())
        if (t.op == ztksim::BusOp::Switch && t.slot > highestSlot) highestSlot = t.slot;
    EXPECT_EQ(highestSlot, 8);
    SUB(_subReleaseMutex)();
}

}  // namespace
