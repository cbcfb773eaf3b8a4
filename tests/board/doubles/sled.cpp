// sled.cpp - recording double of the system-LED plug-in "vxa2260sled.so".
// It has no _brdZTK_SLED_GetSystemLED on purpose: a plug-in that lacks one
// entry point must answer -5 for that operation only.
#include "double.hpp"

extern "C" {

DOUBLE_EXPORT int _brdZTK_SLED_SetSystemLED(unsigned char ubLedMode) noexcept
{
    return RECORD(ubLedMode);
}

}  // extern "C"
