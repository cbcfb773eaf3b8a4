// Hardware-monitor plug-in over the simulated driver: which sensor each
// entry point reads, how the driver text becomes the API's units, and what
// reaches the caller when an argument or the driver is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iolib.h"
#include "plugin.hpp"
#include "ztkinc.h"

using plugintest::callLog;
using plugintest::Plugin;

namespace {

using FloatOnly = int (*)(float*);
using FloatByNo = int (*)(unsigned char, float*);
using RpmByNo = int (*)(unsigned char, unsigned short*);
using RpmBySeq = int (*)(unsigned char, unsigned short*, unsigned char);
using Status = int (*)(unsigned char*);
using NoArgs = int (*)();
using Text = int (*)(int, char*);

constexpr int kNone = -1;  // the entry point takes no such argument

// A float reader: entry point, its number argument (kNone: none).
struct FloatCall {
    const char* entry;
    int number;
};

// A 16-bit reader: entry point, its number and, for GetFanSpeedEx, the
// sequence (kNone otherwise).
struct RpmCall {
    const char* entry;
    int number;
    int seq;
};

class HwmPlugin : public ::testing::Test {
  protected:
    int read(const FloatCall& c, float* out) const
    {
        if (c.number == kNone) return hwm.fn<FloatOnly>(c.entry)(out);
        return hwm.fn<FloatByNo>(c.entry)(static_cast<unsigned char>(c.number), out);
    }
    int read(const RpmCall& c, unsigned short* out) const
    {
        if (c.seq != kNone)
            return hwm.fn<RpmBySeq>(c.entry)(static_cast<unsigned char>(c.number), out,
                                             static_cast<unsigned char>(c.seq));
        return hwm.fn<RpmByNo>(c.entry)(static_cast<unsigned char>(c.number), out);
    }
    static std::string sensorRead(int id) { return "_ztkio_hwm_sensor(" + std::to_string(id) + ")"; }

    ztksim::Board board = ztksim::SimBoard().build();
    Plugin hwm{"vxa2260hwm.so"};
};

// Every float entry point reads its own sensor and divides by 1000.
TEST_F(HwmPlugin, FloatReadersReadTheirSensorInThousandths)
{
    const struct {
        FloatCall call;
        int id;
    } cases[] = {
        {{"_brdZTK_HWM_GetCpuTemp", 1}, HWMID_TEMP_CPU1},
        {{"_brdZTK_HWM_GetCpuTemp", 2}, HWMID_TEMP_CPU2},
        {{"_brdZTK_HWM_GetSysTemp", 1}, HWMID_TEMP_SYS1},
        {{"_brdZTK_HWM_GetSysTemp", 2}, HWMID_TEMP_SYS2},
        {{"_brdZTK_HWM_GetVcore", 1}, HWMID_VCORE_CPU1},
        {{"_brdZTK_HWM_GetVcore", 2}, HWMID_VCORE_CPU2},
        {{"_brdZTK_HWM_Get12V", kNone}, HWMID_VOLT_P12V},
        {{"_brdZTK_HWM_Get5V", kNone}, HWMID_VOLT_P5V},
        {{"_brdZTK_HWM_Get3V3", kNone}, HWMID_VOLT_P3V3},
        {{"_brdZTK_HWM_Get5Vsb", kNone}, HWMID_VOLT_P5VSB},
        {{"_brdZTK_HWM_Get3V3sb", kNone}, HWMID_VOLT_P3V3SB},
        {{"_brdZTK_HWM_GetVbat", kNone}, HWMID_VOLT_VBAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call.entry) + " " + std::to_string(c.call.number));
        // A value no other sensor carries, so a wrong ID cannot pass.
        board.setSensor(c.id, std::to_string(10000 + c.id * 250));
        board.clearCalls();
        float value = -999.0f;
        ASSERT_EQ(read(c.call, &value), 0);
        EXPECT_FLOAT_EQ(value, (10000 + c.id * 250) / 1000.0f);
        EXPECT_EQ(callLog(board), sensorRead(c.id));
    }
}

