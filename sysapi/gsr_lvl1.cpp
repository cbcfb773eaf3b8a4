// gsr_lvl1.cpp - G-sensor at the API level.  Included by ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_GSR_GetAxisData(AXIS_RAWDATA* pstuRawData) noexcept
{
    return forward<decltype(&ZTK_GSR_GetAxisData)>("_subZTK_GSR_GetAxisData", pstuRawData);
}

extern "C" ZTK_EXPORT int ZTK_GSR_GetAxisOffset(AXIS_RAWDATA* pstuRawData) noexcept
{
    return forward<decltype(&ZTK_GSR_GetAxisOffset)>("_subZTK_GSR_GetAxisOffset", pstuRawData);
}

extern "C" ZTK_EXPORT int ZTK_GSR_GetRegData(unsigned char ubReg, unsigned char* pubData) noexcept
{
    return forward<decltype(&ZTK_GSR_GetRegData)>("_subZTK_GSR_GetRegData", ubReg, pubData);
}

extern "C" ZTK_EXPORT int ZTK_GSR_SetRegData(unsigned char ubReg, unsigned char ubData) noexcept
{
    return forward<decltype(&ZTK_GSR_SetRegData)>("_subZTK_GSR_SetRegData", ubReg, ubData);
}
