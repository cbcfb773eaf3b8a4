"""The C side of the kit: records, callback types and function prototypes.

Every record mirrors its declaration in ``ztkinc.h`` field by field, with
natural alignment and no packing, as the kit's libraries are compiled;
``python/tests/test_layout.py`` compiles the header and compares every size
and offset.  The prototype table gives each ``ZTK_*`` function its exact
parameter types, so ctypes converts arguments as a C caller would.
"""

from __future__ import annotations

from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_byte,
    c_char,
    c_char_p,
    c_float,
    c_int,
    c_short,
    c_ubyte,
    c_uint,
    c_ushort,
)
from typing import Any, Dict, Tuple, Type

u8, u16, u32, i16, i32, f32 = c_ubyte, c_ushort, c_uint, c_short, c_int, c_float


def _text(n: int) -> Any:
    return c_char * n


def _bytes(n: int) -> Any:
    return c_ubyte * n


class DLL_VERSION(Structure):
    _fields_ = [
        ("uwDllMajor", u16),
        ("uwDllMinor", u16),
        ("uwDllBuild", u16),
        ("udwBoardProduct", u32),
        ("uwBoardMajor", u16),
        ("uwBoardMinor", u16),
        ("uwBoardBuild", u16),
    ]


class WDT_INFO(Structure):
    _fields_ = [("ubType", u8), ("uwCountMax", u16), ("ubMinuteSupport", u8)]


class LBPDEV_INFO(Structure):
    _fields_ = [
        ("ubSlotIndex", u8),
        ("ubType", u8),
        ("ubVersion", _bytes(2)),
        ("ubModules", u8),
        ("ubSystemOff_Pairs", u8),
        ("ubJustOn_Pairs", u8),
        ("ubRuntime_Pairs", u8),
        ("uwTimer1_MaxSec", u16),
        ("uwTimer2_MaxSec", u16),
        ("uwTimer3_MaxSec", u16),
    ]


class PAIRS_STATUS(Structure):
    _fields_ = [
        ("ubSlotIndex", u8),
        ("ubSystemOff_PairsBypass", u8),
        ("ubJustOn_PairsBypass", u8),
        ("ubRuntime_PairsBypass", u8),
        ("ubJustOn_PortsDisconnect", u8),
        ("ubRuntime_PortsDisconnect", u8),
    ]


class LBP_TIMERCFG(Structure):
    _fields_ = [("ubTimerNo", u8), ("uwTimeSec", u16), ("ubAction", u8), ("ubEffect", u8)]


class INTRUSION_TIME(Structure):
    _fields_ = [
        ("uwYear", u16),
        ("ubMonth", u8),
        ("ubDay", u8),
        ("ubHour", u8),
        ("ubMinute", u8),
        ("ubSecond", u8),
    ]


class INTRUSION_MSG(Structure):
    _fields_ = [("udwOccurItem", u32), ("udwStatus", u32), ("stuTime", INTRUSION_TIME)]


class GPI_MSG(Structure):
    _fields_ = [("ubGroup", u8), ("udwGpis", u32), ("udwStatus", u32), ("stuTime", INTRUSION_TIME)]


class LCM_INFO(Structure):
    _fields_ = [("uwModeNo", u16), ("uwVersion", u16), ("udwBaudrate", u32)]


class LCMKEY_MSG(Structure):
    _fields_ = [("ubKeys", u8), ("ubStatus", u8), ("stuTime", INTRUSION_TIME)]


class PSU_INFO(Structure):
    _fields_ = [
        ("ubPsuNo", u8),
        ("strubMfrId", _bytes(33)),
        ("strubMfrModel", _bytes(33)),
        ("strubMfrSerial", _bytes(33)),
        ("strubMfrRevision", _bytes(33)),
    ]


class PSU_WATTS(Structure):
    _fields_ = [("ubPsuNo", u8), ("ubInOut", u8), ("fVolts", f32), ("fAmperes", f32), ("fWatts", f32)]


class PSU_SENSORS(Structure):
    _fields_ = [("ubPsuNo", u8), ("fTemp_1", f32), ("fTemp_2", f32), ("uwFanRpm", u16)]


