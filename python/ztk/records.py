"""The header's records as dataclasses, with their fields under Python names.

Each field names the C field it mirrors in its metadata (``c``); one pair
of converters walks that mapping for every record, so a record is declared
once here and once in :mod:`ztk._c`.  Texts come as ``str`` (up to the
terminating NUL), byte arrays as ``bytes``, floats as the value of the C
float (a sensor at 12.18 V reads 12.180000305175781, the float nearest
12.18; format it for display).
"""

from __future__ import annotations

import ctypes
import dataclasses
from dataclasses import field
import datetime
from typing import Any, ClassVar, Dict, Tuple, Type, TypeVar, cast

from . import _c


def _m(name: str, kind: str = "") -> Dict[str, str]:
    """Field metadata: the C field mirrored and how its value converts."""
    return {"c": name, "kind": kind}


@dataclasses.dataclass(frozen=True)
class DllVersion:
    """Versions of the API library (0.1.32) and of the board library."""

    _ctype_: ClassVar[Any] = _c.DLL_VERSION

    dll_major: int = field(metadata=_m("uwDllMajor"))
    dll_minor: int = field(metadata=_m("uwDllMinor"))
    dll_build: int = field(metadata=_m("uwDllBuild"))
    board_product: int = field(metadata=_m("udwBoardProduct"))  #: board product number, 2260
    board_major: int = field(metadata=_m("uwBoardMajor"))
    board_minor: int = field(metadata=_m("uwBoardMinor"))
    board_build: int = field(metadata=_m("uwBoardBuild"))


@dataclasses.dataclass(frozen=True)
class WdtInfo:
    """Watchdog capabilities."""

    _ctype_: ClassVar[Any] = _c.WDT_INFO

    type: int = field(metadata=_m("ubType"))
    count_max: int = field(metadata=_m("uwCountMax"))  #: largest time-out count
    minute_support: int = field(metadata=_m("ubMinuteSupport"))  #: non-zero: a minute time base exists


@dataclasses.dataclass(frozen=True)
class LbpDeviceInfo:
    """LAN-bypass controller of one slot.  Pair masks: bit 0 pair 1, bit 1 pair 2."""

    _ctype_: ClassVar[Any] = _c.LBPDEV_INFO

    slot_index: int = field(metadata=_m("ubSlotIndex"))
    type: int = field(metadata=_m("ubType"))
    version: Tuple[int, int] = field(metadata=_m("ubVersion", "tuple"))
    modules: int = field(metadata=_m("ubModules"))
    system_off_pairs: int = field(metadata=_m("ubSystemOff_Pairs"))
    just_on_pairs: int = field(metadata=_m("ubJustOn_Pairs"))
    runtime_pairs: int = field(metadata=_m("ubRuntime_Pairs"))
    timer1_max_sec: int = field(metadata=_m("uwTimer1_MaxSec"))  #: seconds
    timer2_max_sec: int = field(metadata=_m("uwTimer2_MaxSec"))  #: seconds
    timer3_max_sec: int = field(metadata=_m("uwTimer3_MaxSec"))  #: seconds


@dataclasses.dataclass(frozen=True)
class PairsStatus:
    """Bypass pair masks and disconnect port masks (bit p-1 = port p) of one slot."""

    _ctype_: ClassVar[Any] = _c.PAIRS_STATUS

    slot_index: int = field(metadata=_m("ubSlotIndex"))
    system_off_pairs_bypass: int = field(metadata=_m("ubSystemOff_PairsBypass"))
    just_on_pairs_bypass: int = field(metadata=_m("ubJustOn_PairsBypass"))
    runtime_pairs_bypass: int = field(metadata=_m("ubRuntime_PairsBypass"))
    just_on_ports_disconnect: int = field(metadata=_m("ubJustOn_PortsDisconnect"))
    runtime_ports_disconnect: int = field(metadata=_m("ubRuntime_PortsDisconnect"))


@dataclasses.dataclass(frozen=True)
class LbpTimerConfig:
    """Configuration of one bypass timer."""

    _ctype_: ClassVar[Any] = _c.LBP_TIMERCFG

    timer_no: int = field(metadata=_m("ubTimerNo"))  #: 1..3
    time_sec: int = field(metadata=_m("uwTimeSec"))  #: time-out, seconds
    action: int = field(metadata=_m("ubAction"))  #: 1 bypass, 2 port disconnect
    effect: int = field(metadata=_m("ubEffect"))  #: pair mask (action 1) or port mask (action 2)


