// The plug-ins reached through the whole stack: the API library, the board
// library and the plug-in over the simulated driver, as an application
// sees them; the two sensor-text calls through the API's direct path.

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <string>

#include "iolib.h"
#include "plugin.hpp"
#include "ztkinc.h"

using plugintest::callLog;

namespace {

class ApiPath : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ZTK_DLL_Init(), 0); }
    void TearDown() override { ZTK_DLL_DeInit(); }

    ztksim::Board board = ztksim::SimBoard().build();
};

TEST_F(ApiPath, HardwareMonitorReadingsArriveConverted)
{
    board.setSensor(HWMID_TEMP_CPU1, "45250");
    board.setSensor(HWMID_RPM_Fan3B, "70000");
    board.setSensor(HWMID_PSU2_VOLTIN, "12180");
    board.clearCalls();

    float degrees = 0;
    ASSERT_EQ(ZTK_HWM_GetCpuTemp(1, &degrees), 0);
    EXPECT_FLOAT_EQ(degrees, 45.25f);
    unsigned short rpm = 0;
    ASSERT_EQ(ZTK_HWM_GetFanSpeedEx(3, &rpm, 2), 0);
    EXPECT_EQ(rpm, 4464);
    unsigned short volts = 0;
    ASSERT_EQ(ZTK_HWM_GetPowerSupply(2, &volts), 0);
    EXPECT_EQ(volts, 12);
    EXPECT_EQ(callLog(board), "_ztkio_hwm_sensor(0); _ztkio_hwm_sensor(29); _ztkio_hwm_sensor(54)");

    // The sequence is the plug-in's to judge; the driver is not asked.
    board.clearCalls();
    EXPECT_EQ(ZTK_HWM_GetFanSpeedEx(3, &rpm, 0), ZTK_ERR_PARAM);
    EXPECT_EQ(callLog(board), "");
}

// Report and name bypass the board's capability row: every ID the plug-in
// accepts is readable, sensors the row lacks (DDR channels, PSU 2) too.
TEST_F(ApiPath, SensorTextsReachThePluginDirectly)
{
    board.setSensor(HWMID_PSU2_TEMP2, "41500");
    board.setSensor(HWMID_VOLT_DDRCH8, "1210");
    char text[32] = {};
    ASSERT_EQ(ZTK_HWM_GetSensorReport(HWMID_PSU2_TEMP2, text), 0);
    EXPECT_STREQ(text, "41500");
    ASSERT_EQ(ZTK_HWM_GetSensorReport(HWMID_VOLT_DDRCH8, text), 0);
    EXPECT_STREQ(text, "1210");
    ASSERT_EQ(ZTK_HWM_GetSensorName(HWMID_TEMP_CPU1, text), 0);
    EXPECT_EQ(text, board.sensorName(HWMID_TEMP_CPU1));

    board.clearCalls();
    EXPECT_EQ(ZTK_HWM_GetSensorReport(HWMID_TOTAL, text), ZTK_ERR_PARAM);
    EXPECT_EQ(ZTK_HWM_GetSensorName(-1, text), ZTK_ERR_PARAM);
    EXPECT_EQ(callLog(board), "");
}

TEST_F(ApiPath, WatchdogLedResetButtonAndGpioReachTheHardware)
{
    WDT_INFO info{};
    ASSERT_EQ(ZTK_WDT_QueryInfo(&info), 0);
    EXPECT_EQ(info.uwCountMax, 600);
    ASSERT_EQ(ZTK_WDT_Config(30, 1), 0);
    ASSERT_EQ(ZTK_WDT_Start(), 0);
    EXPECT_EQ(board.watchdog().count, 30);
    EXPECT_TRUE(board.watchdog().running);
    ASSERT_EQ(ZTK_WDT_Stop(), 0);

    board.setLed(0x102);
    unsigned char ubMode = 0;
    ASSERT_EQ(ZTK_SLED_GetSystemLED(&ubMode), 0);
    EXPECT_EQ(ubMode, 2);
    ASSERT_EQ(ZTK_SLED_SetSystemLED(1), 0);
    EXPECT_EQ(board.led(), 1);

    board.pressResetButton(5);
    unsigned char ubPressed = 0;
    ASSERT_EQ(ZTK_SWR_GetStatus(&ubPressed), 0);
    EXPECT_EQ(ubPressed, 1);

    board.setGpi(0x9);
    unsigned int udwInputs = 0;
    ASSERT_EQ(ZTK_GPIO_GpiRead(0, &udwInputs), 0);
    EXPECT_EQ(udwInputs, 0x9u);
    ASSERT_EQ(ZTK_GPIO_GpoWrite(0, 0x5), 0);
    ASSERT_EQ(ZTK_GPIO_GpoPinWrite(0, 2, 1), 0);
    EXPECT_EQ(board.gpo(), 0x7u);
    unsigned char ubLevel = 0;
    ASSERT_EQ(ZTK_GPIO_GpoPinRead(0, 3, &ubLevel), 0);
    EXPECT_EQ(ubLevel, 1);

    // Failures of the driver come back as "Function Failure" through every
    // level.
    board.failDriver("_ztkio_wdt_start", -4);
    EXPECT_EQ(ZTK_WDT_Start(), ZTK_ERR_FAILURE);
    board.failDriver("_ztkio_write_gpo", -2);
    EXPECT_EQ(ZTK_GPIO_GpoPinWrite(0, 4, 1), ZTK_ERR_FAILURE);
    EXPECT_EQ(board.gpo(), 0x7u);
    // The record is in the board's own /run/ztk.
    EXPECT_TRUE(std::filesystem::is_regular_file(board.runFolder() + "/ztk/vxa2260gpo.map"));
}

}  // namespace
