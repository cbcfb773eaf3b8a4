// lcm_lvl2.cpp - LCD-module dispatch to "vxa2260lcm.so", where installed.
// Part of the boardlib.cpp translation unit.
//
// Nothing is checked or added.  Whether the module is open is the API
// library's business; every call is forwarded either way.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_LCM_DeviceOpen(void) noexcept
{
    // Opening the module and loading its plug-in are separate things: the plug-in is loaded by
    // whichever forwarded LCD call comes first, which need not be this one.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_DeviceOpen), kForward);
}

ZTK_EXPORT int _subZTK_LCM_DeviceClose(void) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_DeviceClose), kForward);
}

#define ZTK_ROW_PLUGIN kLcmPlugin
#include "entries/lcm.def"
#undef ZTK_ROW_PLUGIN

ZTK_EXPORT int _subZTK_LCM_WriteString(unsigned char* pstrubString) noexcept
{
    // Only the pointer is passed, with no length, so the plug-in has to find the end of the text
    // from the data itself.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_WriteString), kForward, pstrubString);
}

// Key events come from the API library's own poller.
ZTK_EXPORT int _subZTK_LCM_KeysCallback(LCMKEY_CALLBACK, unsigned short) noexcept
{
    // The callback is dropped and the plug-in is not opened for it.
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
