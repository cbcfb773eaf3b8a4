// boardtables.cpp - the sensor table and its readers, LED mode names and
// result texts.
#include "boardtables.hpp"

#include <cstdio>
#include <cstdlib>

#include "ztkinc.h"

namespace ztktools {

namespace {

using R = Reader;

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

// The rails read by a call without a number.
int readRail(Reader r, float* v)
{
    switch (r) {
        case R::Rail12V:
            return ZTK_HWM_Get12V(v);
        case R::Rail5V:
            return ZTK_HWM_Get5V(v);
        case R::Rail3V3:
            return ZTK_HWM_Get3V3(v);
        case R::Rail5Vsb:
            return ZTK_HWM_Get5Vsb(v);
        case R::Rail3V3sb:
            return ZTK_HWM_Get3V3sb(v);
        default:
            return ZTK_HWM_GetVbat(v);
    }
}

}  // namespace

const std::vector<SensorDef>& sensorTable()
{
    return kSensors;
}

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
        case R::CpuFan:
            rc = ZTK_HWM_GetCpuFan(s.number, &u);
            break;
        case R::SysFan:
            rc = ZTK_HWM_GetSysFan(s.number, &u);
            break;
        case R::Fan:
            rc = ZTK_HWM_GetFanSpeed(s.number, &u);
            break;
        case R::PowerSupplyInput:
            rc = ZTK_HWM_GetPowerSupply(s.number, &u);
            break;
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

std::string resultText(int code)
{
    const char* message = ZTK_ResultMessage(code);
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
