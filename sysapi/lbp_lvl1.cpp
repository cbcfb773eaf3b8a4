// lbp_lvl1.cpp - LAN-bypass controllers at the API level: the mainboard's
// (slot 0) and the expansion slots'.  The board library appends its slot
// count on the way down.  Included by ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_LBP_QueryDevices(unsigned short* puwSlotsDev) noexcept
{
    return forward<decltype(&ZTK_LBP_QueryDevices)>("_subZTK_LBP_QueryDevices", puwSlotsDev);
}

extern "C" ZTK_EXPORT int ZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo) noexcept
{
    return forward<decltype(&ZTK_LBP_DeviceInfo)>("_subZTK_LBP_DeviceInfo", ubSlot, pstuDevInfo);
}

extern "C" ZTK_EXPORT int ZTK_LBP_FactoryReset(unsigned char ubSlot) noexcept
{
    return forward<decltype(&ZTK_LBP_FactoryReset)>("_subZTK_LBP_FactoryReset", ubSlot);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SaveConfig(unsigned char ubSlot) noexcept
{
    return forward<decltype(&ZTK_LBP_SaveConfig)>("_subZTK_LBP_SaveConfig", ubSlot);
}

extern "C" ZTK_EXPORT int ZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_GetPairsStatus)>("_subZTK_LBP_GetPairsStatus", ubSlot, pstuPairsStatus);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo,
                                                unsigned char ubEnable) noexcept
{
    return forward<decltype(&ZTK_LBP_SetPairBypass)>("_subZTK_LBP_SetPairBypass", ubSlot, ubPairNo, ubEnable);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_SetAllPairs)>("_subZTK_LBP_SetAllPairs", ubSlot, ubStatus);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_SetJustOnPairs)>("_subZTK_LBP_SetJustOnPairs", ubSlot, ubStatus);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_SetSystemOffPairs)>("_subZTK_LBP_SetSystemOffPairs", ubSlot, ubStatus);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo,
                                                    unsigned char ubEnable) noexcept
{
    return forward<decltype(&ZTK_LBP_SetPortDisconnect)>("_subZTK_LBP_SetPortDisconnect", ubSlot, ubPortNo,
                                                         ubEnable);
}

extern "C" ZTK_EXPORT int ZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_SetAllPortsDisconnect)>("_subZTK_LBP_SetAllPortsDisconnect", ubSlot,
                                                             ubStatus);
}

extern "C" ZTK_EXPORT int ZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg) noexcept
{
    return forward<decltype(&ZTK_LBP_TimerConfig)>("_subZTK_LBP_TimerConfig", ubSlot, stuLbpTimerCfg);
}

extern "C" ZTK_EXPORT int ZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward<decltype(&ZTK_LBP_TimerStart)>("_subZTK_LBP_TimerStart", ubSlot, ubTimerNo);
}

extern "C" ZTK_EXPORT int ZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward<decltype(&ZTK_LBP_TimerStop)>("_subZTK_LBP_TimerStop", ubSlot, ubTimerNo);
}

extern "C" ZTK_EXPORT int ZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward<decltype(&ZTK_LBP_TimerTick)>("_subZTK_LBP_TimerTick", ubSlot, ubTimerNo);
}

extern "C" ZTK_EXPORT int ZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo,
                                              unsigned char* pubStatus) noexcept
{
    return forward<decltype(&ZTK_LBP_TimerStatus)>("_subZTK_LBP_TimerStatus", ubSlot, ubTimerNo, pubStatus);
}

// Declared with C++ linkage: applications reach it through its mangled
// symbol only.  The board library's entry point has the plain name.
ZTK_EXPORT int ZTK_LBP_SetFactortPairs(unsigned char ubSlot, unsigned char ubPairs) noexcept
{
    return forward<decltype(&ZTK_LBP_SetFactortPairs)>("_subZTK_LBP_SetFactortPairs", ubSlot, ubPairs);
}
