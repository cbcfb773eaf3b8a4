// boardtables.hpp - what the field tools know about the board, as data:
// the hardware-monitor sensors behind the capability mask of
// ZTK_HWM_DevInfo (the kit's sensor catalogue) and the API call that reads
// each, the LED modes and the text of a result code; a power supply's are
// in supplies.hpp.  Shared by ztk, ztk-exporter and ztk-snmp-agent, which
// see the board through the public API only.
#pragma once

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "sensorcatalogue.h"
#include "ztkinc.h"

namespace ztktools {

// Slot 0 is the mainboard, slots 1..kLastSlot the expansion cards' slots:
// the numbers of the LAN-bypass controllers and of the EEPROMs.
constexpr unsigned kLastSlot = 8;

// The sensors are the kit's catalogue, a header of data only.
using ztksensors::Quantity;
using ztksensors::Reader;
using SensorDef = ztksensors::Sensor;

// Every sensor the capability mask can announce, in the mask's bit order
// within each quantity.
const std::vector<SensorDef>& sensorTable();

// The sensors whose capability bit is set in `mask`.
std::vector<const SensorDef*> presentSensors(unsigned mask);

// A reader's API call with the sensor number of a catalogue row, whatever
// the call's own parameters: a rail's call takes no number.
template <typename Value>
inline int callReader(int (*call)(unsigned char, Value*) noexcept, unsigned char number, Value* value)
{
    return call(number, value);
}
template <typename Value>
inline int callReader(int (*call)(Value*) noexcept, unsigned char, Value* value)
{
    return call(value);
}

// The type of the value a reader's API call gives: float or unsigned short.
template <typename Call>
struct ReaderValueOf;
template <typename Value>
struct ReaderValueOf<int (*)(unsigned char, Value*) noexcept> {
    using type = Value;
};
template <typename Value>
struct ReaderValueOf<int (*)(Value*) noexcept> {
    using type = Value;
};
template <auto Call>
using ReaderValue = typename ReaderValueOf<decltype(Call)>::type;

// Op<&ZTK_HWM_GetCpuTemp>::entry, ... for each reader, indexed by Reader:
// a table the compiler makes from the hardware-monitor table's reading rows, so that code
// over every reader names no reader.  Each entry is made for its own API
// function, so a call through it is a direct call of that function.
template <template <auto> class Op>
constexpr auto readerTable()
{
    constexpr std::array table{
#define ZTK_READER(reader, call) Op<&call>::entry,
#include "readings.inc"
#undef ZTK_READER
    };
    static_assert(table.size() == ztksensors::kReaderCount);
    return table;
}

// Reads one sensor through the API.  Temperatures in degrees Celsius,
// voltages in volts, fans in rpm.  Returns the API's result; `value` is
// written only on 0.
int readSensor(const SensorDef& sensor, double* value);

// The decimal places of the API's value of a sensor: those of its scale,
// none for a call that gives 16 bits (a supply's input in whole volts).
int decimalPlaces(const SensorDef& sensor);

// A float reading as the decimal number it was meant to be: 12.18f becomes
// 12.18, not 12.180000305175781.
double decimalOf(float value);

// "off", "green", "red" for the modes 0, 1, 2; nullptr for any other.
const char* ledModeName(unsigned mode);
// The mode of a name (also "amber" for 2); -1 for an unknown name.
int ledModeOf(const std::string& name);

// The table's message of a result code; "unknown result" for a code
// outside it (a driver's own value passed through).
std::string resultText(int code);

// The driver's nine readings of each power supply, in its order.
enum class PsuReading {
    Status,
    InputVoltage,
    OutputVoltage,
    InputCurrent,
    OutputCurrent,
    InputPower,
    Fan,
    Temp1,
    Temp2,
};
// The sensor ID of a reading of supply `psu` (1 or 2); -1 for another supply.
int psuSensorId(unsigned psu, PsuReading reading);

}  // namespace ztktools
