// lcm_absent_test.cpp - the LCD-module family on an installation without
// "vxa2260lcm.so": the open answers -5 (so the module stays closed and the
// API refuses the rest), and each open tries the plug-in again, so one
// installed while the application runs serves its next call.

#include <gtest/gtest.h>

#include <string>

#include "common/staged_kit.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

class AbsentLcmPlugin : public ztktest::StagedKit {
  protected:
    AbsentLcmPlugin() : StagedKit({"vxa2260lcm.so"}) {}
    void TearDown() override
    {
        ZTK_LCM_DeviceClose();
        StagedKit::TearDown();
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
    install("vxa2260lcm.so");
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    EXPECT_EQ(ZTK_LCM_WriteString(text), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(0).substr(0, 5), "later");
}

}  // namespace
