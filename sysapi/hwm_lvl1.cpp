// hwm_lvl1.cpp - hardware monitor at the API level: temperatures, voltages,
// fan speeds, power-supply input and the case-open latch.  The two sensor-
// text calls go to the hardware-monitor plug-in directly, so they read every
// sensor the driver knows, whatever the board's capability mask says.
// The case-open poller reads the latch through ZTK_HWM_CaseOpenStatus.
// Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

extern "C" ZTK_EXPORT int ZTK_HWM_DevInfo(unsigned int* pudwDevInfo) noexcept
{
    return forward<decltype(&ZTK_HWM_DevInfo)>("_subZTK_HWM_DevInfo", pudwDevInfo);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) noexcept
{
    return forward<decltype(&ZTK_HWM_GetCpuTemp)>("_subZTK_HWM_GetCpuTemp", ubCpuNo, pfTemperature);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) noexcept
{
    return forward<decltype(&ZTK_HWM_GetSysTemp)>("_subZTK_HWM_GetSysTemp", ubSysNo, pfTemperature);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_GetVcore)>("_subZTK_HWM_GetVcore", ubCpuNo, pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_Get12V(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_Get12V)>("_subZTK_HWM_Get12V", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_Get5V(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_Get5V)>("_subZTK_HWM_Get5V", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_Get3V3(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_Get3V3)>("_subZTK_HWM_Get3V3", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_Get5Vsb(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_Get5Vsb)>("_subZTK_HWM_Get5Vsb", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_Get3V3sb(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_Get3V3sb)>("_subZTK_HWM_Get3V3sb", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetVbat(float* pfVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_GetVbat)>("_subZTK_HWM_GetVbat", pfVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) noexcept
{
    return forward<decltype(&ZTK_HWM_GetCpuFan)>("_subZTK_HWM_GetCpuFan", ubCpuNo, puwRpm);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) noexcept
{
    return forward<decltype(&ZTK_HWM_GetSysFan)>("_subZTK_HWM_GetSysFan", ubSysNo, puwRpm);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) noexcept
{
    return forward<decltype(&ZTK_HWM_GetFanSpeed)>("_subZTK_HWM_GetFanSpeed", ubFanNo, puwRpm);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                                                unsigned char ubFanSeq) noexcept
{
    return forward<decltype(&ZTK_HWM_GetFanSpeedEx)>("_subZTK_HWM_GetFanSpeedEx", ubFanNo, puwRpm, ubFanSeq);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) noexcept
{
    return forward<decltype(&ZTK_HWM_GetPowerSupply)>("_subZTK_HWM_GetPowerSupply", ubPowerNo, puwVoltage);
}

extern "C" ZTK_EXPORT int ZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) noexcept
{
    return forward<decltype(&ZTK_HWM_CaseOpenStatus)>("_subZTK_HWM_CaseOpenStatus", pubStatus);
}

extern "C" ZTK_EXPORT int ZTK_HWM_ClearCaseOpenStatus(void) noexcept
{
    return forward<decltype(&ZTK_HWM_ClearCaseOpenStatus)>("_subZTK_HWM_ClearCaseOpenStatus");
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetSensorReport(int dwSensorID, char* pbString) noexcept
{
    return forwardHwmPlugin<decltype(&ZTK_HWM_GetSensorReport)>("_brdZTK_HWM_GetSensorReport", dwSensorID,
                                                                pbString);
}

extern "C" ZTK_EXPORT int ZTK_HWM_GetSensorName(int dwSensorID, char* pbString) noexcept
{
    return forwardHwmPlugin<decltype(&ZTK_HWM_GetSensorName)>("_brdZTK_HWM_GetSensorName", dwSensorID,
                                                              pbString);
}

// --- case-open events --------------------------------------------------------------

namespace {

// A failed read counts as a closed case.
bool hwmEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    const std::uint32_t current = ZTK_HWM_CaseOpenStatus(&ubStatus) == 0 ? ubStatus : 0;
    return statusChanged(current, preStatus, msg);
}

using HwmEvents = EventSource<INTRUSION_MSG, TimerSlot::kHwm, hwmEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_HWM_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return HwmEvents::registration(pCallback, uwmSec);
}
