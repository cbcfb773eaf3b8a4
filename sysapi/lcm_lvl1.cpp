// lcm_lvl1.cpp - LCD front-panel module at the API level.  This library
// remembers whether the application has opened the module and refuses every
// other module call while it is closed; the board library forwards whatever
// reaches it.  The open state outlives ZTK_DLL_DeInit, because the module
// itself stays open until it is closed.  The key poller reads the keys
// through ZTK_LCM_KeysStatus.  Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

extern "C" ZTK_EXPORT int ZTK_LCM_DeviceOpen(void) noexcept
{
    return attachedCall([] {
        if (fLcmOpened.load()) throw ZTK_ERR_BUSY;
        const int iResult = boardEntry<decltype(&ZTK_LCM_DeviceOpen)>("_subZTK_LCM_DeviceOpen")();
        // A failed open leaves the module closed.
        if (iResult == 0) fLcmOpened.store(true);
        return iResult;
    });
}

extern "C" ZTK_EXPORT int ZTK_LCM_DeviceClose(void) noexcept
{
    return attachedCall([] {
        if (!fLcmOpened.load()) throw ZTK_ERR_NOTOPEN;
        const int iResult = boardEntry<decltype(&ZTK_LCM_DeviceClose)>("_subZTK_LCM_DeviceClose")();
        // A module that failed to close is still open.
        if (iResult == 0) fLcmOpened.store(false);
        return iResult;
    });
}

extern "C" ZTK_EXPORT int ZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_DeviceInfo)>("_subZTK_LCM_DeviceInfo", pstuLcmInfo);
}

extern "C" ZTK_EXPORT int ZTK_LCM_LightCtrl(unsigned char ubOnOff) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_LightCtrl)>("_subZTK_LCM_LightCtrl", ubOnOff);
}

extern "C" ZTK_EXPORT int ZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_SetCursor)>("_subZTK_LCM_SetCursor", ubColumn, ubRow);
}

extern "C" ZTK_EXPORT int ZTK_LCM_WriteString(char* pstrubString) noexcept
{
    // The module takes its text as bytes.
    using LcmWriteString = int (*)(unsigned char*);
    return forwardLcm<LcmWriteString>("_subZTK_LCM_WriteString",
                                      reinterpret_cast<unsigned char*>(pstrubString));
}

extern "C" ZTK_EXPORT int ZTK_LCM_DisplayClear(void) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_DisplayClear)>("_subZTK_LCM_DisplayClear");
}

extern "C" ZTK_EXPORT int ZTK_LCM_Brightness(unsigned char ubBrightness) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_Brightness)>("_subZTK_LCM_Brightness", ubBrightness);
}

extern "C" ZTK_EXPORT int ZTK_LCM_Reset(void) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_Reset)>("_subZTK_LCM_Reset");
}

extern "C" ZTK_EXPORT int ZTK_LCM_SetSpeed(unsigned int udwBaudrate) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_SetSpeed)>("_subZTK_LCM_SetSpeed", udwBaudrate);
}

extern "C" ZTK_EXPORT int ZTK_LCM_WrapCtrl(unsigned char ubOnOff) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_WrapCtrl)>("_subZTK_LCM_WrapCtrl", ubOnOff);
}

extern "C" ZTK_EXPORT int ZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_CursorModeCtrl)>("_subZTK_LCM_CursorModeCtrl", ubcursorMode);
}

extern "C" ZTK_EXPORT int ZTK_LCM_KeysStatus(unsigned char* pubKeys) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_KeysStatus)>("_subZTK_LCM_KeysStatus", pubKeys);
}

extern "C" ZTK_EXPORT int ZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) noexcept
{
    return forwardLcm<decltype(&ZTK_LCM_StartupMsg)>("_subZTK_LCM_StartupMsg", pubMsg, length);
}

// --- key events ---------------------------------------------------------------------------

namespace {

// Keys held down are reported in every cycle; no keys or a failed read
// report nothing.
bool lcmEvent(std::uint32_t&, LCMKEY_MSG& msg)
{
    unsigned char ubStatus = 0;
    if (ZTK_LCM_KeysStatus(&ubStatus) != 0 || ubStatus == 0) return false;
    msg.ubKeys = ubStatus;
    msg.ubStatus = ubStatus;
    return true;
}

// Keys have no change test: the previous status stays 0.
using LcmEvents = EventSource<LCMKEY_MSG, TimerSlot::kLcm, lcmEvent, 0, kLcmOpenNeeded>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_LCM_KeysCallback(LCMKEY_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return LcmEvents::registration(pCallback, uwmSec);
}
