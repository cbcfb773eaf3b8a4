// gps_lvl1.cpp - GPS receiver at the API level: the latest data of six
// NMEA 0183 sentence types.  Included by ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_GPS_GetGNRMC(RMC_DATA* pstuRmcData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGNRMC)>("_subZTK_GPS_GetGNRMC", pstuRmcData);
}

extern "C" ZTK_EXPORT int ZTK_GPS_GetGNGGA(GGA_DATA* pstuGgaData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGNGGA)>("_subZTK_GPS_GetGNGGA", pstuGgaData);
}

extern "C" ZTK_EXPORT int ZTK_GPS_GetGNVTG(VTG_DATA* pstuVtgData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGNVTG)>("_subZTK_GPS_GetGNVTG", pstuVtgData);
}

extern "C" ZTK_EXPORT int ZTK_GPS_GetGNGLL(GLL_DATA* pstuGllData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGNGLL)>("_subZTK_GPS_GetGNGLL", pstuGllData);
}

extern "C" ZTK_EXPORT int ZTK_GPS_GetGNGSA(GSA_DATA* pstuGsaData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGNGSA)>("_subZTK_GPS_GetGNGSA", pstuGsaData);
}

extern "C" ZTK_EXPORT int ZTK_GPS_GetGPGSV(GSV_DATA* pstuGsvData) noexcept
{
    return forward<decltype(&ZTK_GPS_GetGPGSV)>("_subZTK_GPS_GetGPGSV", pstuGsvData);
}
