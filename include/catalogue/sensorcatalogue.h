// sensorcatalogue.h - the board's hardware-monitor sensors, one row each.
//
// Data only: it names nothing of the kit's inside but the hardware-monitor
// table's reading rows, so the board library, the hardware-monitor plug-in
// and the field tools (which see the kit only through its public header)
// all read the same rows.  A row gives:
//
//   key       stable name in metrics, JSON and the SNMP agent, e.g. "cpu1"
//   label     what people read, e.g. "CPU 1"
//   quantity  temperature, voltage or fan speed
//   reader    the API call that reads it (readings.inc), with `number` as its
//             sensor number (0 for the rails, whose calls take none)
//   bit       bit of the hardware-monitor capability mask (ZTK_HWM_DevInfo)
//             that says the board has it; kUnannounced for a sensor the
//             driver has but no bit announces
//   driverId  the driver's sensor ID (0..61) that is read; a fan's A rotor
//   scale     the driver's integer per unit of the API's value
//             (kMilli, kWhole)
//   unit      the unit of the API's value, as people write it
//
// The API's value is the driver's integer divided by `scale`, in the type
// of the reader's API call: a float, or for a 16-bit call the whole part,
// truncated toward zero, in 16 bits.
//
// Rows are in the capability mask's bit order within each quantity; the
// tools list sensors in this order.
#pragma once

