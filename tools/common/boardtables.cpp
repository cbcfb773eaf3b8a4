// boardtables.cpp - the sensor table and its readers, LED mode names,
// PMBus STATUS_WORD bit names and result texts.
#include "boardtables.hpp"

#include <cstdio>
#include <cstdlib>

#include "ztkinc.h"

namespace ztktools {

namespace {

using Q = Quantity;
using R = Reader;

// Keys are the label values of ztk_temperature_celsius{sensor}, ... and the
// "sensor" field of `ztk sensors --json`: keep them stable.
const std::vector<SensorDef> kSensors = {
    {"cpu1", "CPU 1", Q::Temperature, 0, R::CpuTemp, 1},
    {"cpu2", "CPU 2", Q::Temperature, 1, R::CpuTemp, 2},
    {"sys1", "System 1", Q::Temperature, 2, R::SysTemp, 1},
    {"sys2", "System 2", Q::Temperature, 3, R::SysTemp, 2},
    {"vcore1", "CPU 1 core", Q::Voltage, 12, R::Vcore, 1},
    {"vcore2", "CPU 2 core", Q::Voltage, 13, R::Vcore, 2},
    {"12v", "+12V", Q::Voltage, 14, R::Rail12V, 0},
    {"5v", "+5V", Q::Voltage, 15, R::Rail5V, 0},
    {"3v3", "+3.3V", Q::Voltage, 16, R::Rail3V3, 0},
    {"5vsb", "+5V standby", Q::Voltage, 17, R::Rail5Vsb, 0},
    {"3v3sb", "+3.3V standby", Q::Voltage, 18, R::Rail3V3sb, 0},
    {"vbat", "Battery", Q::Voltage, 19, R::Vbat, 0},
    // The supplies' input voltage comes in whole volts.
    {"psu1_input", "PSU 1 input", Q::Voltage, 20, R::PowerSupplyInput, 1},
    {"psu2_input", "PSU 2 input", Q::Voltage, 21, R::PowerSupplyInput, 2},
    {"cpu_fan1", "CPU fan 1", Q::Fan, 4, R::CpuFan, 1},
    {"cpu_fan2", "CPU fan 2", Q::Fan, 5, R::CpuFan, 2},
    {"sys_fan1", "System fan 1", Q::Fan, 6, R::SysFan, 1},
    {"sys_fan2", "System fan 2", Q::Fan, 7, R::SysFan, 2},
    {"fan1", "Fan 1", Q::Fan, 8, R::Fan, 1},
    {"fan2", "Fan 2", Q::Fan, 9, R::Fan, 2},
    {"fan3", "Fan 3", Q::Fan, 10, R::Fan, 3},
    {"fan4", "Fan 4", Q::Fan, 11, R::Fan, 4},
    {"fan5", "Fan 5", Q::Fan, 22, R::Fan, 5},
    {"fan6", "Fan 6", Q::Fan, 23, R::Fan, 6},
    {"fan7", "Fan 7", Q::Fan, 24, R::Fan, 7},
    {"fan8", "Fan 8", Q::Fan, 25, R::Fan, 8},
};

// The rails read by a call without a number.
int readRail(Reader r, float* v)
{
    switch (r) {
        case R::Rail12V: return ZTK_HWM_Get12V(v);
        case R::Rail5V: return ZTK_HWM_Get5V(v);
        case R::Rail3V3: return ZTK_HWM_Get3V3(v);
        case R::Rail5Vsb: return ZTK_HWM_Get5Vsb(v);
        case R::Rail3V3sb: return ZTK_HWM_Get3V3sb(v);
        default: return ZTK_HWM_GetVbat(v);
    }
}

const char* const kStatusWordBits[16] = {
    "none-of-the-above", "cml", "temperature", "vin-uv", "iout-oc", "vout-ov", "off", "busy",
    "unknown", "other", "fans", "power-not-good", "mfr", "input", "iout-pout", "vout",
};

}  // namespace

const std::vector<SensorDef>& sensorTable() { return kSensors; }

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
    // Fans and the supplies' input come as whole numbers, the rest as floats.
    unsigned short u = 0;
    int rc = ZTK_OK;
    switch (s.reader) {
        case R::CpuFan: rc = ZTK_HWM_GetCpuFan(s.number, &u); break;
        case R::SysFan: rc = ZTK_HWM_GetSysFan(s.number, &u); break;
        case R::Fan: rc = ZTK_HWM_GetFanSpeed(s.number, &u); break;
        case R::PowerSupplyInput: rc = ZTK_HWM_GetPowerSupply(s.number, &u); break;
        default: {
            float f = 0;
            if (s.reader == R::CpuTemp)
                rc = ZTK_HWM_GetCpuTemp(s.number, &f);
            else if (s.reader == R::SysTemp)
                rc = ZTK_HWM_GetSysTemp(s.number, &f);
            else if (s.reader == R::Vcore)
                rc = ZTK_HWM_GetVcore(s.number, &f);
            else
                rc = readRail(s.reader, &f);
            if (rc == ZTK_OK) *value = decimalOf(f);
            return rc;
        }
    }
    if (rc == ZTK_OK) *value = u;
    return rc;
}

const char* unitOf(Quantity q)
{
    switch (q) {
        case Q::Temperature: return "°C";
        case Q::Voltage: return "V";
        default: return "rpm";
    }
}

double decimalOf(float value)
{
    // Nine significant digits hold every float exactly; the shortest of the
    // texts that read back as the same float is the number meant.
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

const char* ledModeName(unsigned mode)
{
    static const char* const kNames[] = {"off", "green", "red"};
    return mode < 3 ? kNames[mode] : nullptr;
}

int ledModeOf(const std::string& name)
{
    for (unsigned m = 0; m < 3; ++m) {
        if (name == ledModeName(m)) return static_cast<int>(m);
    }
    return name == "amber" ? 2 : -1;
}

std::vector<std::string> statusWordBits(unsigned word)
{
    std::vector<std::string> names;
    for (int bit = 15; bit >= 0; --bit) {
        if (word & (1u << bit)) names.push_back(kStatusWordBits[bit]);
    }
    return names;
}

std::string resultText(int code)
{
    const char* message = ZTK_ResultMessage(code);
    return *message ? message : "unknown result";
}

int driverSensorId(const SensorDef& s)
{
    // The driver's order: CPU temperatures 0-1, system 2-3, CPU cores 4-5,
    // the six rails 6-11, CPU fans 20-21, system fans 22-23, fan n's A
    // rotor at 22 + 2n, then the supplies.
    switch (s.reader) {
        case R::CpuTemp: return s.number - 1;
        case R::SysTemp: return 1 + s.number;
        case R::Vcore: return 3 + s.number;
        case R::Rail12V: return 6;
        case R::Rail5V: return 7;
        case R::Rail3V3: return 8;
        case R::Rail5Vsb: return 9;
        case R::Rail3V3sb: return 10;
        case R::Vbat: return 11;
        case R::CpuFan: return 19 + s.number;
        case R::SysFan: return 21 + s.number;
        case R::Fan: return 22 + 2 * s.number;
        case R::PowerSupplyInput: return psuSensorId(s.number, PsuReading::InputVoltage);
    }
    return -1;
}

int psuSensorId(unsigned psu, PsuReading reading)
{
    // Nine readings per supply from sensor 44.
    return 44 + 9 * static_cast<int>(psu - 1) + static_cast<int>(reading);
}

}  // namespace ztktools