// Fans read revolutions per minute, kept to 16 bits; the power supply reads
// whole volts.
TEST_F(HwmPlugin, SixteenBitReadersReadTheirSensor)
{
    struct Case {
        RpmCall call;
        int id;
    };
    std::vector<Case> cases = {
        {{"_brdZTK_HWM_GetCpuFan", 1, kNone}, HWMID_RPM_FanCpu1},
        {{"_brdZTK_HWM_GetCpuFan", 2, kNone}, HWMID_RPM_FanCpu2},
        {{"_brdZTK_HWM_GetSysFan", 1, kNone}, HWMID_RPM_FanSys1},
        {{"_brdZTK_HWM_GetSysFan", 2, kNone}, HWMID_RPM_FanSys2},
    };
    for (int fan = 1; fan <= 10; ++fan) {
        cases.push_back({{"_brdZTK_HWM_GetFanSpeed", fan, kNone}, 22 + 2 * fan});
        cases.push_back({{"_brdZTK_HWM_GetFanSpeedEx", fan, 1}, 22 + 2 * fan});
        cases.push_back({{"_brdZTK_HWM_GetFanSpeedEx", fan, 2}, 23 + 2 * fan});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call.entry) + " " + std::to_string(c.call.number) + "/" +
                     std::to_string(c.call.seq));
        board.setSensor(c.id, std::to_string(1000 + c.id));
        board.clearCalls();
        unsigned short rpm = 0xBEEF;
        ASSERT_EQ(read(c.call, &rpm), 0);
        EXPECT_EQ(rpm, 1000 + c.id);
        EXPECT_EQ(callLog(board), sensorRead(c.id));
    }
    const struct {
        int psu;
        int id;
    } supplies[] = {{1, HWMID_PSU1_VOLTIN}, {2, HWMID_PSU2_VOLTIN}};
    for (const auto& s : supplies) {
        board.setSensor(s.id, std::to_string(5000 * s.psu + 180));
        board.clearCalls();
        unsigned short volts = 0xBEEF;
        ASSERT_EQ(read(RpmCall{"_brdZTK_HWM_GetPowerSupply", s.psu, kNone}, &volts), 0);
        EXPECT_EQ(volts, 5 * s.psu);
        EXPECT_EQ(callLog(board), sensorRead(s.id));
    }
}

// The driver text is decoded as atoi does: blanks, a sign, digits up to the
// first non-digit, 0 without digits.
TEST_F(HwmPlugin, SensorTextDecodesAsLeadingDecimalInteger)
{
    const struct {
        const char* text;
        float degrees;
    } cases[] = {
        {"45250", 45.25f}, {"-5500", -5.5f}, {"  +1500", 1.5f}, {"38250C", 38.25f},
        {"abc", 0.0f},     {"", 0.0f},       {"0", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        board.setSensor(HWMID_TEMP_CPU1, c.text);
        float value = -999.0f;
        ASSERT_EQ(read(FloatCall{"_brdZTK_HWM_GetCpuTemp", 1}, &value), 0);
        EXPECT_FLOAT_EQ(value, c.degrees);
    }
}

TEST_F(HwmPlugin, SixteenBitConversionsWrapAndTruncateTowardZero)
{
    const struct {
        RpmCall call;
        int id;
        const char* text;
        unsigned short expected;
    } cases[] = {
        {{"_brdZTK_HWM_GetFanSpeed", 1, kNone}, HWMID_RPM_Fan1A, "70000", 4464},  // 70000 mod 65536
        // Beyond a float's 24 bits: a count in whole rpm never passes through one.
        {{"_brdZTK_HWM_GetCpuFan", 1, kNone}, HWMID_RPM_FanCpu1, "16777217", 1},
        {{"_brdZTK_HWM_GetSysFan", 2, kNone}, HWMID_RPM_FanSys2, "none", 0},
        {{"_brdZTK_HWM_GetPowerSupply", 2, kNone}, HWMID_PSU2_VOLTIN, "12180", 12},
        {{"_brdZTK_HWM_GetPowerSupply", 1, kNone}, HWMID_PSU1_VOLTIN, "11999", 11},
        {{"_brdZTK_HWM_GetPowerSupply", 2, kNone}, HWMID_PSU2_VOLTIN, "-700", 0},
        // -1.5 V truncates to -1, not down to -2, and keeps 16 bits.
        {{"_brdZTK_HWM_GetPowerSupply", 1, kNone}, HWMID_PSU1_VOLTIN, "-1500", 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call.entry) + " text " + c.text);
        board.setSensor(c.id, c.text);
        unsigned short value = 0xBEEF;
        ASSERT_EQ(read(c.call, &value), 0);
        EXPECT_EQ(value, c.expected);
    }
}

// An argument outside its set is -4 before the driver is asked, and the
// output stays as it was.
TEST_F(HwmPlugin, ArgumentOutsideItsSetIsRejectedWithoutDriverCall)
{
    const FloatCall floats[] = {
        {"_brdZTK_HWM_GetCpuTemp", 0}, {"_brdZTK_HWM_GetCpuTemp", 3}, {"_brdZTK_HWM_GetSysTemp", 0},
        {"_brdZTK_HWM_GetSysTemp", 3}, {"_brdZTK_HWM_GetVcore", 0},   {"_brdZTK_HWM_GetVcore", 255},
    };
    const RpmCall rpms[] = {
        {"_brdZTK_HWM_GetCpuFan", 0, kNone},      {"_brdZTK_HWM_GetCpuFan", 3, kNone},
        {"_brdZTK_HWM_GetSysFan", 0, kNone},      {"_brdZTK_HWM_GetSysFan", 3, kNone},
        {"_brdZTK_HWM_GetFanSpeed", 0, kNone},    {"_brdZTK_HWM_GetFanSpeed", 11, kNone},
        {"_brdZTK_HWM_GetFanSpeedEx", 11, 1},     {"_brdZTK_HWM_GetFanSpeedEx", 0, 1},
        {"_brdZTK_HWM_GetFanSpeedEx", 3, 0},      {"_brdZTK_HWM_GetFanSpeedEx", 3, 3},
        {"_brdZTK_HWM_GetPowerSupply", 0, kNone}, {"_brdZTK_HWM_GetPowerSupply", 3, kNone},
    };
    board.clearCalls();
    for (const FloatCall& c : floats) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.number));
        float value = -999.0f;
        EXPECT_EQ(read(c, &value), ZTK_ERR_PARAM);
        EXPECT_EQ(value, -999.0f);
    }
    for (const RpmCall& c : rpms) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.number) + "/" + std::to_string(c.seq));
        unsigned short value = 0xBEEF;
        EXPECT_EQ(read(c, &value), ZTK_ERR_PARAM);
        EXPECT_EQ(value, 0xBEEF);
    }
    for (const char* entry : {"_brdZTK_HWM_GetSensorReport", "_brdZTK_HWM_GetSensorName"}) {
        for (int id : {-1, static_cast<int>(HWMID_TOTAL), 1000}) {
            SCOPED_TRACE(std::string(entry) + " " + std::to_string(id));
            char text[32] = "untouched";
            EXPECT_EQ(hwm.fn<Text>(entry)(id, text), ZTK_ERR_PARAM);
            EXPECT_STREQ(text, "untouched");
        }
    }
    EXPECT_EQ(callLog(board), "");
}

