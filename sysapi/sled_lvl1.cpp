// sled_lvl1.cpp - front-panel system LED at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_SLED_SetSystemLED(unsigned char ubLedMode) noexcept
{
    return forward<decltype(&ZTK_SLED_SetSystemLED)>("_subZTK_SLED_SetSystemLED", ubLedMode);
}

extern "C" ZTK_EXPORT int ZTK_SLED_GetSystemLED(unsigned char* pubLedMode) noexcept
{
    return forward<decltype(&ZTK_SLED_GetSystemLED)>("_subZTK_SLED_GetSystemLED", pubLedMode);
}
