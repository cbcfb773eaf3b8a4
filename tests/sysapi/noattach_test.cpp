// A board library without _subCheckBiosID (the "noattach" double first on
// the loader's search path): the attach fails with -5, and the library stays
// initialised but unattached until ZTK_DLL_DeInit.
#include <gtest/gtest.h>

#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

TEST(AttachWithoutEntryPoint, IsNotSupportedUntilDeInit)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    EXPECT_EQ(ZTK_DLL_Init(), -5);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    // Loaded again: the attach is tried afresh.
    EXPECT_EQ(ZTK_DLL_Init(), -5);
    ZTK_DLL_DeInit();
}

}  // namespace