@dataclasses.dataclass(frozen=True)
class LcmInfo:
    """LCD-module identification."""

    _ctype_: ClassVar[Any] = _c.LCM_INFO

    mode_no: int = field(metadata=_m("uwModeNo"))
    version: int = field(metadata=_m("uwVersion"))
    baudrate: int = field(metadata=_m("udwBaudrate"))  #: link speed, baud


@dataclasses.dataclass(frozen=True)
class PsuInfo:
    """Power-supply identification texts."""

    _ctype_: ClassVar[Any] = _c.PSU_INFO

    psu_no: int = field(metadata=_m("ubPsuNo"))
    mfr_id: str = field(metadata=_m("strubMfrId", "text"))
    mfr_model: str = field(metadata=_m("strubMfrModel", "text"))
    mfr_serial: str = field(metadata=_m("strubMfrSerial", "text"))
    mfr_revision: str = field(metadata=_m("strubMfrRevision", "text"))


@dataclasses.dataclass(frozen=True)
class PsuWatts:
    """Power-supply electrical readings of one side (``in_out``)."""

    _ctype_: ClassVar[Any] = _c.PSU_WATTS

    psu_no: int = field(metadata=_m("ubPsuNo"))
    in_out: int = field(metadata=_m("ubInOut"))
    volts: float = field(metadata=_m("fVolts"))  #: V
    amperes: float = field(metadata=_m("fAmperes"))  #: A
    watts: float = field(metadata=_m("fWatts"))  #: W


@dataclasses.dataclass(frozen=True)
class PsuSensors:
    """Power-supply temperatures and fan."""

    _ctype_: ClassVar[Any] = _c.PSU_SENSORS

    psu_no: int = field(metadata=_m("ubPsuNo"))
    temp_1: float = field(metadata=_m("fTemp_1"))
    temp_2: float = field(metadata=_m("fTemp_2"))
    fan_rpm: int = field(metadata=_m("uwFanRpm"))  #: rpm


@dataclasses.dataclass(frozen=True)
class StartupScheme:
    """Start-up scheme of a vehicle computer's ignition control."""

    _ctype_: ClassVar[Any] = _c.STARTUP_SCHEME

    max_fail_startup_cnt: int = field(metadata=_m("dwMaxFailStartupCnt"))
    startup_wdt_time: int = field(metadata=_m("dwStartupWdtTime"))
    key_on_delay_time: int = field(metadata=_m("dwKeyOnDelayTime"))
    start_up_time: int = field(metadata=_m("dwStartUpTime"))


@dataclasses.dataclass(frozen=True)
class LowPowerScheme:
    """Low-power scheme of the ignition control; thresholds in millivolts."""

    _ctype_: ClassVar[Any] = _c.LOWPOWER_SCHEME

    disabled: int = field(metadata=_m("dwDisabled"))
    low_mvolt: int = field(metadata=_m("dwLowmVolt"))  #: mV
    high_mvolt: int = field(metadata=_m("dwHighmVolt"))  #: mV
    confirm_time: int = field(metadata=_m("dwConfirmTime"))


@dataclasses.dataclass(frozen=True)
class ShutdownScheme:
    """Shutdown scheme of the ignition control."""

    _ctype_: ClassVar[Any] = _c.SHUTDOWN_SCHEME

    max_fail_shutdown_cnt: int = field(metadata=_m("dwMaxFailShutdownCnt"))
    key_off_delay_time: int = field(metadata=_m("dwKeyOffDelayTime"))
    shutdown_time: int = field(metadata=_m("dwShutdownTime"))


@dataclasses.dataclass(frozen=True)
class HeaterScheme:
    """Heater scheme of the ignition control; temperatures in milli-degrees Celsius."""

    _ctype_: ClassVar[Any] = _c.HEATER_SCHEME

    mcelsius_min: int = field(metadata=_m("dwmCelsiusMin"))  #: milli-degrees Celsius
    mcelsius_max: int = field(metadata=_m("dwmCelsiusMax"))  #: milli-degrees Celsius


@dataclasses.dataclass(frozen=True)
class IgnVersion:
    """Identification texts of the ignition controller."""

    _ctype_: ClassVar[Any] = _c.IGN_VERSION

    device_id: str = field(metadata=_m("strbDeviceID", "text"))
    version: str = field(metadata=_m("strbVersion", "text"))


