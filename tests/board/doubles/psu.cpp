// psu.cpp - recording double of the power-supply plug-in "vxa2260psu.so".
#include "double.hpp"

extern "C" {

// Logs power-supply calls by address and number, and leaves the caller's structures unfilled.
DOUBLE_EXPORT int _brdZTK_PSU_QueryDevices(unsigned short* puwPsuDev) noexcept
{
    return RECORD(puwPsuDev);
}

DOUBLE_EXPORT int _brdZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) noexcept
{
    return RECORD(pstuPsuInfo);
}

DOUBLE_EXPORT int _brdZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) noexcept
{
    return RECORD(pstuPsuSensors);
}

DOUBLE_EXPORT int _brdZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) noexcept
{
    return RECORD(pstuWatts);
}

DOUBLE_EXPORT int _brdZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    // Supply 1 is logged as {1, address of the status word}; the number is not checked against a
    // range.
    return RECORD(ubPsuNo, puwStatus);
}

}  // extern "C"