class STARTUP_SCHEME(Structure):
    _fields_ = [
        ("dwMaxFailStartupCnt", i32),
        ("dwStartupWdtTime", i32),
        ("dwKeyOnDelayTime", i32),
        ("dwStartUpTime", i32),
    ]


class LOWPOWER_SCHEME(Structure):
    _fields_ = [("dwDisabled", i32), ("dwLowmVolt", i32), ("dwHighmVolt", i32), ("dwConfirmTime", i32)]


class SHUTDOWN_SCHEME(Structure):
    _fields_ = [("dwMaxFailShutdownCnt", i32), ("dwKeyOffDelayTime", i32), ("dwShutdownTime", i32)]


class HEATER_SCHEME(Structure):
    _fields_ = [("dwmCelsiusMin", i32), ("dwmCelsiusMax", i32)]


class IGN_VERSION(Structure):
    _fields_ = [("strbDeviceID", _text(30)), ("strbVersion", _text(30))]


class IGN_RUNTIME_INFO(Structure):
    _fields_ = [
        ("dwPowerState", i32),
        ("dwInputVoltage", i32),
        ("dwFailShutdownCnt", i32),
        ("dwFailStartupCnt", i32),
        ("dwShutdownFalg", i32),
    ]


class VALUE_RANGE(Structure):
    _fields_ = [("dwMinimum", i32), ("dwMaximum", i32), ("dwDefault", i32)]


class RMC_DATA(Structure):
    _fields_ = [
        ("strLongitude", _text(20)),
        ("strLatitude", _text(20)),
        ("strSpeedKnots", _text(10)),
        ("strStatus", _text(10)),
        ("strUTCTime", _text(15)),
        ("strUTCDate", _text(15)),
        ("strCourse", _text(10)),
    ]


class GGA_DATA(Structure):
    _fields_ = [
        ("strLongitude", _text(20)),
        ("strLatitude", _text(20)),
        ("strAltitude", _text(10)),
        ("strGeoidalSeparation", _text(10)),
        ("strHDOP", _text(5)),
        ("strQuality", _text(5)),
        ("strUTCTime", _text(15)),
        ("strSatelitesUsed", _text(5)),
    ]


class VTG_DATA(Structure):
    _fields_ = [
        ("strTrueCourse", _text(10)),
        ("strMagneticCourse", _text(10)),
        ("strSpeedKnots", _text(10)),
        ("strSpeedKm", _text(10)),
        ("strMode", _text(5)),
    ]


class GLL_DATA(Structure):
    _fields_ = [
        ("strLongitude", _text(20)),
        ("strLatitude", _text(20)),
        ("strUTCTime", _text(15)),
        ("strStatus", _text(10)),
    ]


class GSA_DATA(Structure):
    _fields_ = [
        ("strMode", _text(5)),
        ("strType", _text(5)),
        ("aryubSatelliteID", _bytes(24)),
        ("strPDOP", _text(10)),
        ("strHDOP", _text(10)),
        ("strVDOP", _text(10)),
    ]


class DEF_SATELITE_INFO(Structure):
    _fields_ = [
        ("strSateliteID", _text(5)),
        ("strElevation", _text(5)),
        ("strAzimuth", _text(5)),
        ("strSNR", _text(5)),
    ]


class GSV_DATA(Structure):
    # The two totals are plain char in the header: one byte holding a count.
    _fields_ = [
        ("bGPStotal", c_byte),
        ("bGLONASStotal", c_byte),
        ("stuGPS", DEF_SATELITE_INFO * 12),
        ("stuGLONASS", DEF_SATELITE_INFO * 12),
    ]


class AXIS_RAWDATA(Structure):
    _fields_ = [("wXaxis", i16), ("wYaxis", i16), ("wZaxis", i16), ("wgRange", i16)]


class DRIVING_INFO(Structure):
    _fields_ = [
        ("ubSpeedKm", u8),
        ("ubAcceleratorPedal", u8),
        ("ubFuelLevel", u8),
        ("fTotalDistance", f32),
        ("dwSERV", i32),
        ("ubTachographKm", u8),
        ("fBatteryVolt", f32),
    ]


class ENGINE_INFO(Structure):
    _fields_ = [
        ("uwEngineRPM", u16),
        ("ubEngineLoading", u8),
        ("wCoolantTemp", i16),
        ("wEIMT", i16),
        ("udwTotalFuels", u32),
        ("udwTotalHours", u32),
        ("uwETBP", u16),
        ("fEFR", f32),
        ("fEIFE", f32),
        ("fEODP", f32),
    ]


