// psu_lvl2.cpp - power-supply dispatch to "vxa2260psu.so", where installed.
// Part of the boardlib.cpp translation unit.  The unit number travels
// inside the records; nothing is checked or added.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_PSU_QueryDevices(unsigned short* puwPsuDev) noexcept
{
    return forward(kPsuPlugin, PLUGIN_ENTRY(_brdZTK_PSU_QueryDevices), kForward, puwPsuDev);
}

ZTK_EXPORT int _subZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) noexcept
{
    return forward(kPsuPlugin, PLUGIN_ENTRY(_brdZTK_PSU_DeviceInfo), kForward, pstuPsuInfo);
}

ZTK_EXPORT int _subZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) noexcept
{
    return forward(kPsuPlugin, PLUGIN_ENTRY(_brdZTK_PSU_SensorInfo), kForward, pstuPsuSensors);
}

ZTK_EXPORT int _subZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) noexcept
{
    return forward(kPsuPlugin, PLUGIN_ENTRY(_brdZTK_PSU_WattsInfo), kForward, pstuWatts);
}

ZTK_EXPORT int _subZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    return forward(kPsuPlugin, PLUGIN_ENTRY(_brdZTK_PSU_Status), kForward, ubPsuNo, puwStatus);
}

}  // extern "C"
