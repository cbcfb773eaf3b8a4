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

#include "entries/lcm.def"

extern "C" ZTK_EXPORT int ZTK_LCM_WriteString(char* pstrubString) noexcept
{
    // The module takes its text as bytes.
    using LcmWriteString = int (*)(unsigned char*);
    return forwardLcm<LcmWriteString>("_subZTK_LCM_WriteString",
                                      reinterpret_cast<unsigned char*>(pstrubString));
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
