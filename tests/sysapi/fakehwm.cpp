// fakehwm.cpp - test double of the hardware-monitor plug-in
// "vxa2260hwm.so" with only the two sensor-text entry points.  Each writes
// which entry point it is and the sensor ID, and answers a value that no
// level of the kit produces itself, so a test sees it came back unchanged.
#include <cstdio>

#include "plugin_entries.h"
#include "ztkexport.h"

extern "C" ZTK_EXPORT int _brdZTK_HWM_GetSensorReport(int dwSensorID, char* pbString) noexcept
{
    std::snprintf(pbString, 30, "report %d", dwSensorID);
    return 1000 + dwSensorID;
}

extern "C" ZTK_EXPORT int _brdZTK_HWM_GetSensorName(int dwSensorID, char* pbString) noexcept
{
    std::snprintf(pbString, 30, "name %d", dwSensorID);
    return -1000 - dwSensorID;
}
