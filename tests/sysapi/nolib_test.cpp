// No board library on the loader's search path, only an empty drop-in
// folder: the attach fails with -2 until the library is installed and the
// library is initialised afresh.
#include <gtest/gtest.h>

#include <string>

#include "dropin.hpp"
#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

TEST(BoardLibraryMissing, LoadIsRetriedAfterDeInit)
{
    dropin::clear("vxa2260.so");
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    EXPECT_EQ(ZTK_DLL_Init(), -2);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
    // Installing the library alone changes nothing: the failed attach stays.
    dropin::install(ZTK_FAKEBOARD, "vxa2260.so");
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 0);
    EXPECT_EQ(fakeboard::control().calls("_subZTK_HWM_Get12V"), 1);
    ZTK_DLL_DeInit();
    dropin::clear("vxa2260.so");
}

}  // namespace