@dataclasses.dataclass(frozen=True)
class IgnRuntimeInfo:
    """Run-time state of the ignition controller."""

    _ctype_: ClassVar[Any] = _c.IGN_RUNTIME_INFO

    power_state: int = field(metadata=_m("dwPowerState"))
    input_voltage: int = field(metadata=_m("dwInputVoltage"))
    fail_shutdown_cnt: int = field(metadata=_m("dwFailShutdownCnt"))
    fail_startup_cnt: int = field(metadata=_m("dwFailStartupCnt"))
    shutdown_flag: int = field(metadata=_m("dwShutdownFalg"))


@dataclasses.dataclass(frozen=True)
class ValueRange:
    """Limits and default of one ignition parameter."""

    _ctype_: ClassVar[Any] = _c.VALUE_RANGE

    minimum: int = field(metadata=_m("dwMinimum"))
    maximum: int = field(metadata=_m("dwMaximum"))
    default: int = field(metadata=_m("dwDefault"))


@dataclasses.dataclass(frozen=True)
class RmcData:
    """Latest NMEA RMC sentence, as texts."""

    _ctype_: ClassVar[Any] = _c.RMC_DATA

    longitude: str = field(metadata=_m("strLongitude", "text"))
    latitude: str = field(metadata=_m("strLatitude", "text"))
    speed_knots: str = field(metadata=_m("strSpeedKnots", "text"))
    status: str = field(metadata=_m("strStatus", "text"))
    utc_time: str = field(metadata=_m("strUTCTime", "text"))
    utc_date: str = field(metadata=_m("strUTCDate", "text"))
    course: str = field(metadata=_m("strCourse", "text"))


@dataclasses.dataclass(frozen=True)
class GgaData:
    """Latest NMEA GGA sentence, as texts."""

    _ctype_: ClassVar[Any] = _c.GGA_DATA

    longitude: str = field(metadata=_m("strLongitude", "text"))
    latitude: str = field(metadata=_m("strLatitude", "text"))
    altitude: str = field(metadata=_m("strAltitude", "text"))
    geoidal_separation: str = field(metadata=_m("strGeoidalSeparation", "text"))
    hdop: str = field(metadata=_m("strHDOP", "text"))
    quality: str = field(metadata=_m("strQuality", "text"))
    utc_time: str = field(metadata=_m("strUTCTime", "text"))
    satellites_used: str = field(metadata=_m("strSatelitesUsed", "text"))


@dataclasses.dataclass(frozen=True)
class VtgData:
    """Latest NMEA VTG sentence, as texts."""

    _ctype_: ClassVar[Any] = _c.VTG_DATA

    true_course: str = field(metadata=_m("strTrueCourse", "text"))
    magnetic_course: str = field(metadata=_m("strMagneticCourse", "text"))
    speed_knots: str = field(metadata=_m("strSpeedKnots", "text"))
    speed_km: str = field(metadata=_m("strSpeedKm", "text"))
    mode: str = field(metadata=_m("strMode", "text"))


@dataclasses.dataclass(frozen=True)
class GllData:
    """Latest NMEA GLL sentence, as texts."""

    _ctype_: ClassVar[Any] = _c.GLL_DATA

    longitude: str = field(metadata=_m("strLongitude", "text"))
    latitude: str = field(metadata=_m("strLatitude", "text"))
    utc_time: str = field(metadata=_m("strUTCTime", "text"))
    status: str = field(metadata=_m("strStatus", "text"))


@dataclasses.dataclass(frozen=True)
class GsaData:
    """Latest NMEA GSA sentence; satellite IDs as bytes."""

    _ctype_: ClassVar[Any] = _c.GSA_DATA

    mode: str = field(metadata=_m("strMode", "text"))
    type: str = field(metadata=_m("strType", "text"))
    satellite_ids: bytes = field(metadata=_m("aryubSatelliteID", "bytes"))
    pdop: str = field(metadata=_m("strPDOP", "text"))
    hdop: str = field(metadata=_m("strHDOP", "text"))
    vdop: str = field(metadata=_m("strVDOP", "text"))


@dataclasses.dataclass(frozen=True)
class SatelliteInfo:
    """One satellite of a GSV sentence."""

    _ctype_: ClassVar[Any] = _c.DEF_SATELITE_INFO

    satellite_id: str = field(metadata=_m("strSateliteID", "text"))
    elevation: str = field(metadata=_m("strElevation", "text"))
    azimuth: str = field(metadata=_m("strAzimuth", "text"))
    snr: str = field(metadata=_m("strSNR", "text"))


