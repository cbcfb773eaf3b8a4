// poe_lvl2.cpp - PoE ports.  Part of the boardlib.cpp translation unit.
// This board has no PoE ports and no PoE plug-in: every member answers -5
// and leaves its outputs alone.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_POE_QueryDevices(unsigned int*) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

ZTK_EXPORT int _subZTK_POE_SetPortPower(unsigned char, unsigned char) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

ZTK_EXPORT int _subZTK_POE_GetPortStatus(unsigned char, unsigned int*) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
