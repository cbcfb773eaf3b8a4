// hwm_lvl2.cpp - hardware-monitor dispatch to "vxa2260hwm.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
//
// A request is forwarded only when the board has the sensor: the sensor's
// bit in pl_hwm of the selected row.  A sensor number outside its set is an
// absent sensor (-5), not a bad parameter.

#include "boardframe.h"

namespace {

// Bit of pl_hwm for sensor number 1, 2, ... of one kind.
struct SensorBits {
    unsigned char count;
    unsigned int mask[8];
};

constexpr SensorBits kCpuTemp{2, {PLHWM_CPU_TEMP1, PLHWM_CPU_TEMP2}};
constexpr SensorBits kSysTemp{2, {PLHWM_SYS_TEMP1, PLHWM_SYS_TEMP2}};
constexpr SensorBits kCpuFan{2, {PLHWM_CPU_FAN1, PLHWM_CPU_FAN2}};
constexpr SensorBits kSysFan{2, {PLHWM_SYS_FAN1, PLHWM_SYS_FAN2}};
constexpr SensorBits kFan{8,
                          {PLHWM_FAN1, PLHWM_FAN1 << 1, PLHWM_FAN1 << 2, PLHWM_FAN1 << 3, PLHWM_FAN5,
                           PLHWM_FAN5 << 1, PLHWM_FAN5 << 2, PLHWM_FAN5 << 3}};
constexpr SensorBits kVcore{2, {PLHWM_VCORE1, PLHWM_VCORE2}};
constexpr SensorBits k12V{1, {PLHWM_P12V}};
constexpr SensorBits k5V{1, {PLHWM_P5V}};
constexpr SensorBits k3V3{1, {PLHWM_P3V3}};
constexpr SensorBits k5Vsb{1, {PLHWM_P5VSB}};
constexpr SensorBits k3V3sb{1, {PLHWM_P3V3SB}};
constexpr SensorBits kVbat{1, {PLHWM_VBAT}};
constexpr SensorBits kPowerSupply{2, {PLHWM_PSU1, PLHWM_PSU2}};

int sensor_present(const SensorBits& kind, unsigned char ubNo = 1) noexcept
{
    if (ubNo < 1 || ubNo > kind.count) return ZTK_ERR_NOTSUPP;
    return (selected_row().pl_hwm & kind.mask[ubNo - 1]) ? ZTK_OK : ZTK_ERR_NOTSUPP;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _subZTK_HWM_DevInfo(unsigned int* pudwDevInfo) noexcept
{
    *pudwDevInfo = selected_row().pl_hwm;
    return ZTK_OK;
}

#define ZTK_ROW_PLUGIN kHwmPlugin
#include "entries/hwm.def"
#undef ZTK_ROW_PLUGIN

// Case-open events come from the API library's own poller.
ZTK_EXPORT int _subZTK_HWM_IntrusionCallback(INTRUSION_CALLBACK, unsigned short) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