// The driver's own failure value is the result, whatever it is, and no
// output is written.
TEST_F(HwmPlugin, DriverFailureValuePassesUnchanged)
{
    for (int failure : {-1, -19, 7}) {
        SCOPED_TRACE("driver result " + std::to_string(failure));
        board.failDriver("_ztkio_hwm_sensor", failure);
        float degrees = -999.0f;
        EXPECT_EQ(read(FloatCall{"_brdZTK_HWM_GetSysTemp", 1}, &degrees), failure);
        EXPECT_EQ(degrees, -999.0f);
        unsigned short rpm = 0xBEEF;
        EXPECT_EQ(read(RpmCall{"_brdZTK_HWM_GetFanSpeedEx", 2, 2}, &rpm), failure);
        EXPECT_EQ(read(RpmCall{"_brdZTK_HWM_GetPowerSupply", 1, kNone}, &rpm), failure);
        EXPECT_EQ(rpm, 0xBEEF);
        char text[32] = "untouched";
        EXPECT_EQ(hwm.fn<Text>("_brdZTK_HWM_GetSensorReport")(HWMID_TEMP_SYS1, text), failure);
        board.failDriver("_ztkio_hwm_name", failure);
        EXPECT_EQ(hwm.fn<Text>("_brdZTK_HWM_GetSensorName")(HWMID_TEMP_SYS1, text), failure);
        board.clearFaults();
    }
    // A sensor the board lacks fails in the driver the same way.
    board.setSensorPresent(HWMID_VOLT_P5VSB, false);
    float volts = -999.0f;
    EXPECT_EQ(read(FloatCall{"_brdZTK_HWM_Get5Vsb", kNone}, &volts), -1);
    EXPECT_EQ(volts, -999.0f);
}

// Report and name hand the driver's texts through for every ID of the
// table, the last one included.
TEST_F(HwmPlugin, SensorReportAndNameReturnTheDriverTexts)
{
    for (int id : {HWMID_TEMP_CPU1, HWMID_VOLT_DDRCH3, HWMID_PSU2_TEMP2}) {
        SCOPED_TRACE("sensor " + std::to_string(id));
        board.setSensor(id, "38125");
        char report[32] = {};
        char name[32] = {};
        ASSERT_EQ(hwm.fn<Text>("_brdZTK_HWM_GetSensorReport")(id, report), 0);
        ASSERT_EQ(hwm.fn<Text>("_brdZTK_HWM_GetSensorName")(id, name), 0);
        EXPECT_STREQ(report, "38125");
        EXPECT_EQ(name, board.sensorName(id));
    }
}

TEST_F(HwmPlugin, CaseOpenStatusFollowsTheLatchAndIgnoresDriverFailure)
{
    const Status status = hwm.fn<Status>("_brdZTK_HWM_CaseOpenStatus");
    const NoArgs clear = hwm.fn<NoArgs>("_brdZTK_HWM_ClearCaseOpenStatus");
    unsigned char ubStatus = 0xAA;
    ASSERT_EQ(status(&ubStatus), 0);
    EXPECT_EQ(ubStatus, 0);

    board.setCaseOpen(true);
    ASSERT_EQ(status(&ubStatus), 0);
    EXPECT_EQ(ubStatus, 1);

    board.setCaseOpen(false);
    board.clearCalls();
    EXPECT_EQ(clear(), 0);
    EXPECT_EQ(callLog(board), "_ztkio_clear_caseopen()");
    EXPECT_FALSE(board.caseLatched());

    // A failed read leaves the status at "no intrusion"; a failed clear is
    // not reported either.
    board.setCaseOpen(true);
    board.failDriver("_ztkio_get_caseopen", -1);
    board.failDriver("_ztkio_clear_caseopen", -1);
    ubStatus = 0xAA;
    EXPECT_EQ(status(&ubStatus), 0);
    EXPECT_EQ(ubStatus, 0);
    EXPECT_EQ(clear(), 0);
}

}  // namespace
