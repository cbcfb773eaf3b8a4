"""The C side of the kit: records, callback types and function prototypes.

Every record mirrors its declaration in ``ztkinc.h`` field by field, with
natural alignment and no packing, as the kit's libraries are compiled;
``python/tests/test_layout.py`` compiles the header and compares every size
and offset.  The prototype table gives each ``ZTK_*`` function its exact
parameter types, so ctypes converts arguments as a C caller would; those of
the operation tables (include/entries/*.def) are generated into
``_prototypes.py`` by ``python/generate_prototypes.cmake``.
"""

from __future__ import annotations

import sys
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

from . import _prototypes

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
# one text input is c_char_p.  The functions of the operation tables come
# from the generated module _prototypes; the others are written out here.
_WRITTEN_OUT: Dict[str, Tuple[Any, ...]] = {
    "ZTK_DLL_Init": (),
    "ZTK_DLL_DeInit": (),
    "ZTK_DLL_Version": (P(DLL_VERSION),),
    # the callback registrations
    "ZTK_HWM_IntrCallback": (INTRUSION_CALLBACK, u16),
    "ZTK_GPIO_GpiCallback": (GPI_CALLBACK, u16),
    "ZTK_SWR_IntrCallback": (INTRUSION_CALLBACK, u16),
    "ZTK_PSU_IntrCallback": (INTRUSION_CALLBACK, u16),
    "ZTK_LCM_KeysCallback": (LCMKEY_CALLBACK, u16),
    "ZTK_IGN_IntrCallback": (INTRUSION_CALLBACK, u16),
    # the LCD module's open state and its text
    "ZTK_LCM_DeviceOpen": (),
    "ZTK_LCM_DeviceClose": (),
    "ZTK_LCM_WriteString": (c_char_p,),
    # C++ linkage: see SYMBOLS
    "ZTK_LBP_SetFactortPairs": (u8, u8),
}
_ROWS = _prototypes.row_prototypes(sys.modules[__name__])
# A function written out here that a table row also declares would silently
# take the place of the row's prototype.
if _ROWS.keys() & _WRITTEN_OUT.keys():
    raise ImportError(f"written out and generated both: {sorted(_ROWS.keys() & _WRITTEN_OUT.keys())}")
PROTOTYPES: Dict[str, Tuple[Any, ...]] = {**_WRITTEN_OUT, **_ROWS}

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

