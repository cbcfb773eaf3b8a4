// hwm.cpp - recording double of the hardware-monitor plug-in "vxa2260hwm.so".
#include "double.hpp"

extern "C" {

// Answers sensor calls without producing a reading: the output pointer is logged as an address and
// the variable behind it keeps the caller's value, whatever result is programmed. Functions of the
// same shape stay apart in the log because each one records under its own name.
DOUBLE_EXPORT int _brdZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) noexcept
{
    return RECORD(ubCpuNo, pfTemperature);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) noexcept
{
    return RECORD(ubSysNo, pfTemperature);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) noexcept
{
    return RECORD(ubCpuNo, pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_Get12V(float* pfVoltage) noexcept
{
    // A rail has no number to select it, so the log holds a single value, the output address.
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_Get5V(float* pfVoltage) noexcept
{
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_Get3V3(float* pfVoltage) noexcept
{
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_Get5Vsb(float* pfVoltage) noexcept
{
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_Get3V3sb(float* pfVoltage) noexcept
{
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetVbat(float* pfVoltage) noexcept
{
    return RECORD(pfVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) noexcept
{
    return RECORD(ubCpuNo, puwRpm);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) noexcept
{
    return RECORD(ubSysNo, puwRpm);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) noexcept
{
    // Counted apart from _brdZTK_HWM_GetFanSpeedEx; a call of one does not raise the count of the
    // other.
    return RECORD(ubFanNo, puwRpm);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                                            unsigned char ubFanSeq) noexcept
{
    // ubFanSeq follows the pointer, as in the signature: fan 2 with sequence 1 logs {2, address,
    // 1}.
    return RECORD(ubFanNo, puwRpm, ubFanSeq);
}

DOUBLE_EXPORT int _brdZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) noexcept
{
    return RECORD(ubPowerNo, puwVoltage);
}

DOUBLE_EXPORT int _brdZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) noexcept
{
    return RECORD(pubStatus);
}

DOUBLE_EXPORT int _brdZTK_HWM_ClearCaseOpenStatus(void) noexcept
{
    // With no arguments, __VA_OPT__ drops the comma and argc is 0. lastArgs is then empty, as it
    // is for a symbol that was not called, so only the count tells the two apart.
    return RECORD();
}

}  // extern "C"
