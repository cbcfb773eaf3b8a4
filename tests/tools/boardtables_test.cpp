// The tools' sensor table: the decimal places each sensor's value carries,
// which the SNMP agent serves as the sensor's precision.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "boardtables.hpp"

namespace {

const ztktools::SensorDef& sensorNamed(const std::string& key)
{
    for (const ztktools::SensorDef& s : ztktools::sensorTable())
        if (key == s.key) return s;
    throw std::invalid_argument("no sensor " + key);
}

// A float call carries the driver's thousandths; a 16-bit call gives whole
// units, even where the driver reads thousandths (a supply's input).
TEST(BoardTables, DecimalPlacesFollowTheScaleAndTheCallsType)
{
    const struct {
        const char* key;
        int places;
    } cases[] = {
        {"cpu1", 3},       {"sys2", 3},       {"vcore1", 3},   {"12v", 3},      {"vbat", 3},
        {"psu1_input", 0}, {"psu2_input", 0}, {"cpu_fan1", 0}, {"sys_fan2", 0}, {"fan8", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ztktools::decimalPlaces(sensorNamed(c.key)), c.places) << c.key;
}

}  // namespace
