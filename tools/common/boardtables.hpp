// boardtables.hpp - what the field tools know about the board, as data:
// the hardware-monitor sensors behind the capability mask of
// ZTK_HWM_DevInfo (the kit's sensor catalogue), the LED modes and the text
// of a result code; a power supply's are in supplies.hpp.  Shared by ztk,
// ztk-exporter and ztk-snmp-agent, which see the board through the public
// API only.
#pragma once

#include <string>
#include <vector>

#include "sensorcatalogue.h"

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

// Reads one sensor through the API.  Temperatures in degrees Celsius,
// voltages in volts, fans in rpm.  Returns the API's result; `value` is
// written only on 0.
int readSensor(const SensorDef& sensor, double* value);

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
