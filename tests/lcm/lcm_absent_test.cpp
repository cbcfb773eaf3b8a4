// lcm_absent_test.cpp - the LCD-module family on an installation without
// "vxa2260lcm.so": the open answers -5 (so the module stays closed and the
// API refuses the rest), and each open tries the plug-in again, so one
// installed while the application runs serves its next call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/process.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

namespace fs = std::filesystem;

// The staging folder, the only one the loader searches besides the
// simulated drivers, holds links to the kit's libraries but the plug-in.
class AbsentLcmPlugin : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();

    static fs::path staged()
    {
        const char* d = std::getenv("ZTK_STAGED_DIR");
        if (!d) throw std::runtime_error("ZTK_STAGED_DIR is not set; run the tests through ctest");
        return d;
    }
    static fs::path kitLib() { return fs::path(ztktest::buildDir()) / "lib"; }

    void SetUp() override
    {
        empty();
        for (const fs::directory_entry& e : fs::directory_iterator(kitLib()))
            if (!e.is_directory() && e.path().extension() == ".so" && e.path().filename() != "vxa2260lcm.so")
                fs::create_symlink(e.path(), staged() / e.path().filename());
        ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    }
    void TearDown() override
    {
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
        empty();
    }
    static void empty()
    {
        for (const fs::directory_entry& e : fs::directory_iterator(staged())) fs::remove(e.path());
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
    fs::create_symlink(kitLib() / "vxa2260lcm.so", staged() / "vxa2260lcm.so");
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    EXPECT_EQ(ZTK_LCM_WriteString(text), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(0).substr(0, 5), "later");
}

}  // namespace
