// boardtables.cpp - the sensor table and its readers, LED mode names and
// result texts.
#include "boardtables.hpp"

#include <cstdio>
#include <cstdlib>

#include "ztkinc.h"

namespace ztktools {

namespace {

// The catalogue's keys are the label values of
// ztk_temperature_celsius{sensor}, ... and the "sensor" field of
// `ztk sensors --json`: they stay stable.  Only the sensors a capability
// bit can announce are the tools'.
const std::vector<SensorDef> kSensors = [] {
    std::vector<SensorDef> announced;
    for (const SensorDef& s : ztksensors::kSensors) {
        if (s.bit != ztksensors::kUnannounced) announced.push_back(s);
    }
    return announced;
}();

// A float reading as the decimal number it was meant to be, a 16-bit one
// as it is.
double readingOf(float value)
{
    return decimalOf(value);
}
double readingOf(unsigned short value)
{
    return value;
}

// Each reader's call, its value given as the tools' double.
template <auto Call>
struct ReadAsDouble {
    static int read(unsigned char number, double* value)
    {
        ReaderValue<Call> raw{};
        const int rc = callReader(Call, number, &raw);
        if (rc == ZTK_OK) *value = readingOf(raw);
        return rc;
    }
    static constexpr auto entry = &read;
};
constexpr auto kRead = readerTable<ReadAsDouble>();

// Whether a reader's call gives whole units (16 bits) rather than a float.
template <auto Call>
struct GivesWholeUnits {
    static constexpr bool entry = std::is_integral_v<ReaderValue<Call>>;
};
constexpr auto kWholeUnits = readerTable<GivesWholeUnits>();

}  // namespace

const std::vector<SensorDef>& sensorTable()
{
    return kSensors;
}

// The result follows table order, not bit order, and its pointers refer to the constant table, so
// they stay valid and must not be freed. Mask 0x11 gives cpu1 (bit 0) and then cpu_fan1 (bit 4);
// mask bits that no entry uses are ignored.
std::vector<const SensorDef*> presentSensors(unsigned mask)
{
    std::vector<const SensorDef*> present;
    for (const SensorDef& s : kSensors) {
        if (mask & (1u << s.bit)) present.push_back(&s);
    }
    return present;
}

int readSensor(const SensorDef& s, double* value)
{
    return kRead[static_cast<int>(s.reader)](s.number, value);
}

int decimalPlaces(const SensorDef& s)
{
    int places = 0;
    if (!kWholeUnits[static_cast<int>(s.reader)]) {
        for (int scale = s.scale; scale > 1; scale /= 10) ++places;
    }
    return places;
}

double decimalOf(float value)
{
    // Nine significant digits hold every float exactly; the shortest of the
    // texts that read back as the same float is the number meant.
    char text[32];
    // %g drops trailing zeros, so starting at six digits still turns 0.1f into "0.1". 16777216
    // fails to read back at six and seven digits and stops at eight. A NaN never equals itself, so
    // it runs through all four passes and is still returned as NaN.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

const char* ledModeName(unsigned mode)
{
    static const char* const kNames[] = {"off", "green", "red"};
    // Null marks a mode without a name, so callers must check before using the result as text.
    return mode < 3 ? kNames[mode] : nullptr;
}

int ledModeOf(const std::string& name)
{
    // The bound must stay within the named modes, because comparing a std::string with a null
    // pointer is undefined.
    for (unsigned m = 0; m < 3; ++m) {
        if (name == ledModeName(m)) return static_cast<int>(m);
    }
    // "amber" is a second name for mode 2, which ledModeName still reports as "red". Matching is
    // exact and case-sensitive; anything else gives -1.
    return name == "amber" ? 2 : -1;
}

std::string resultText(int code)
{
    const char* message = ZTK_ResultMessage(code);
    // An empty message, not a null pointer, selects the fallback text.
    return *message ? message : "unknown result";
}

int psuSensorId(unsigned psu, PsuReading reading)
{
    // A supply's nine readings follow one another from its status; the
    // catalogue gives where its input voltage is.
    const SensorDef* input = ztksensors::find(Reader::PowerSupplyInput, psu);
    if (input == nullptr) return -1;
    return input->driverId + static_cast<int>(reading) - static_cast<int>(PsuReading::InputVoltage);
}

}  // namespace ztktools
