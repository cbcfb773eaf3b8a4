// lcm_absent_test.cpp - the LCD-module family on an installation without
// "vxa2260lcm.so": the open answers -5 (so the module stays closed and the
// API refuses the rest), and each open tries the plug-in again, so one
// installed while the application runs serves its next call.

#include <gtest/gtest.h>

#include <string>

#include "common/process.hpp"
#include "common/staged.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

// The staging folder, the only one the loader searches besides the
// simulated drivers, holds links to the kit's libraries but the plug-in.
class AbsentLcmPlugin : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();
    ztktest::StagedKit kit{{"vxa2260lcm.so"}};

    void SetUp() override
    {
        kit.stage();
        ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    }
    void TearDown() override
    {
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
        kit.empty();
    }
};

TEST_F(AbsentLcmPlugin, OpenAnswersNotSupportedUntilThePluginIsInstalled)
{
    char text[] = "later";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ZTK_LCM_DeviceOpen(), ZTK_ERR_NOTSUPP);
        // The module stays closed, so the API refuses everything else.
        EXPECT_EQ(ZTK_LCM_WriteString(text), ZTK_ERR_NOTOPEN);
    }
    EXPECT_EQ(board.lcm().commands, 0u);
    kit.install("vxa2260lcm.so");
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    EXPECT_EQ(ZTK_LCM_WriteString(text), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(0).substr(0, 5), "later");
}

}  // namespace