# Every record of the header, for the layout check.
RECORDS: Tuple[Type[Structure], ...] = (
    DLL_VERSION, WDT_INFO, LBPDEV_INFO, PAIRS_STATUS, LBP_TIMERCFG, INTRUSION_TIME,
    INTRUSION_MSG, GPI_MSG, LCM_INFO, LCMKEY_MSG, PSU_INFO, PSU_WATTS, PSU_SENSORS,
    STARTUP_SCHEME, LOWPOWER_SCHEME, SHUTDOWN_SCHEME, HEATER_SCHEME, IGN_VERSION,
    IGN_RUNTIME_INFO, VALUE_RANGE, RMC_DATA, GGA_DATA, VTG_DATA, GLL_DATA, GSA_DATA,
    DEF_SATELITE_INFO, GSV_DATA, AXIS_RAWDATA, DRIVING_INFO, ENGINE_INFO,
)  # fmt: skip

# Callbacks receive the whole message by value, on a polling thread of the
# API library.
INTRUSION_CALLBACK: Any = CFUNCTYPE(None, INTRUSION_MSG)
GPI_CALLBACK: Any = CFUNCTYPE(None, GPI_MSG)
LCMKEY_CALLBACK: Any = CFUNCTYPE(None, LCMKEY_MSG)
CALLBACK_TYPES: Dict[str, Any] = {
    "INTRUSION_CALLBACK": INTRUSION_CALLBACK,
    "GPI_CALLBACK": GPI_CALLBACK,
    "LCMKEY_CALLBACK": LCMKEY_CALLBACK,
}


def P(t: Any) -> Any:
    return POINTER(t)


