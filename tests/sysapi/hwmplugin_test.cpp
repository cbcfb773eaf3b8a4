// The two sensor-text calls, which go from the API library straight to the
// hardware-monitor plug-in.  The board library is the recording double; the
// plug-in starts out missing and is then installed into the drop-in folder
// as the plug-in double.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "dropin.hpp"
#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

TEST(SensorText, PlugInIsOpenedOnFirstUseAndRetriedUntilItLoads)
{
    dropin::clear("vxa2260hwm.so");
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    fakeboard::control().reset();
    char text[32] = "untouched";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZTK_HWM_GetSensorReport(5, text), -5);
        EXPECT_EQ(ZTK_HWM_GetSensorName(5, text), -5);
    }
    EXPECT_STREQ(text, "untouched");
    dropin::install(ZTK_FAKEHWM, "vxa2260hwm.so");
    EXPECT_EQ(ZTK_HWM_GetSensorReport(42, text), 1042);
    EXPECT_STREQ(text, "report 42");
    EXPECT_EQ(ZTK_HWM_GetSensorName(7, text), -1007);
    EXPECT_STREQ(text, "name 7");
    // The board library is not involved.
    EXPECT_EQ(fakeboard::control().count(), 0);
    // After DeInit the calls are refused although the plug-in stays loaded.
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_HWM_GetSensorReport(42, text), -3);
    void* plugin = dlopen("vxa2260hwm.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(plugin, nullptr);
    if (plugin) dlclose(plugin);
    dropin::clear("vxa2260hwm.so");
}

}  // namespace
