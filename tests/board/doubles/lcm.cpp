// lcm.cpp - recording double of the LCD-module plug-in "vxa2260lcm.so".
#include "double.hpp"

extern "C" {

// Logs display calls without tracking whether the device is open, so writes and closes are
// answered the same before and after an open.
DOUBLE_EXPORT int _brdZTK_LCM_DeviceOpen(void) noexcept
{
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_LCM_DeviceClose(void) noexcept
{
    // The count kept here is how a test sees whether releasing the library closed the display.
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) noexcept
{
    return RECORD(pstuLcmInfo);
}

DOUBLE_EXPORT int _brdZTK_LCM_LightCtrl(unsigned char ubOnOff) noexcept
{
    return RECORD(ubOnOff);
}

DOUBLE_EXPORT int _brdZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) noexcept
{
    return RECORD(ubColumn, ubRow);
}

DOUBLE_EXPORT int _brdZTK_LCM_WriteString(unsigned char* pstrubString) noexcept
{
    // The text is logged by address, not copied, so its characters cannot be checked through the
    // log.
    return RECORD(pstrubString);
}

DOUBLE_EXPORT int _brdZTK_LCM_DisplayClear(void) noexcept
{
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_LCM_Brightness(unsigned char ubBrightness) noexcept
{
    return RECORD(ubBrightness);
}

DOUBLE_EXPORT int _brdZTK_LCM_Reset(void) noexcept
{
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_LCM_SetSpeed(unsigned int udwBaudrate) noexcept
{
    return RECORD(udwBaudrate);
}

DOUBLE_EXPORT int _brdZTK_LCM_WrapCtrl(unsigned char ubOnOff) noexcept
{
    return RECORD(ubOnOff);
}

DOUBLE_EXPORT int _brdZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) noexcept
{
    return RECORD(ubcursorMode);
}

DOUBLE_EXPORT int _brdZTK_LCM_KeysStatus(unsigned char* pubKeys) noexcept
{
    return RECORD(pubKeys);
}

DOUBLE_EXPORT int _brdZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) noexcept
{
    // length is logged as a number although its type is a character type: 16 appears as 16.
    return RECORD(pubMsg, length);
}

}  // extern "C"
