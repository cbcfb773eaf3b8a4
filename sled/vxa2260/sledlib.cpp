// sledlib.cpp - system-LED plug-in "vxa2260sled.so".
//
// The LED mode codes (0 off, 1 green, 2 red/amber) are the same at the API
// and at the driver, so they pass through unchanged in both directions.

#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

// The driver's own failure values mean nothing to the API's callers: any
// non-zero answer is "Function Failure".
using ztkplugin::ioResult;

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_SLED_SetSystemLED(unsigned char ubLedMode) noexcept
{
    return ioResult(_ztkio_set_sled(ubLedMode));
}

// The mode reads 0 (off) unless the driver answers; only the low byte of
// the driver's value is the mode.
ZTK_EXPORT int _brdZTK_SLED_GetSystemLED(unsigned char* pubLedMode) noexcept
{
    *pubLedMode = 0;
    int dwRead = 0;
    const int iResult = ioResult(_ztkio_get_sled(&dwRead));
    if (iResult == ZTK_OK) *pubLedMode = static_cast<unsigned char>(dwRead & 0xFF);
    return iResult;
}

}  // extern "C"
