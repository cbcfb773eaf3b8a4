// absent_plugins_test.cpp - the EEPROM and power-supply families on an
// installation without "vxa2260eep.so" and "vxa2260psu.so": every call
// answers -5 and writes nothing, and each call tries the open again, so a
// plug-in installed while the application runs serves its next call (the
// power-supply poller's next poll included).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/events.hpp"
#include "common/process.hpp"
#include "common/staged.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

// Each test gets its own simulated board and a staged kit that lacks both plug-ins, makes its
// calls through the public ZTK_* functions, then installs a plug-in in mid-run and calls again
// without a second ZTK_DLL_Init. Results are checked against what the board itself holds or was
// told to report. The kit has to be staged before the library is initialised, and is emptied only
// after ZTK_DLL_DeInit.
class AbsentPlugins : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();
    const char* const kPlugins[2] = {"vxa2260eep.so", "vxa2260psu.so"};
    // Members are initialised in declaration order and this one reads kPlugins, so it must stay
    // below it.
    ztktest::StagedKit kit{{kPlugins[0], kPlugins[1]}};

    // The staging folder holds the kit's libraries but the two plug-ins.
    void SetUp() override
    {
        kit.stage();
        // A fatal failure here skips the test body, but gtest still runs TearDown.
        ASSERT_EQ(0, ZTK_DLL_Init());
    }
    void TearDown() override
    {
        ZTK_DLL_DeInit();
        kit.empty();
    }
    void install(const char* plugin) { kit.install(plugin); }
};

TEST_F(AbsentPlugins, EveryCallAnswersNotSupportedUntilThePluginIsInstalled)
{
    unsigned char block[4];
    // A non-zero fill lets a stray write of zeros show up as well.
    std::memset(block, 0x5A, sizeof block);
    unsigned short uw = 0x5A5A;
    unsigned int udw = 0x5A5A5A5A;
    PSU_INFO info;
    PSU_SENSORS sensors;
    PSU_WATTS watts;
    std::memset(&info, 0x5A, sizeof info);
    std::memset(&sensors, 0x5A, sizeof sensors);
    std::memset(&watts, 0x5A, sizeof watts);
    info.ubPsuNo = sensors.ubPsuNo = watts.ubPsuNo = 1;
    watts.ubInOut = 0;
    // The copies are taken after the input fields are set, so the later memcmp sees only what the
    // calls changed.
    const PSU_INFO info0 = info;
    const PSU_SENSORS sensors0 = sensors;
    const PSU_WATTS watts0 = watts;

    // The lambdas capture by reference and share these buffers, so a write by one of them stays
    // visible to the checks after the loop.
    const std::vector<std::function<int()>> calls = {
        [&] { return ZTK_EEP_QueryDevices(&uw); },
        [&] { return ZTK_EEP_WriteByte(0, 0, 1); },
        [&] { return ZTK_EEP_WriteWord(0, 0, 1); },
        [&] { return ZTK_EEP_WriteDWord(0, 0, 1); },
        [&] { return ZTK_EEP_WriteBlock(0, 0, 4, block); },
        [&] { return ZTK_EEP_ReadByte(0, 0, block); },
        [&] { return ZTK_EEP_ReadWord(0, 0, &uw); },
        [&] { return ZTK_EEP_ReadDWord(0, 0, &udw); },
        [&] { return ZTK_EEP_ReadBlock(0, 0, 4, block); },
        [&] { return ZTK_EEP_Erase(0); },
        [&] { return ZTK_PSU_QueryDevices(&uw); },
        [&] { return ZTK_PSU_DeviceInfo(&info); },
        [&] { return ZTK_PSU_SensorInfo(&sensors); },
        [&] { return ZTK_PSU_WattsInfo(&watts); },
        [&] { return ZTK_PSU_Status(1, &uw); },
    };
    // The second round shows that a failed open does not change the next answer. The index names
    // the culprit: "call 9" is ZTK_EEP_Erase.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(-5, calls[i]()) << "call " << i;
    for (unsigned char b : block) EXPECT_EQ(0x5A, b);
    EXPECT_EQ(0x5A5A, uw);
    EXPECT_EQ(0x5A5A5A5Au, udw);
    EXPECT_EQ(0, std::memcmp(&info, &info0, sizeof info));
    EXPECT_EQ(0, std::memcmp(&sensors, &sensors0, sizeof sensors));
    EXPECT_EQ(0, std::memcmp(&watts, &watts0, sizeof watts));
    // The counters are not cleared after SetUp, so ZTK_DLL_Init must leave them at zero too.
    EXPECT_EQ(0u, board.transferCount());
    EXPECT_EQ(0u, board.callCount());

    for (const char* p : kPlugins) install(p);
    unsigned char ub = 0;
    EXPECT_EQ(0, ZTK_EEP_ReadByte(0, 16, &ub));
    EXPECT_EQ(board.eeprom(0, 16), ub);
    // 0x2004 differs from the 0x5A5A still in uw, so the check below proves that the call stored
    // it.
    board.setPsuStatus(1, 0x2004);
    EXPECT_EQ(0, ZTK_PSU_Status(1, &uw));
    EXPECT_EQ(0x2004, uw);
}

TEST_F(AbsentPlugins, ThePowerSupplyPollerFindsAPluginInstalledWhileItRuns)
{
    board.setPsuFault(1, "input");
    // Clear before registering, or an event recorded earlier could satisfy waitFor.
    events::Psu::clear();
    ASSERT_EQ(0, ZTK_PSU_IntrCallback(events::Psu::callback, 10));
    // Without the plug-in every read fails and contributes nothing.
    EXPECT_FALSE(events::Psu::waitFor(1, std::chrono::milliseconds(150)));
    install("vxa2260psu.so");
    // Fatal on a time-out, because all()[0] below needs at least one event.
    ASSERT_TRUE(events::Psu::waitFor(1, std::chrono::seconds(10)));
    const INTRUSION_MSG first = events::Psu::all()[0].msg;
    EXPECT_EQ(0x001u, first.udwOccurItem);
    EXPECT_EQ(0x001u, first.udwStatus);
    EXPECT_EQ(0, ZTK_PSU_IntrCallback(nullptr, 10));
}

}  // namespace