# Parameter types of every exported function, in order; all return int.
# Text outputs are char buffers the caller provides (POINTER(c_char)); the
# one text input is c_char_p.
PROTOTYPES: Dict[str, Tuple[Any, ...]] = {
    "ZTK_DLL_Init": (),
    "ZTK_DLL_DeInit": (),
    "ZTK_DLL_Version": (P(DLL_VERSION),),
    # hardware monitor
    "ZTK_HWM_DevInfo": (P(u32),),
    "ZTK_HWM_GetCpuTemp": (u8, P(f32)),
    "ZTK_HWM_GetSysTemp": (u8, P(f32)),
    "ZTK_HWM_GetVcore": (u8, P(f32)),
    "ZTK_HWM_Get12V": (P(f32),),
    "ZTK_HWM_Get5V": (P(f32),),
    "ZTK_HWM_Get3V3": (P(f32),),
    "ZTK_HWM_Get5Vsb": (P(f32),),
    "ZTK_HWM_Get3V3sb": (P(f32),),
    "ZTK_HWM_GetVbat": (P(f32),),
    "ZTK_HWM_GetCpuFan": (u8, P(u16)),
    "ZTK_HWM_GetSysFan": (u8, P(u16)),
    "ZTK_HWM_GetFanSpeed": (u8, P(u16)),
    "ZTK_HWM_GetFanSpeedEx": (u8, P(u16), u8),
    "ZTK_HWM_GetPowerSupply": (u8, P(u16)),
    "ZTK_HWM_CaseOpenStatus": (P(u8),),
    "ZTK_HWM_ClearCaseOpenStatus": (),
    "ZTK_HWM_GetSensorReport": (i32, P(c_char)),
    "ZTK_HWM_GetSensorName": (i32, P(c_char)),
    "ZTK_HWM_IntrCallback": (INTRUSION_CALLBACK, u16),
    # watchdog
    "ZTK_WDT_QueryInfo": (P(WDT_INFO),),
    "ZTK_WDT_Config": (u16, u8),
    "ZTK_WDT_Start": (),
    "ZTK_WDT_Stop": (),
    "ZTK_WDT_Tick": (),
    # general-purpose I/O
    "ZTK_GPIO_GetInfo": (u8, P(u8), P(u8)),
    "ZTK_GPIO_GpoWrite": (u8, u32),
    "ZTK_GPIO_GpoPinWrite": (u8, u8, u8),
    "ZTK_GPIO_GpoRead": (u8, P(u32)),
    "ZTK_GPIO_GpoPinRead": (u8, u8, P(u8)),
    "ZTK_GPIO_GpiRead": (u8, P(u32)),
    "ZTK_GPIO_GpiPinRead": (u8, u8, P(u8)),
    "ZTK_GPIO_GpiCallback": (GPI_CALLBACK, u16),
    # system LED, reset button
    "ZTK_SLED_SetSystemLED": (u8,),
    "ZTK_SLED_GetSystemLED": (P(u8),),
    "ZTK_SWR_GetStatus": (P(u8),),
    "ZTK_SWR_IntrCallback": (INTRUSION_CALLBACK, u16),
    # LAN bypass
    "ZTK_LBP_QueryDevices": (P(u16),),
    "ZTK_LBP_DeviceInfo": (u8, P(LBPDEV_INFO)),
    "ZTK_LBP_FactoryReset": (u8,),
    "ZTK_LBP_SaveConfig": (u8,),
    "ZTK_LBP_GetPairsStatus": (u8, P(PAIRS_STATUS)),
    "ZTK_LBP_SetPairBypass": (u8, u8, u8),
    "ZTK_LBP_SetAllPairs": (u8, u8),
    "ZTK_LBP_SetJustOnPairs": (u8, u8),
    "ZTK_LBP_SetSystemOffPairs": (u8, u8),
    "ZTK_LBP_SetPortDisconnect": (u8, u8, u8),
    "ZTK_LBP_SetAllPortsDisconnect": (u8, u8),
    "ZTK_LBP_TimerConfig": (u8, LBP_TIMERCFG),
    "ZTK_LBP_TimerStart": (u8, u8),
    "ZTK_LBP_TimerStop": (u8, u8),
    "ZTK_LBP_TimerTick": (u8, u8),
    "ZTK_LBP_TimerStatus": (u8, u8, P(u8)),
    "ZTK_LBP_SetFactortPairs": (u8, u8),
    # expansion EEPROMs
    "ZTK_EEP_QueryDevices": (P(u16),),
    "ZTK_EEP_WriteByte": (u8, u32, u8),
    "ZTK_EEP_WriteWord": (u8, u32, u16),
    "ZTK_EEP_WriteDWord": (u8, u32, u32),
    "ZTK_EEP_WriteBlock": (u8, u32, u16, P(u8)),
    "ZTK_EEP_ReadByte": (u8, u32, P(u8)),
    "ZTK_EEP_ReadWord": (u8, u32, P(u16)),
    "ZTK_EEP_ReadDWord": (u8, u32, P(u32)),
    "ZTK_EEP_ReadBlock": (u8, u32, u16, P(u8)),
    "ZTK_EEP_Erase": (u8,),
    # power supplies, PoE
    "ZTK_PSU_QueryDevices": (P(u16),),
    "ZTK_PSU_DeviceInfo": (P(PSU_INFO),),
    "ZTK_PSU_SensorInfo": (P(PSU_SENSORS),),
    "ZTK_PSU_WattsInfo": (P(PSU_WATTS),),
    "ZTK_PSU_Status": (u8, P(u16)),
    "ZTK_PSU_IntrCallback": (INTRUSION_CALLBACK, u16),
    "ZTK_POE_QueryDevices": (P(u32),),
    "ZTK_POE_SetPortPower": (u8, u8),
    "ZTK_POE_GetPortStatus": (u8, P(u32)),
    # LCD module
    "ZTK_LCM_DeviceOpen": (),
    "ZTK_LCM_DeviceClose": (),
    "ZTK_LCM_DeviceInfo": (P(LCM_INFO),),
    "ZTK_LCM_LightCtrl": (u8,),
    "ZTK_LCM_SetCursor": (u8, u8),
    "ZTK_LCM_WriteString": (c_char_p,),
    "ZTK_LCM_DisplayClear": (),
    "ZTK_LCM_Brightness": (u8,),
    "ZTK_LCM_Reset": (),
    "ZTK_LCM_SetSpeed": (u32,),
    "ZTK_LCM_WrapCtrl": (u8,),
    "ZTK_LCM_CursorModeCtrl": (u8,),
    "ZTK_LCM_KeysStatus": (P(u8),),
    "ZTK_LCM_StartupMsg": (P(u8), u8),
    "ZTK_LCM_KeysCallback": (LCMKEY_CALLBACK, u16),
    # ignition and power
    "ZTK_IGN_VersionInfo": (P(IGN_VERSION),),
    "ZTK_IGN_SetStartupScheme": (STARTUP_SCHEME,),
    "ZTK_IGN_GetStartupScheme": (P(STARTUP_SCHEME),),
    "ZTK_IGN_SetShutdownScheme": (SHUTDOWN_SCHEME,),
    "ZTK_IGN_GetShutdownScheme": (P(SHUTDOWN_SCHEME),),
    "ZTK_IGN_SetLowPowerScheme": (LOWPOWER_SCHEME,),
    "ZTK_IGN_GetLowPowerScheme": (P(LOWPOWER_SCHEME),),
    "ZTK_IGN_LoadFactorySetting": (),
    "ZTK_IGN_SaveToDefault": (),
    "ZTK_IGN_SystemShutdown": (),
    "ZTK_IGN_SetWakeupInput": (u8,),
    "ZTK_IGN_GetWakeupInput": (P(u8),),
    "ZTK_IGN_GetKeyOnStat": (P(u8),),
    "ZTK_IGN_FuncSupport": (P(u16),),
    "ZTK_IGN_StopStartupWdt": (),
    "ZTK_IGN_ReloadStartupWdt": (i32,),
    "ZTK_IGN_RuntimeInfo": (P(IGN_RUNTIME_INFO),),
    "ZTK_IGN_SetDigitalOut": (u32, u32),
    "ZTK_IGN_GetDigitalOut": (u32, P(u32)),
    "ZTK_IGN_GetDigitalIn": (u32, P(u32)),
    "ZTK_IGN_SetPoePower": (u32, u32),
    "ZTK_IGN_GetPoePower": (u32, P(u32)),
    "ZTK_IGN_QueryPoePorts": (P(u32),),
    "ZTK_IGN_SetHeaterScheme": (HEATER_SCHEME,),
    "ZTK_IGN_GetHeaterScheme": (P(HEATER_SCHEME),),
    "ZTK_IGN_GetParamRange": (u8, P(VALUE_RANGE)),
    "ZTK_IGN_GetDigitalPins": (P(u32), P(u32)),
    "ZTK_IGN_IntrCallback": (INTRUSION_CALLBACK, u16),
    # GPS, G-sensor, CAN
    "ZTK_GPS_GetGNRMC": (P(RMC_DATA),),
    "ZTK_GPS_GetGNGGA": (P(GGA_DATA),),
    "ZTK_GPS_GetGNVTG": (P(VTG_DATA),),
    "ZTK_GPS_GetGNGLL": (P(GLL_DATA),),
    "ZTK_GPS_GetGNGSA": (P(GSA_DATA),),
    "ZTK_GPS_GetGPGSV": (P(GSV_DATA),),
    "ZTK_GSR_GetAxisData": (P(AXIS_RAWDATA),),
    "ZTK_GSR_GetAxisOffset": (P(AXIS_RAWDATA),),
    "ZTK_GSR_GetRegData": (u8, P(u8)),
    "ZTK_GSR_SetRegData": (u8, u8),
    "ZTK_CAN_ModuleInfo": (P(c_char),),
    "ZTK_CAN_DrivingInfo": (P(DRIVING_INFO),),
    "ZTK_CAN_EngineInfo": (P(ENGINE_INFO),),
    "ZTK_CAN_VehicleID": (P(c_char),),
    "ZTK_CAN_RawData": (P(u8), P(u8)),
}

# Functions exported under another symbol than their name: this one only
# under its C++ (mangled) symbol for (unsigned char, unsigned char).
SYMBOLS: Dict[str, str] = {"ZTK_LBP_SetFactortPairs": "_Z23ZTK_LBP_SetFactortPairshh"}

# Ranges of the integer parameter types: ctypes would silently keep only
# the low bits of a Python int that does not fit, so slot 257 would reach
# the kit as slot 1.
INT_RANGES: Dict[Any, Tuple[int, int]] = {
    u8: (0, 0xFF),
    u16: (0, 0xFFFF),
    u32: (0, 0xFFFFFFFF),
    i32: (-(2**31), 2**31 - 1),
}

