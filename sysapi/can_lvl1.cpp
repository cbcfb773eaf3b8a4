// can_lvl1.cpp - CAN-bus vehicle data at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_CAN_ModuleInfo(char* pstrModuleInfo) noexcept
{
    return forward<decltype(&ZTK_CAN_ModuleInfo)>("_subZTK_CAN_ModuleInfo", pstrModuleInfo);
}

extern "C" ZTK_EXPORT int ZTK_CAN_DrivingInfo(DRIVING_INFO* pstuDrivingInfo) noexcept
{
    return forward<decltype(&ZTK_CAN_DrivingInfo)>("_subZTK_CAN_DrivingInfo", pstuDrivingInfo);
}

extern "C" ZTK_EXPORT int ZTK_CAN_EngineInfo(ENGINE_INFO* pstuEngineInfo) noexcept
{
    return forward<decltype(&ZTK_CAN_EngineInfo)>("_subZTK_CAN_EngineInfo", pstuEngineInfo);
}

extern "C" ZTK_EXPORT int ZTK_CAN_VehicleID(char* strVehicleID) noexcept
{
    return forward<decltype(&ZTK_CAN_VehicleID)>("_subZTK_CAN_VehicleID", strVehicleID);
}

extern "C" ZTK_EXPORT int ZTK_CAN_RawData(unsigned char* aryubRawData, unsigned char* pubAmount) noexcept
{
    return forward<decltype(&ZTK_CAN_RawData)>("_subZTK_CAN_RawData", aryubRawData, pubAmount);
}
