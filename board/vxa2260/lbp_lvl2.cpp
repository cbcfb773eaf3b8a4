// lbp_lvl2.cpp - LAN-bypass dispatch to "vxa2260lbp.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
//
// Every member hands the plug-in the board's slot count as its last
// argument `maxslots`, read from the selected row at the time of the call.
// A row whose slot count is 0xFFFF has no bypass controllers: those members
// answer -5 without opening the plug-in, except the just-on and system-off
// pair setters, which are forwarded all the same.  Slot, pair, port and
// timer numbers are the plug-in's to judge.

#include "boardframe.h"

namespace {

int lan_bypass_present() noexcept
{
    return maxslots() == PL_SLOTS_NO_LBP ? ZTK_ERR_NOTSUPP : ZTK_OK;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _subZTK_LBP_QueryDevices(unsigned short* puwSlotsDev) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_QueryDevices), lan_bypass_present(), puwSlotsDev,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_DeviceInfo), lan_bypass_present(), ubSlot,
                   pstuDevInfo, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_FactoryReset(unsigned char ubSlot) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_FactoryReset), lan_bypass_present(), ubSlot,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SaveConfig(unsigned char ubSlot) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SaveConfig), lan_bypass_present(), ubSlot,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_GetPairsStatus), lan_bypass_present(), ubSlot,
                   pstuPairsStatus, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo,
                                         unsigned char ubEnable) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetPairBypass), lan_bypass_present(), ubSlot,
                   ubPairNo, ubEnable, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetAllPairs), lan_bypass_present(), ubSlot, ubStatus,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetJustOnPairs), kForward, ubSlot, ubStatus,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetSystemOffPairs), kForward, ubSlot, ubStatus,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo,
                                             unsigned char ubEnable) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetPortDisconnect), lan_bypass_present(), ubSlot,
                   ubPortNo, ubEnable, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_SetAllPortsDisconnect), lan_bypass_present(), ubSlot,
                   ubStatus, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_TimerConfig), lan_bypass_present(), ubSlot,
                   stuLbpTimerCfg, maxslots());
}

ZTK_EXPORT int _subZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_TimerStart), lan_bypass_present(), ubSlot, ubTimerNo,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_TimerStop), lan_bypass_present(), ubSlot, ubTimerNo,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_TimerTick), lan_bypass_present(), ubSlot, ubTimerNo,
                   maxslots());
}

ZTK_EXPORT int _subZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo,
                                       unsigned char* pubStatus) noexcept
{
    return forward(kLbpPlugin, PLUGIN_ENTRY(_brdZTK_LBP_TimerStatus), lan_bypass_present(), ubSlot, ubTimerNo,
                   pubStatus, maxslots());
}

// This board's controllers take no factory-default pair setting.
ZTK_EXPORT int _subZTK_LBP_SetFactortPairs(unsigned char, unsigned char) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
