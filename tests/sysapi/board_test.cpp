// The API library over the real board library and plug-ins on the
// simulated board: versions, a sensor reading through all three levels,
// the sensor texts past the capability mask, the families this board lacks,
// and many threads making first calls at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "boardcalls.hpp"
#include "iolib.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

// The board is built first because ZTK_DLL_Init identifies the hardware it finds. EXPECT is used
// because a fatal ASSERT cannot return from a function with a result. Callers keep the board in a
// local, so it outlives their ZTK_DLL_DeInit.
ztksim::Board attachedBoard()
{
    ztksim::Board board = ztksim::SimBoard().biosId("VXA-2260A").build();
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    return board;
}

TEST(RealBoard, VersionsOfBothLibraries)
{
    auto board = attachedBoard();
    DLL_VERSION v;
    // Both major versions are expected to be 0, so a zeroed record could not show a field that was
    // never written.
    std::memset(&v, 0xFF, sizeof v);
    ASSERT_EQ(ZTK_DLL_Version(&v), 0);
    EXPECT_EQ(v.uwDllMajor, 0);
    EXPECT_EQ(v.uwDllMinor, 1);
    EXPECT_EQ(v.uwDllBuild, 32);
    EXPECT_EQ(v.udwBoardProduct, 2260u);
    EXPECT_EQ(v.uwBoardMajor, 0);
    EXPECT_EQ(v.uwBoardMinor, 1);
    EXPECT_EQ(v.uwBoardBuild, 40);
    ZTK_DLL_DeInit();
}

TEST(RealBoard, CpuTemperatureThroughAllThreeLevels)
{
    auto board = attachedBoard();
    board.setSensor(HWMID_TEMP_CPU1, "45250");
    // Drops the calls recorded during initialisation, so the single call expected below belongs to
    // the temperature reading.
    board.clearCalls();
    float t = 0;
    ASSERT_EQ(ZTK_HWM_GetCpuTemp(1, &t), 0);
    EXPECT_FLOAT_EQ(t, 45.25f);
    const auto calls = board.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "_ztkio_hwm_sensor");
    EXPECT_EQ(calls[0].args, std::vector<int>{HWMID_TEMP_CPU1});
    ZTK_DLL_DeInit();
}

TEST(RealBoard, SensorTextsReadSensorsTheCapabilityMaskLacks)
{
    auto board = attachedBoard();
    board.setSensor(HWMID_RPM_FanCpu1, "2345");
    unsigned short rpm;
    // The typed call refuses the fan with -5 although a value is set; the text call below returns
    // that same value unscaled.
    EXPECT_EQ(ZTK_HWM_GetCpuFan(1, &rpm), -5);
    char text[32] = {};
    EXPECT_EQ(ZTK_HWM_GetSensorReport(HWMID_RPM_FanCpu1, text), 0);
    EXPECT_STREQ(text, "2345");
    char name[32] = {};
    EXPECT_EQ(ZTK_HWM_GetSensorName(HWMID_RPM_FanCpu1, name), 0);
    EXPECT_EQ(std::string(name), board.sensorName(HWMID_RPM_FanCpu1));
    ZTK_DLL_DeInit();
}

TEST(RealBoard, VehicleFamiliesAreNotSupportedAndLeaveRecordsUntouched)
{
    // Does not use attachedBoard, because the first round of calls must run before ZTK_DLL_Init:
    // -3 is expected then, and -5 afterwards.
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    std::vector<const boardcalls::Row*> vehicle;
    for (const boardcalls::Row& r : boardcalls::rows())
        for (const char* family : {"ZTK_IGN_", "ZTK_GPS_", "ZTK_GSR_", "ZTK_CAN_"})
            if (r.api.rfind(family, 0) == 0) vehicle.push_back(&r);
    // Without this count, a family missing from the table would let the loops below pass without
    // testing it.
    ASSERT_EQ(vehicle.size(), 42u);
    // The rows' pointer arguments point into scratch. It is filled once before both rounds, so a
    // write in either one shows up in the final scan.
    std::memset(boardcalls::scratch, 0xA5, sizeof boardcalls::scratch);
    for (const boardcalls::Row* r : vehicle) EXPECT_EQ(r->call(), -3) << r->api;
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    for (const boardcalls::Row* r : vehicle) EXPECT_EQ(r->call(), -5) << r->api;
    for (const auto& area : boardcalls::scratch)
        for (unsigned char b : area) ASSERT_EQ(b, 0xA5);
    ZTK_DLL_DeInit();
}

TEST(RealBoard, FactortPairsIsReachedThroughTheHeader)
{
    auto board = attachedBoard();
    // This board's library answers it with -5 itself.
    EXPECT_EQ(ZTK_LBP_SetFactortPairs(0, 1), -5);
    ZTK_DLL_DeInit();
}

TEST(RealBoard, ManyThreadsMakingTheirFirstCallsAtOnce)
{
    auto board = attachedBoard();
    board.setSensor(HWMID_TEMP_CPU1, "45250");
    board.setSensor(HWMID_VOLT_P12V, "12100");
    constexpr int kThreads = 8, kRounds = 200;
    // The workers only count mismatches, and the main thread makes the one assertion. The go flag
    // holds them until all eight exist, so their first calls overlap.
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                float f;
                char text[32];
                unsigned char led;
                unsigned int gpi;
                DLL_VERSION v;
                // The short circuit keeps strcmp away from text, which is uninitialised if the
                // call failed.
                if (ZTK_HWM_GetSensorReport(HWMID_TEMP_CPU1, text) != 0 || std::strcmp(text, "45250") != 0)
                    ++wrong;
                if (ZTK_HWM_GetCpuTemp(1, &f) != 0 || f != 45.25f) ++wrong;
                // 12.1 has no exact binary form, so this holds only if the conversion from "12100"
                // rounds to the same float as the literal; 45.25 is exact.
                if (ZTK_HWM_Get12V(&f) != 0 || f != 12.1f) ++wrong;
                if (ZTK_SLED_GetSystemLED(&led) != 0) ++wrong;
                if (ZTK_GPIO_GpiRead(0, &gpi) != 0) ++wrong;
                if (ZTK_DLL_Version(&v) != 0 || v.udwBoardProduct != 2260) ++wrong;
            }
        });
    go = true;
    // The threads use this function's locals by reference, so they must end before the count is
    // read and the library is shut down.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    ZTK_DLL_DeInit();
}

}  // namespace
