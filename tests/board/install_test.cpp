// Plug-ins that are not installed, and plug-ins installed while the process
// runs.  LD_LIBRARY_PATH names only the install folder, which each case
// empties first and fills with doubles as it goes; the cases share the
// folder and run one at a time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board_access.hpp"

namespace {

namespace fs = std::filesystem;
using boardtest::calls;
using boardtest::lastArgs;
using boardtest::loaded;

// Calls the board library while its plug-ins are absent, then copies doubles into the install
// folder and checks that a later call finds them. Both folders come from the environment, and
// envPath throws when a variable is unset, which fails the case with a message. The fixture clears
// files but not the recorder, so the exact counts and totals hold only if no earlier case in the
// same process recorded calls.
fs::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
    return value;
}

class PluginInstall : public ::testing::Test {
  protected:
    // Emptying before as well as after covers files left by a run that ended early.
    void SetUp() override { empty(); }
    void TearDown() override { empty(); }

    static void empty()
    {
        for (const fs::directory_entry& e : fs::directory_iterator(envPath("ZTK_BOARD_INSTALL")))
            fs::remove(e);
    }
    static void install(const char* file)
    {
        fs::copy_file(envPath("ZTK_BOARD_DOUBLES") / file, envPath("ZTK_BOARD_INSTALL") / file,
                      fs::copy_options::overwrite_existing);
    }
};

TEST_F(PluginInstall, AWatchdogPluginInstalledLaterIsOpenedByTheNextCall)
{
    WDT_INFO info;
    const std::vector<std::function<int()>> watchdog = {
        [&] { return SUB(_subZTK_WDT_QueryInfo)(&info); },
        [] { return SUB(_subZTK_WDT_Config)(30, 1); },
        [] { return SUB(_subZTK_WDT_Start)(); },
        [] { return SUB(_subZTK_WDT_Stop)(); },
        [] { return SUB(_subZTK_WDT_Tick)(); },
    };
    // The second round checks that a failed lookup gives the same answer when repeated.
    for (int round = 0; round < 2; ++round)
        for (const auto& call : watchdog) EXPECT_EQ(call(), -5);
    EXPECT_FALSE(loaded("vxa2260wdt.so"));

    install("vxa2260wdt.so");
    // The recorder is a library of its own, so a result can be programmed before the plug-in is
    // loaded. Only Config gets 3; Start keeps the default 0.
    brdrec_set_result("_brdZTK_WDT_Config", 3);
    EXPECT_EQ(SUB(_subZTK_WDT_Config)(30, 1), 3);
    EXPECT_EQ(lastArgs("_brdZTK_WDT_Config"), (std::vector<long long>{30, 1}));
    EXPECT_EQ(SUB(_subZTK_WDT_Start)(), 0);
    EXPECT_EQ(calls("_brdZTK_WDT_Start"), 1);
}

TEST_F(PluginInstall, FamiliesWithoutTheirPluginAnswerNotSupportedAfterTheirChecks)
{
    unsigned char gpis = 0, gpos = 0;
    // The pin counts are answered without the plug-in.
    EXPECT_EQ(SUB(_subZTK_GPIO_GetInfo)(0, &gpis, &gpos), 0);
    EXPECT_EQ(gpis, 4);
    EXPECT_EQ(gpos, 4);
    // Pin 5 is past the four pins and 2 is not an accepted level, so both get -4 first. Pin 4 with
    // level 1 passes the checks and gets as far as the absent plug-in, hence -5.
    EXPECT_EQ(SUB(_subZTK_GPIO_GpoPinWrite)(0, 5, 1), -4);
    EXPECT_EQ(SUB(_subZTK_GPIO_GpoPinWrite)(0, 4, 2), -4);
    EXPECT_EQ(SUB(_subZTK_GPIO_GpoPinWrite)(0, 4, 1), -5);

    // The marker value shows that a refused read leaves the caller's byte alone.
    unsigned char byte = 0x3C;
    EXPECT_EQ(SUB(_subZTK_EEP_ReadByte)(1, 0, &byte), -5);
    EXPECT_EQ(byte, 0x3C);

    float f = 0;
    unsigned short uw = 0;
    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(1, &f), -5);
    EXPECT_EQ(SUB(_subZTK_LBP_QueryDevices)(&uw), -5);
    EXPECT_EQ(SUB(_subZTK_LCM_DeviceOpen)(), -5);
    EXPECT_EQ(SUB(_subZTK_PSU_Status)(1, &uw), -5);
    EXPECT_EQ(brdrec_total(), 0);
}

TEST_F(PluginInstall, ReleaseLeavesAnLcdPluginAloneThatNoCallCouldOpen)
{
    EXPECT_EQ(SUB(_subZTK_LCM_DeviceOpen)(), -5);
    // The file is available from here on, but release must not load it merely to close a display
    // that was not opened.
    install("vxa2260lcm.so");
    SUB(_subReleaseMutex)();
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceClose"), 0);
    EXPECT_FALSE(loaded("vxa2260lcm.so"));

    // This open succeeds, so the next release has one close to make and the count goes from 0 to
    // 1.
    EXPECT_EQ(SUB(_subZTK_LCM_DeviceOpen)(), 0);
    SUB(_subReleaseMutex)();
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceClose"), 1);
}

}  // namespace
