// A board library that lacks some entry points: _subZTK_GPIO_GpoWrite,
// _subZTK_DLL_Version and _subReleaseMutex (the "sparse" double first on
// the loader's search path).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

TEST(MissingEntryPoint, IsNotSupportedAndReachesNothing)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    const fakeboard::Control& fake = fakeboard::control();
    fake.reset();
    EXPECT_EQ(ZTK_GPIO_GpoWrite(0, 0x5), -5);
    EXPECT_EQ(fake.count(), 0);
    // The rest of the family still works.
    unsigned int value;
    fake.setResult("_subZTK_GPIO_GpoRead", 2);
    EXPECT_EQ(ZTK_GPIO_GpoRead(0, &value), 2);
    EXPECT_EQ(fake.count(), 1);
    ZTK_DLL_DeInit();
}

TEST(MissingEntryPoint, VersionWithoutBoardAnswerLeavesTheRecordUntouched)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    DLL_VERSION v, before;
    std::memset(&v, 0x5A, sizeof v);
    before = v;
    EXPECT_EQ(ZTK_DLL_Version(&v), -5);
    EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
    ZTK_DLL_DeInit();
}

TEST(MissingEntryPoint, BoardLibraryWithoutReleaseIsStillUnloaded)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    ZTK_DLL_DeInit();
}

}  // namespace
