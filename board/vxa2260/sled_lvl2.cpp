// sled_lvl2.cpp - system-LED dispatch to "vxa2260sled.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
// The mode codes (0 off, 1 green, 2 red) are the same at every level and
// pass through unchecked.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_SLED_SetSystemLED(unsigned char ubLedMode) noexcept
{
    return forward(kSledPlugin, PLUGIN_ENTRY(_brdZTK_SLED_SetSystemLED), kForward, ubLedMode);
}

ZTK_EXPORT int _subZTK_SLED_GetSystemLED(unsigned char* pubLedMode) noexcept
{
    return forward(kSledPlugin, PLUGIN_ENTRY(_brdZTK_SLED_GetSystemLED), kForward, pubLedMode);
}

}  // extern "C"
