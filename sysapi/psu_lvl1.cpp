// psu_lvl1.cpp - power-supply units at the API level.  Included by
// ztkapi.cpp.

extern "C" ZTK_EXPORT int ZTK_PSU_QueryDevices(unsigned short* puwPsuDev) noexcept
{
    return forward<decltype(&ZTK_PSU_QueryDevices)>("_subZTK_PSU_QueryDevices", puwPsuDev);
}

extern "C" ZTK_EXPORT int ZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) noexcept
{
    return forward<decltype(&ZTK_PSU_DeviceInfo)>("_subZTK_PSU_DeviceInfo", pstuPsuInfo);
}

extern "C" ZTK_EXPORT int ZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) noexcept
{
    return forward<decltype(&ZTK_PSU_SensorInfo)>("_subZTK_PSU_SensorInfo", pstuPsuSensors);
}

extern "C" ZTK_EXPORT int ZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) noexcept
{
    return forward<decltype(&ZTK_PSU_WattsInfo)>("_subZTK_PSU_WattsInfo", pstuWatts);
}

extern "C" ZTK_EXPORT int ZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    return forward<decltype(&ZTK_PSU_Status)>("_subZTK_PSU_Status", ubPsuNo, puwStatus);
}