@dataclasses.dataclass(frozen=True)
class GsvData:
    """Latest GSV sentences: satellite totals and up to 12 satellites of each system."""

    _ctype_: ClassVar[Any] = _c.GSV_DATA

    gps_total: int = field(metadata=_m("bGPStotal"))
    glonass_total: int = field(metadata=_m("bGLONASStotal"))
    gps: Tuple[SatelliteInfo, ...] = field(metadata=_m("stuGPS", "records"))
    glonass: Tuple[SatelliteInfo, ...] = field(metadata=_m("stuGLONASS", "records"))


@dataclasses.dataclass(frozen=True)
class AxisRawData:
    """Raw G-sensor axes and the measuring range in g."""

    _ctype_: ClassVar[Any] = _c.AXIS_RAWDATA

    x_axis: int = field(metadata=_m("wXaxis"))
    y_axis: int = field(metadata=_m("wYaxis"))
    z_axis: int = field(metadata=_m("wZaxis"))
    g_range: int = field(metadata=_m("wgRange"))  #: measuring range, g


@dataclasses.dataclass(frozen=True)
class DrivingInfo:
    """CAN driving data: speed in km/h, battery in volts."""

    _ctype_: ClassVar[Any] = _c.DRIVING_INFO

    speed_km: int = field(metadata=_m("ubSpeedKm"))  #: km/h
    accelerator_pedal: int = field(metadata=_m("ubAcceleratorPedal"))
    fuel_level: int = field(metadata=_m("ubFuelLevel"))
    total_distance: float = field(metadata=_m("fTotalDistance"))
    serv: int = field(metadata=_m("dwSERV"))
    tachograph_km: int = field(metadata=_m("ubTachographKm"))
    battery_volt: float = field(metadata=_m("fBatteryVolt"))  #: V


@dataclasses.dataclass(frozen=True)
class EngineInfo:
    """CAN engine data: speed in rpm."""

    _ctype_: ClassVar[Any] = _c.ENGINE_INFO

    engine_rpm: int = field(metadata=_m("uwEngineRPM"))  #: rpm
    engine_loading: int = field(metadata=_m("ubEngineLoading"))
    coolant_temp: int = field(metadata=_m("wCoolantTemp"))
    eimt: int = field(metadata=_m("wEIMT"))
    total_fuels: int = field(metadata=_m("udwTotalFuels"))
    total_hours: int = field(metadata=_m("udwTotalHours"))
    etbp: int = field(metadata=_m("uwETBP"))
    efr: float = field(metadata=_m("fEFR"))
    eife: float = field(metadata=_m("fEIFE"))
    eodp: float = field(metadata=_m("fEODP"))


# Records of nested arrays, by their C record.
_BY_CTYPE: Dict[Any, Any] = {SatelliteInfo._ctype_: SatelliteInfo}

R = TypeVar("R")


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def _decode(value: Any, kind: str) -> Any:
    if kind == "text":
        return _text(bytes(value))
    if kind == "bytes":
        return bytes(value)
    if kind == "tuple":
        return tuple(value)
    if kind == "records":
        return tuple(from_c(_BY_CTYPE[type(item)], item) for item in value)
    return value


def from_c(cls: Type[R], raw: ctypes.Structure) -> R:
    """The dataclass ``cls`` filled from its C record."""
    values = {
        f.name: _decode(getattr(raw, f.metadata["c"]), f.metadata["kind"])
        for f in dataclasses.fields(cast(Any, cls))
    }
    return cls(**values)


def _encode(value: Any, kind: str, ctype: Any) -> Any:
    if kind == "text":
        return ctype(*value.encode("utf-8")) if issubclass(ctype._type_, ctypes.c_ubyte) else value.encode("utf-8")
    if kind in ("bytes", "tuple"):
        return ctype(*value)
    if kind == "records":
        return ctype(*(to_c(item) for item in value))
    return value


def to_c(record: Any) -> Any:
    """The C record of a dataclass of this module, for passing to the kit."""
    ctype = type(record)._ctype_
    types = dict(ctype._fields_)
    raw = ctype()
    for f in dataclasses.fields(record):
        name = f.metadata["c"]
        setattr(raw, name, _encode(getattr(record, f.name), f.metadata["kind"], types[name]))
    return raw


def local_time(t: _c.INTRUSION_TIME) -> datetime.datetime:
    """The event time stamp, the kit's local calendar time, as an aware datetime.

    A leap second (60) is kept as 59, which datetime can hold.
    """
    naive = datetime.datetime(t.uwYear, t.ubMonth, t.ubDay, t.ubHour, t.ubMinute, min(t.ubSecond, 59))
    return naive.astimezone()