namespace ztksensors {

enum class Quantity { Temperature, Voltage, Fan };

// The readers, one per reading row of the hardware-monitor table, in its
// order (readings.inc).
enum class Reader {
#define ZTK_READER(reader, call) reader,
#include "readings.inc"
#undef ZTK_READER
};

constexpr int kReaderCount = 0
#define ZTK_READER(reader, call) +1
#include "readings.inc"
#undef ZTK_READER
    ;

// Scales: the driver gives temperatures in thousandths of a degree and
// voltages in millivolts, fan speeds in whole rpm.
constexpr int kMilli = 1000;
constexpr int kWhole = 1;

struct Sensor {
    const char* key;
    const char* label;
    Quantity quantity;
    Reader reader;
    unsigned char number;
    int bit;
    int driverId;
    int scale;
    const char* unit;
};

constexpr int kUnannounced = -1;

using Q = Quantity;
using R = Reader;

// clang-format off
inline constexpr Sensor kSensors[] = {
    // key           label            quantity        reader                 no. bit  driverId scale   unit
    {"cpu1",         "CPU 1",         Q::Temperature, R::CpuTemp,            1,  0,   0,  kMilli, "°C"},
    {"cpu2",         "CPU 2",         Q::Temperature, R::CpuTemp,            2,  1,   1,  kMilli, "°C"},
    {"sys1",         "System 1",      Q::Temperature, R::SysTemp,            1,  2,   2,  kMilli, "°C"},
    {"sys2",         "System 2",      Q::Temperature, R::SysTemp,            2,  3,   3,  kMilli, "°C"},
    {"vcore1",       "CPU 1 core",    Q::Voltage,     R::Vcore,              1,  12,  4,  kMilli, "V"},
    {"vcore2",       "CPU 2 core",    Q::Voltage,     R::Vcore,              2,  13,  5,  kMilli, "V"},
    {"12v",          "+12V",          Q::Voltage,     R::Rail12V,            0,  14,  6,  kMilli, "V"},
    {"5v",           "+5V",           Q::Voltage,     R::Rail5V,             0,  15,  7,  kMilli, "V"},
    {"3v3",          "+3.3V",         Q::Voltage,     R::Rail3V3,            0,  16,  8,  kMilli, "V"},
    {"5vsb",         "+5V standby",   Q::Voltage,     R::Rail5Vsb,           0,  17,  9,  kMilli, "V"},
    {"3v3sb",        "+3.3V standby", Q::Voltage,     R::Rail3V3sb,          0,  18,  10, kMilli, "V"},
    {"vbat",         "Battery",       Q::Voltage,     R::Vbat,               0,  19,  11, kMilli, "V"},
    // The driver reads the supplies' input in millivolts; their call gives
    // whole volts.
    {"psu1_input",   "PSU 1 input",   Q::Voltage,     R::PowerSupplyInput,   1,  20,  45, kMilli, "V"},
    {"psu2_input",   "PSU 2 input",   Q::Voltage,     R::PowerSupplyInput,   2,  21,  54, kMilli, "V"},
    {"cpu_fan1",     "CPU fan 1",     Q::Fan,         R::CpuFan,             1,  4,   20, kWhole, "rpm"},
    {"cpu_fan2",     "CPU fan 2",     Q::Fan,         R::CpuFan,             2,  5,   21, kWhole, "rpm"},
    {"sys_fan1",     "System fan 1",  Q::Fan,         R::SysFan,             1,  6,   22, kWhole, "rpm"},
    {"sys_fan2",     "System fan 2",  Q::Fan,         R::SysFan,             2,  7,   23, kWhole, "rpm"},
    {"fan1",         "Fan 1",         Q::Fan,         R::Fan,                1,  8,   24, kWhole, "rpm"},
    {"fan2",         "Fan 2",         Q::Fan,         R::Fan,                2,  9,   26, kWhole, "rpm"},
    {"fan3",         "Fan 3",         Q::Fan,         R::Fan,                3,  10,  28, kWhole, "rpm"},
    {"fan4",         "Fan 4",         Q::Fan,         R::Fan,                4,  11,  30, kWhole, "rpm"},
    {"fan5",         "Fan 5",         Q::Fan,         R::Fan,                5,  22,  32, kWhole, "rpm"},
    {"fan6",         "Fan 6",         Q::Fan,         R::Fan,                6,  23,  34, kWhole, "rpm"},
    {"fan7",         "Fan 7",         Q::Fan,         R::Fan,                7,  24,  36, kWhole, "rpm"},
    {"fan8",         "Fan 8",         Q::Fan,         R::Fan,                8,  25,  38, kWhole, "rpm"},
    // The driver reads ten fan headers; the capability mask has room for
    // eight, so the board library never forwards these two.
    {"fan9",         "Fan 9",         Q::Fan,         R::Fan,                9,  kUnannounced, 40, kWhole, "rpm"},
    {"fan10",        "Fan 10",        Q::Fan,         R::Fan,                10, kUnannounced, 42, kWhole, "rpm"},
};
// clang-format on

constexpr bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// A copied row would give two sensors one key, one capability bit or one
// driver ID, or one reader's number twice.
constexpr bool rowsDistinct()
{
    for (const Sensor& a : kSensors) {
        for (const Sensor& b : kSensors) {
            if (&a == &b) continue;
            if (sameText(a.key, b.key) || a.driverId == b.driverId) return false;
            if (a.reader == b.reader && a.number == b.number) return false;
            if (a.bit != kUnannounced && a.bit == b.bit) return false;
        }
    }
    return true;
}
static_assert(rowsDistinct(), "two catalogue rows name the same sensor");

// The highest sensor number of any reader.
constexpr unsigned kMaxNumber = [] {
    unsigned highest = 0;
    for (const Sensor& s : kSensors) highest = s.number > highest ? s.number : highest;
    return highest;
}();

// The rows by reader and number, made once by the compiler, so that a
// lookup on the call path is one index and not a search.
struct SensorIndex {
    const Sensor* row[kReaderCount][kMaxNumber + 1];
};
inline constexpr SensorIndex kIndex = [] {
    SensorIndex index{};
    for (const Sensor& s : kSensors) index.row[static_cast<int>(s.reader)][s.number] = &s;
    return index;
}();

// The row that `reader` reads as sensor `number`, or nullptr when it has none.
constexpr const Sensor* find(Reader reader, unsigned number)
{
    return number <= kMaxNumber ? kIndex.row[static_cast<int>(reader)][number] : nullptr;
}

}  // namespace ztksensors
