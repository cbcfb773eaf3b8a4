// ign_lvl1.cpp - ignition and power control of vehicle computers at the API
// level.  Scheme records travel by value, as received.  The ignition-key
// poller reads the key through ZTK_IGN_GetKeyOnStat.  Included by
// ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

extern "C" ZTK_EXPORT int ZTK_IGN_VersionInfo(IGN_VERSION* pstuIgnVersion) noexcept
{
    return forward<decltype(&ZTK_IGN_VersionInfo)>("_subZTK_IGN_VersionInfo", pstuIgnVersion);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetStartupScheme(STARTUP_SCHEME stuStartupScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_SetStartupScheme)>("_subZTK_IGN_SetStartupScheme", stuStartupScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetStartupScheme(STARTUP_SCHEME* pstuStartupScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_GetStartupScheme)>("_subZTK_IGN_GetStartupScheme", pstuStartupScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetShutdownScheme(SHUTDOWN_SCHEME stuShutdownScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_SetShutdownScheme)>("_subZTK_IGN_SetShutdownScheme", stuShutdownScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetShutdownScheme(SHUTDOWN_SCHEME* pstuShutdownScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_GetShutdownScheme)>("_subZTK_IGN_GetShutdownScheme", pstuShutdownScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetLowPowerScheme(LOWPOWER_SCHEME stuLowPowerScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_SetLowPowerScheme)>("_subZTK_IGN_SetLowPowerScheme", stuLowPowerScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetLowPowerScheme(LOWPOWER_SCHEME* pstuLowPowerScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_GetLowPowerScheme)>("_subZTK_IGN_GetLowPowerScheme", pstuLowPowerScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_LoadFactorySetting(void) noexcept
{
    return forward<decltype(&ZTK_IGN_LoadFactorySetting)>("_subZTK_IGN_LoadFactorySetting");
}

extern "C" ZTK_EXPORT int ZTK_IGN_SaveToDefault(void) noexcept
{
    return forward<decltype(&ZTK_IGN_SaveToDefault)>("_subZTK_IGN_SaveToDefault");
}

extern "C" ZTK_EXPORT int ZTK_IGN_SystemShutdown(void) noexcept
{
    return forward<decltype(&ZTK_IGN_SystemShutdown)>("_subZTK_IGN_SystemShutdown");
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetWakeupInput(unsigned char ubInput) noexcept
{
    return forward<decltype(&ZTK_IGN_SetWakeupInput)>("_subZTK_IGN_SetWakeupInput", ubInput);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetWakeupInput(unsigned char* pubInput) noexcept
{
    return forward<decltype(&ZTK_IGN_GetWakeupInput)>("_subZTK_IGN_GetWakeupInput", pubInput);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetKeyOnStat(unsigned char* pubStat) noexcept
{
    return forward<decltype(&ZTK_IGN_GetKeyOnStat)>("_subZTK_IGN_GetKeyOnStat", pubStat);
}

extern "C" ZTK_EXPORT int ZTK_IGN_FuncSupport(unsigned short* puwFunc) noexcept
{
    return forward<decltype(&ZTK_IGN_FuncSupport)>("_subZTK_IGN_FuncSupport", puwFunc);
}

extern "C" ZTK_EXPORT int ZTK_IGN_StopStartupWdt(void) noexcept
{
    return forward<decltype(&ZTK_IGN_StopStartupWdt)>("_subZTK_IGN_StopStartupWdt");
}

extern "C" ZTK_EXPORT int ZTK_IGN_ReloadStartupWdt(int dwSeconds) noexcept
{
    return forward<decltype(&ZTK_IGN_ReloadStartupWdt)>("_subZTK_IGN_ReloadStartupWdt", dwSeconds);
}

extern "C" ZTK_EXPORT int ZTK_IGN_RuntimeInfo(IGN_RUNTIME_INFO* pstuRuntimeInfo) noexcept
{
    return forward<decltype(&ZTK_IGN_RuntimeInfo)>("_subZTK_IGN_RuntimeInfo", pstuRuntimeInfo);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetDigitalOut(unsigned int udwPinAssign,
                                                unsigned int udwDigitalOut) noexcept
{
    return forward<decltype(&ZTK_IGN_SetDigitalOut)>("_subZTK_IGN_SetDigitalOut", udwPinAssign,
                                                     udwDigitalOut);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetDigitalOut(unsigned int udwPinAssign,
                                                unsigned int* pudwDigitalOut) noexcept
{
    return forward<decltype(&ZTK_IGN_GetDigitalOut)>("_subZTK_IGN_GetDigitalOut", udwPinAssign,
                                                     pudwDigitalOut);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetDigitalIn(unsigned int udwPinAssign,
                                               unsigned int* pudwDigitalIn) noexcept
{
    return forward<decltype(&ZTK_IGN_GetDigitalIn)>("_subZTK_IGN_GetDigitalIn", udwPinAssign, pudwDigitalIn);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetPoePower(unsigned int udwPortAssign,
                                              unsigned int udwPowerEnable) noexcept
{
    return forward<decltype(&ZTK_IGN_SetPoePower)>("_subZTK_IGN_SetPoePower", udwPortAssign, udwPowerEnable);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetPoePower(unsigned int udwPortAssign,
                                              unsigned int* pudwPowerStatus) noexcept
{
    return forward<decltype(&ZTK_IGN_GetPoePower)>("_subZTK_IGN_GetPoePower", udwPortAssign, pudwPowerStatus);
}

extern "C" ZTK_EXPORT int ZTK_IGN_QueryPoePorts(unsigned int* pudwPorts) noexcept
{
    return forward<decltype(&ZTK_IGN_QueryPoePorts)>("_subZTK_IGN_QueryPoePorts", pudwPorts);
}

extern "C" ZTK_EXPORT int ZTK_IGN_SetHeaterScheme(HEATER_SCHEME stuHeaterScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_SetHeaterScheme)>("_subZTK_IGN_SetHeaterScheme", stuHeaterScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetHeaterScheme(HEATER_SCHEME* pstuHeaterScheme) noexcept
{
    return forward<decltype(&ZTK_IGN_GetHeaterScheme)>("_subZTK_IGN_GetHeaterScheme", pstuHeaterScheme);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetParamRange(unsigned char ubParam, VALUE_RANGE* pstuValueRange) noexcept
{
    return forward<decltype(&ZTK_IGN_GetParamRange)>("_subZTK_IGN_GetParamRange", ubParam, pstuValueRange);
}

extern "C" ZTK_EXPORT int ZTK_IGN_GetDigitalPins(unsigned int* pudwOutPins, unsigned int* pudwInPins) noexcept
{
    return forward<decltype(&ZTK_IGN_GetDigitalPins)>("_subZTK_IGN_GetDigitalPins", pudwOutPins, pudwInPins);
}

// --- ignition-key events --------------------------------------------------------------------

namespace {

// The key state reads inverted: a returned 0 is status 1.  A failed read
// counts as status 0.
bool ignEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    const std::uint32_t current = ZTK_IGN_GetKeyOnStat(&ubStatus) == 0 ? (ubStatus ^ 1u) : 0;
    return statusChanged(current, preStatus, msg);
}

using IgnEvents = EventSource<INTRUSION_MSG, TimerSlot::kIgn, ignEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_IGN_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return IgnEvents::registration(pCallback, uwmSec);
}
