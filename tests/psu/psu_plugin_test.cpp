// psu_plugin_test.cpp - the power-supply plug-in over the simulated
// hardware monitor: which sensors each record reads, how their texts become
// the records' units, and what the caller gets when an argument or the
// driver is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_entries.h"
#include "plugins/plugin.hpp"
#include "ztkinc.h"

namespace {

using plugintest::callLog;

// Every test gets a fresh board and a freshly loaded plug-in. The members are initialised in the
// order they stand: the board exists before the plug-in is loaded, and the plug-in before its
// entries are looked up in it, so keep this order.
class PsuPlugin : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();
    plugintest::Plugin so{"vxa2260psu.so"};
// Declares a member with the type of the entry's prototype and fills it by exported name:
// PSU_ENTRY(Status) looks up "_brdZTK_PSU_Status".
#define PSU_ENTRY(op) \
    decltype(&::_brdZTK_PSU_##op) op = so.fn<decltype(&::_brdZTK_PSU_##op)>("_brdZTK_PSU_" #op);
    PSU_ENTRY(QueryDevices)
    PSU_ENTRY(DeviceInfo)
    PSU_ENTRY(SensorInfo)
    PSU_ENTRY(WattsInfo)
    PSU_ENTRY(Status)
#undef PSU_ENTRY

    void SetUp() override
    {
        // What was logged while the board and the plug-in were set up must not count as a driver
        // call of the test.
        board.clearCalls();
    }

    // The log text expected for these sensors in this order: {44, 53} gives
    // "_ztkio_hwm_sensor(44); _ztkio_hwm_sensor(53)". Compared for equality with the call log, it
    // also rules out further calls.
    static std::string reads(std::vector<int> ids)
    {
        std::string s;
        for (int id : ids) s += (s.empty() ? "" : "; ") + ("_ztkio_hwm_sensor(" + std::to_string(id) + ")");
        return s;
    }
};

// The 0x5A pattern makes a field the plug-in did not write recognisable. It fills the other
// arguments too, so ubInOut must be set before a watts call.
template <typename Record>
Record filled(unsigned char ubPsuNo)
{
    Record r;
    std::memset(&r, 0x5A, sizeof r);
    r.ubPsuNo = ubPsuNo;
    return r;
}

// Compares bytes, so a change in a field the test does not name is found as well.
template <typename Record>
bool same(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct WattsRow {
    unsigned char psu, inOut;
    std::vector<std::pair<int, const char*>> texts;  // sensor ID, driver text
    float volts, amperes, watts;
    std::vector<int> reads;
};

TEST_F(PsuPlugin, WattsAreTheInputAsMeasuredOrTheOutputVoltsTimesAmperes)
{
    // Volts and amperes arrive in thousandths, input watts whole. In the first row 230 V times
    // 0.52 A would be 119.6, so 118 proves that the sensor was read. The output rows have no watts
    // sensor: 12.05 times 8.25 is calculated. Supply 2's IDs are supply 1's plus 9.
    const std::vector<WattsRow> rows = {
        {1, 0, {{45, "230000"}, {47, "520"}, {49, "118"}}, 230.0f, 0.52f, 118.0f, {45, 47, 49}},
        {1, 1, {{46, "12050"}, {48, "8250"}}, 12.05f, 8.25f, 12.05f * 8.25f, {46, 48}},
        {2, 0, {{54, "115500"}, {56, "1040"}, {58, "120"}}, 115.5f, 1.04f, 120.0f, {54, 56, 58}},
        {2, 1, {{55, "-250"}, {57, "3000"}}, -0.25f, 3.0f, -0.75f, {55, 57}},
    };
    for (const WattsRow& r : rows) {
        for (const auto& [id, text] : r.texts) board.setSensor(id, text);
        board.clearCalls();
        PSU_WATTS w = filled<PSU_WATTS>(r.psu);
        w.ubInOut = r.inOut;
        ASSERT_EQ(0, WattsInfo(&w)) << int(r.psu) << "/" << int(r.inOut);
        EXPECT_EQ(r.psu, w.ubPsuNo);
        EXPECT_EQ(r.inOut, w.ubInOut);
        EXPECT_FLOAT_EQ(r.volts, w.fVolts);
        EXPECT_FLOAT_EQ(r.amperes, w.fAmperes);
        EXPECT_FLOAT_EQ(r.watts, w.fWatts);
        EXPECT_EQ(reads(r.reads), callLog(board));
    }
}

TEST_F(PsuPlugin, SensorsAreDegreesAndRpmOfTheSupplyAsked)
{
    board.setSensor(51, "-5500");
    // 70000 - 65536 = 4464.
    board.setSensor(50, "70000");  // beyond 16 bits: the low 16 bits, as the fan readers keep them
    PSU_SENSORS s = filled<PSU_SENSORS>(1);
    ASSERT_EQ(0, SensorInfo(&s));
    EXPECT_FLOAT_EQ(-5.5f, s.fTemp_1);
    EXPECT_FLOAT_EQ(38.5f, s.fTemp_2);
    EXPECT_EQ(4464, s.uwFanRpm);
    // Both temperatures are read before the fan, so the order is not that of the IDs.
    EXPECT_EQ(reads({51, 52, 50}), callLog(board));

    board.clearCalls();
    s = filled<PSU_SENSORS>(2);
    ASSERT_EQ(0, SensorInfo(&s));
    EXPECT_FLOAT_EQ(33.5f, s.fTemp_1);
    EXPECT_FLOAT_EQ(37.75f, s.fTemp_2);
    EXPECT_EQ(5360, s.uwFanRpm);
    EXPECT_EQ(reads({60, 61, 59}), callLog(board));
}

TEST_F(PsuPlugin, StatusIsTheStatusWordAndQueryListsTheReadableSupplies)
{
    // 8196 is 0x2004. Supply 2 then has to overwrite that value with its own 0 in the same
    // variable.
    board.setSensor(44, "8196");
    unsigned short uw = 0;
    EXPECT_EQ(0, Status(1, &uw));
    EXPECT_EQ(0x2004, uw);
    EXPECT_EQ(0, Status(2, &uw));
    EXPECT_EQ(0, uw);
    EXPECT_EQ(reads({44, 53}), callLog(board));

    unsigned short mask = 0;
    EXPECT_EQ(0, QueryDevices(&mask));
    EXPECT_EQ(0x3, mask);
    board.setPsuPresent(1, false);
    EXPECT_EQ(0, QueryDevices(&mask));
    EXPECT_EQ(0x2, mask);
    board.setPsusPresent(false);
    // Starting from all ones shows that the call itself writes the 0; having no supplies is a
    // success.
    mask = 0xFFFF;
    EXPECT_EQ(0, QueryDevices(&mask));
    EXPECT_EQ(0x0, mask);
}

TEST_F(PsuPlugin, NumbersOutsideTheSuppliesAreRefusedWithoutADriverCall)
{
    unsigned short uw = 0x5A5A;
    // 0 and 3 lie just outside the supplies 1 and 2; 255 is the largest number the argument can
    // hold.
    for (unsigned char n : {0, 3, 255}) {
        EXPECT_EQ(-4, Status(n, &uw)) << int(n);
        PSU_SENSORS s = filled<PSU_SENSORS>(n);
        const PSU_SENSORS s0 = s;
        EXPECT_EQ(-4, SensorInfo(&s));
        EXPECT_TRUE(same(s0, s));
        PSU_WATTS w = filled<PSU_WATTS>(n);
        // A valid direction, so that only the supply number can be the reason for the refusal.
        w.ubInOut = 0;
        EXPECT_EQ(-4, WattsInfo(&w));
        PSU_INFO i = filled<PSU_INFO>(n);
        EXPECT_EQ(-4, DeviceInfo(&i));
    }
    PSU_WATTS w = filled<PSU_WATTS>(1);
    w.ubInOut = 2;
    const PSU_WATTS w0 = w;
    EXPECT_EQ(-4, WattsInfo(&w));
    EXPECT_TRUE(same(w0, w));
    EXPECT_EQ(0x5A5A, uw);
    EXPECT_EQ("", callLog(board));
}

TEST_F(PsuPlugin, AFailingReadIsTheDriversValueAndLeavesTheRecordAlone)
{
    // The second of three reads fails: nothing of the record is written.
    board.setSensorPresent(61, false);
    PSU_SENSORS s = filled<PSU_SENSORS>(2);
    const PSU_SENSORS s0 = s;
    EXPECT_EQ(-1, SensorInfo(&s));  // the simulated driver's value for an absent sensor
    EXPECT_TRUE(same(s0, s));

    // -42 differs from the plug-in's own -4 and -5, so it can only have been passed through from
    // the driver.
    board.failDriver("_ztkio_hwm_sensor", -42);
    PSU_WATTS w = filled<PSU_WATTS>(1);
    w.ubInOut = 1;
    const PSU_WATTS w0 = w;
    EXPECT_EQ(-42, WattsInfo(&w));
    EXPECT_TRUE(same(w0, w));
    unsigned short uw = 0x5A5A;
    EXPECT_EQ(-42, Status(1, &uw));
    EXPECT_EQ(0x5A5A, uw);
}

// The driver has no sensor for the identification texts.
TEST_F(PsuPlugin, DeviceInfoIsNotSupportedAndLeavesTheRecordAlone)
{
    // Valid numbers get -5, while a number outside the supplies gets -4 from the same entry.
    for (unsigned char n : {1, 2}) {
        PSU_INFO i = filled<PSU_INFO>(n);
        const PSU_INFO i0 = i;
        EXPECT_EQ(-5, DeviceInfo(&i));
        EXPECT_TRUE(same(i0, i));
    }
    EXPECT_EQ("", callLog(board));
}

}  // namespace
