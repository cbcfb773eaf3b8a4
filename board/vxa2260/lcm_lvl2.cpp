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
    // _subReleaseMutex also closes the module once the plug-in has been opened, so a caller that
    // skips this call still gets the module closed at release.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_DeviceClose), kForward);
}

ZTK_EXPORT int _subZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_DeviceInfo), kForward, pstuLcmInfo);
}

ZTK_EXPORT int _subZTK_LCM_LightCtrl(unsigned char ubOnOff) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_LightCtrl), kForward, ubOnOff);
}

ZTK_EXPORT int _subZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) noexcept
{
    // Column goes first, then row. Neither is compared with the size of the display here.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_SetCursor), kForward, ubColumn, ubRow);
}

ZTK_EXPORT int _subZTK_LCM_WriteString(unsigned char* pstrubString) noexcept
{
    // Only the pointer is passed, with no length, so the plug-in has to find the end of the text
    // from the data itself.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_WriteString), kForward, pstrubString);
}

ZTK_EXPORT int _subZTK_LCM_DisplayClear(void) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_DisplayClear), kForward);
}

ZTK_EXPORT int _subZTK_LCM_Brightness(unsigned char ubBrightness) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_Brightness), kForward, ubBrightness);
}

ZTK_EXPORT int _subZTK_LCM_Reset(void) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_Reset), kForward);
}

ZTK_EXPORT int _subZTK_LCM_SetSpeed(unsigned int udwBaudrate) noexcept
{
    // The rate is handed on as given, without being matched against a list of supported speeds.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_SetSpeed), kForward, udwBaudrate);
}

ZTK_EXPORT int _subZTK_LCM_WrapCtrl(unsigned char ubOnOff) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_WrapCtrl), kForward, ubOnOff);
}

ZTK_EXPORT int _subZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_CursorModeCtrl), kForward, ubcursorMode);
}

ZTK_EXPORT int _subZTK_LCM_KeysStatus(unsigned char* pubKeys) noexcept
{
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_KeysStatus), kForward, pubKeys);
}

// Key events come from the API library's own poller.
ZTK_EXPORT int _subZTK_LCM_KeysCallback(LCMKEY_CALLBACK, unsigned short) noexcept
{
    // The callback is dropped and the plug-in is not opened for it.
    return ZTK_ERR_NOTSUPP;
}

ZTK_EXPORT int _subZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) noexcept
{
    // Here the length travels with the pointer, unlike in _subZTK_LCM_WriteString. As an unsigned
    // char it limits a message to 255.
    return forward(kLcmPlugin, PLUGIN_ENTRY(_brdZTK_LCM_StartupMsg), kForward, pubMsg, length);
}

}  // extern "C"
