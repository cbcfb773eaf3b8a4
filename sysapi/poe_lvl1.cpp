// poe_lvl1.cpp - power-over-Ethernet ports at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_POE_QueryDevices(unsigned int* pudwPorts) noexcept
{
    return forward<decltype(&ZTK_POE_QueryDevices)>("_subZTK_POE_QueryDevices", pudwPorts);
}

extern "C" ZTK_EXPORT int ZTK_POE_SetPortPower(unsigned char ubPort, unsigned char ubEnable) noexcept
{
    return forward<decltype(&ZTK_POE_SetPortPower)>("_subZTK_POE_SetPortPower", ubPort, ubEnable);
}

extern "C" ZTK_EXPORT int ZTK_POE_GetPortStatus(unsigned char ubPort, unsigned int* pudwStatus) noexcept
{
    return forward<decltype(&ZTK_POE_GetPortStatus)>("_subZTK_POE_GetPortStatus", ubPort, pudwStatus);
}
