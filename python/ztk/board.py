"""The board: lifecycle and the kit's families as attributes."""

from __future__ import annotations

import atexit
import ctypes
import dataclasses
import enum
import threading
from ctypes import byref, c_ubyte, c_uint, c_ushort
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Type, TypeVar, Union

from . import _c
from .errors import Error, Result, error_for
from .events import (
    DEFAULT_INTERVAL_MS,
    DEFAULT_SOURCES,
    SOURCES,
    EventStream,
    GpiMessage,
    IntrusionMessage,
    LcmKeyMessage,
    Listener,
    Source,
    Subscription,
    dispatching,
    validate_sources,
)
from .lcm import LcmScreen
from .library import Api, PathArg, load_library, out_of_range
from .records import (
    AxisRawData,
    DllVersion,
    DrivingInfo,
    EngineInfo,
    GgaData,
    GllData,
    GsaData,
    GsvData,
    HeaterScheme,
    IgnRuntimeInfo,
    IgnVersion,
    LbpDeviceInfo,
    LbpTimerConfig,
    LcmInfo,
    LowPowerScheme,
    PairsStatus,
    PsuInfo,
    PsuSensors,
    PsuWatts,
    RmcData,
    ShutdownScheme,
    StartupScheme,
    ValueRange,
    VtgData,
    WdtInfo,
    from_c,
    to_c,
)
from .sensors import SENSORS_BY_KEY, Sensor, present_sensors, reads

R = TypeVar("R")

# Room for the driver's sensor texts (30 bytes are enough) and the CAN texts,
# whose length the header leaves to the board library.
_TEXT_BUFFER = 256
# Raw CAN data: the count is one unsigned byte.
_CAN_RAW_BUFFER = 256


def _reading(board: "Board", name: str) -> Callable[..., Any]:
    """``name``, a C function of integer inputs whose last parameter is its one
    output, as a function of the inputs that returns the output's value.

    It makes the checks of every other call: the board is the open one, each
    input fits its C parameter (else :class:`ztk.Error` -4 without calling the
    kit), the result is 0.  Readings are often made in a loop, so these are
    written out for each number of inputs rather than looped over.
    """
    fn, bounds = board._api.entry(name)
    out_type = _c.PROTOTYPES[name][-1]._type_
    ranges = [(lo, hi) for _, lo, hi in bounds]
    if len(ranges) != len(_c.PROTOTYPES[name]) - 1 or len(ranges) > 2:
        raise TypeError(f"{name} is not a function of up to two integers and one output")

    # An input that does not compare with an int is left to ctypes, which
    # refuses it with its own error as for every other call.
    def fits(arg: Any, lo: int, hi: int) -> bool:
        try:
            return bool(lo <= arg <= hi)
        except TypeError:
            return True

    if not ranges:

        def read0() -> Any:
            if _open_board is not board and _open_board is not None:
                raise _not_the_open_board(name)
            out = out_type()
            code = fn(out)
            if code:
                raise error_for(code, name)
            return out.value

        return read0
    (lo0, hi0) = ranges[0]
    if len(ranges) == 1:

        def read1(a: Any) -> Any:
            if _open_board is not board and _open_board is not None:
                raise _not_the_open_board(name)
            if not (lo0 <= a <= hi0 if type(a) is int else fits(a, lo0, hi0)):
                raise out_of_range(name, 0, a, lo0, hi0)
            out = out_type()
            code = fn(a, out)
            if code:
                raise error_for(code, name)
            return out.value

        return read1
    (lo1, hi1) = ranges[1]

    def read2(a: Any, b: Any) -> Any:
        if _open_board is not board and _open_board is not None:
            raise _not_the_open_board(name)
        if not (lo0 <= a <= hi0 if type(a) is int else fits(a, lo0, hi0)):
            raise out_of_range(name, 0, a, lo0, hi0)
        if not (lo1 <= b <= hi1 if type(b) is int else fits(b, lo1, hi1)):
            raise out_of_range(name, 1, b, lo1, hi1)
        out = out_type()
        code = fn(a, b, out)
        if code:
            raise error_for(code, name)
        return out.value

    return read2


class _Readings(Dict[str, Callable[..., R]]):
    """A board's readings of one Python type by function name, each made by
    :func:`_reading` on first use."""

    def __init__(self, board: "Board") -> None:
        super().__init__()
        self._board = board

    def __missing__(self, name: str) -> Callable[..., R]:
        read: Callable[..., R] = _reading(self._board, name)
        self[name] = read
        return read


class _Family:
    def __init__(self, board: "Board") -> None:
        self._board = board
        self._ints = board._ints
        self._floats = board._floats

    def _call(self, name: str, *args: Any) -> None:
        self._board._call(name, *args)

    def _record(self, name: str, cls: Type[R], *args: Any, **preset: Any) -> R:
        raw = cls._ctype_()  # type: ignore[attr-defined]
        for field, value in preset.items():
            setattr(raw, field, value)
        self._call(name, *args, byref(raw))
        return from_c(cls, raw)

    def _text(self, name: str, *args: Any) -> str:
        buf = ctypes.create_string_buffer(_TEXT_BUFFER)
        self._call(name, *args, buf)
        return buf.value.decode("utf-8", "replace")

    def _subscribe(self, source: str, callback: Callable[[Any], None], interval_ms: int) -> Subscription:
        return self._board._subscribe(source, callback, interval_ms)


class Hwm(_Family):
    """Hardware monitor: temperatures in °C, voltages in V, fan speeds in rpm.

    A sensor the board lacks raises :class:`ztk.NotSupported`.  Each method
    that reads a reading of the sensor catalogue declares its API function
    with :func:`ztk.sensors.reads`, which makes it the method of that
    reading's rows.
    """

    def dev_info(self) -> int:
        """Capability mask of the board's sensors (bit table in docs/api.md)."""
        return self._ints["ZTK_HWM_DevInfo"]()

    @reads("ZTK_HWM_GetCpuTemp")
    def cpu_temp(self, cpu: int) -> float:
        """Temperature of CPU ``cpu`` (1, 2), °C."""
        return self._floats["ZTK_HWM_GetCpuTemp"](cpu)

    @reads("ZTK_HWM_GetSysTemp")
    def sys_temp(self, sensor: int) -> float:
        """System temperature ``sensor`` (1, 2), °C."""
        return self._floats["ZTK_HWM_GetSysTemp"](sensor)

    @reads("ZTK_HWM_GetVcore")
    def vcore(self, cpu: int) -> float:
        """Core voltage of CPU ``cpu`` (1, 2), V."""
        return self._floats["ZTK_HWM_GetVcore"](cpu)

    @reads("ZTK_HWM_Get12V")
    def v12(self) -> float:
        """+12 V rail, V."""
        return self._floats["ZTK_HWM_Get12V"]()

    @reads("ZTK_HWM_Get5V")
    def v5(self) -> float:
        """+5 V rail, V."""
        return self._floats["ZTK_HWM_Get5V"]()

    @reads("ZTK_HWM_Get3V3")
    def v3v3(self) -> float:
        """+3.3 V rail, V."""
        return self._floats["ZTK_HWM_Get3V3"]()

    @reads("ZTK_HWM_Get5Vsb")
    def v5sb(self) -> float:
        """+5 V standby rail, V."""
        return self._floats["ZTK_HWM_Get5Vsb"]()

    @reads("ZTK_HWM_Get3V3sb")
    def v3v3sb(self) -> float:
        """+3.3 V standby rail, V."""
        return self._floats["ZTK_HWM_Get3V3sb"]()

    @reads("ZTK_HWM_GetVbat")
    def vbat(self) -> float:
        """Battery, V."""
        return self._floats["ZTK_HWM_GetVbat"]()

    @reads("ZTK_HWM_GetCpuFan")
    def cpu_fan(self, cpu: int) -> int:
        """Fan of CPU ``cpu`` (1, 2), rpm."""
        return self._ints["ZTK_HWM_GetCpuFan"](cpu)

    @reads("ZTK_HWM_GetSysFan")
    def sys_fan(self, fan: int) -> int:
        """System fan ``fan`` (1, 2), rpm."""
        return self._ints["ZTK_HWM_GetSysFan"](fan)

    @reads("ZTK_HWM_GetFanSpeed")
    def fan_speed(self, fan: int, sensor: Optional[int] = None) -> int:
        """Fan ``fan`` (1..8), rpm: its A sensor, or ``sensor`` 1 (A) or 2 (B)."""
        if sensor is None:
            return self._ints["ZTK_HWM_GetFanSpeed"](fan)
        out = c_ushort()
        self._call("ZTK_HWM_GetFanSpeedEx", fan, byref(out), sensor)
        return int(out.value)

    @reads("ZTK_HWM_GetPowerSupply")
    def power_supply(self, psu: int) -> int:
        """Input voltage of power supply ``psu`` (1, 2), whole volts."""
        return self._ints["ZTK_HWM_GetPowerSupply"](psu)

    def sensors(self) -> List[Sensor]:
        """The sensors the board has, by its capability mask, in catalogue order."""
        return present_sensors(self.dev_info())

    def read(self, sensor: Union[str, Sensor]) -> Union[float, int]:
        """The value of one sensor of the catalogue, by its key or row, in its unit."""
        row = SENSORS_BY_KEY[sensor] if isinstance(sensor, str) else sensor
        method: Callable[..., Union[float, int]] = getattr(self, row.method)
        return method(row.number) if row.number else method()

    def case_open(self) -> bool:
        """Whether the case-open latch is set."""
        return bool(self._ints["ZTK_HWM_CaseOpenStatus"]())

    def clear_case_open(self) -> None:
        """Clears the case-open latch; it sets again while the case stays open."""
        self._call("ZTK_HWM_ClearCaseOpenStatus")

    def sensor_report(self, sensor_id: int) -> str:
        """The driver's raw text of sensor 0..61: thousandths of a degree, mV or rpm."""
        return self._text("ZTK_HWM_GetSensorReport", sensor_id)

    def sensor_name(self, sensor_id: int) -> str:
        """The driver's name of sensor 0..61."""
        return self._text("ZTK_HWM_GetSensorName", sensor_id)

    def on_case_open(
        self, callback: Callable[[IntrusionMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` when the case-open latch changes (status 1 latched, 0 cleared).

        The latch is polled every ``interval_ms`` (10..999) ms on a thread of the kit.
        """
        return self._subscribe("case_open", callback, interval_ms)


class Wdt(_Family):
    """Watchdog.  When the countdown runs out, the board resets."""

    def info(self) -> WdtInfo:
        """Watchdog capabilities."""
        return self._record("ZTK_WDT_QueryInfo", WdtInfo)

    def config(self, count: int, time_base: int = 1) -> None:
        """Sets the time-out to ``count`` units of ``time_base`` (1 = seconds); does not start it."""
        self._call("ZTK_WDT_Config", count, time_base)

    def start(self, seconds: Optional[int] = None) -> None:
        """Starts the countdown, first setting a time-out of ``seconds`` s when given."""
        if seconds is not None:
            self.config(seconds, 1)
        self._call("ZTK_WDT_Start")

    def stop(self) -> None:
        """Stops the countdown."""
        self._call("ZTK_WDT_Stop")

    def tick(self) -> None:
        """Restarts the countdown from the configured time-out."""
        self._call("ZTK_WDT_Tick")


@dataclasses.dataclass(frozen=True)
class GpioInfo:
    """Counts of general-purpose inputs and outputs of a group."""

    inputs: int
    outputs: int


class Gpio(_Family):
    """General-purpose I/O.  Pin n is bit n-1 of a register value; group 0 is the board's."""

    def info(self, group: int = 0) -> GpioInfo:
        """Number of inputs and outputs."""
        gpis, gpos = c_ubyte(), c_ubyte()
        self._call("ZTK_GPIO_GetInfo", group, byref(gpis), byref(gpos))
        return GpioInfo(gpis.value, gpos.value)

    def read(self, group: int = 0) -> int:
        """Input levels, one bit per input."""
        return self._ints["ZTK_GPIO_GpiRead"](group)

    def read_pin(self, pin: int, group: int = 0) -> int:
        """Level of input ``pin`` (1..count), 0 or 1."""
        return self._ints["ZTK_GPIO_GpiPinRead"](group, pin)

    def read_outputs(self, group: int = 0) -> int:
        """Output levels as last written through the kit, one bit per output."""
        return self._ints["ZTK_GPIO_GpoRead"](group)

    def read_output_pin(self, pin: int, group: int = 0) -> int:
        """Level of output ``pin`` as last written, 0 or 1."""
        return self._ints["ZTK_GPIO_GpoPinRead"](group, pin)

    def write(self, value: int, group: int = 0) -> None:
        """Drives all outputs: bit n-1 of ``value`` is output n."""
        self._call("ZTK_GPIO_GpoWrite", group, value)

    def write_pin(self, pin: int, level: Union[int, bool], group: int = 0) -> None:
        """Drives output ``pin`` (1..count) to ``level`` (0 or 1)."""
        self._call("ZTK_GPIO_GpoPinWrite", group, pin, int(level))

    def on_change(
        self, callback: Callable[[GpiMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` when the inputs change, polled every ``interval_ms`` (10..999) ms."""
        return self._subscribe("gpio", callback, interval_ms)


class LedMode(str, enum.Enum):
    """Modes of the system LED; compares equal to its name."""

    OFF = "off"
    GREEN = "green"
    RED = "red"  #: red or amber, by board


_LED_CODES: Dict[LedMode, int] = {LedMode.OFF: 0, LedMode.GREEN: 1, LedMode.RED: 2}
_LED_NAMES: Dict[str, LedMode] = {"off": LedMode.OFF, "green": LedMode.GREEN, "red": LedMode.RED, "amber": LedMode.RED}


class _LedModeAttribute:
    """``board.led.mode``: reads a :class:`LedMode` (or a raw number), takes a mode, name or number."""

    def __get__(self, led: Optional["Led"], owner: Any) -> Union[LedMode, int]:
        if led is None:
            raise AttributeError("mode")
        code = led._ints["ZTK_SLED_GetSystemLED"]()
        for mode, value in _LED_CODES.items():
            if value == code:
                return mode
        return code

    def __set__(self, led: "Led", mode: Union[LedMode, str, int]) -> None:
        if isinstance(mode, LedMode):
            code = _LED_CODES[mode]
        elif isinstance(mode, str):
            if mode.lower() not in _LED_NAMES:
                raise ValueError(f"unknown LED mode {mode!r}; use off, green, red (amber) or a number")
            code = _LED_CODES[_LED_NAMES[mode.lower()]]
        else:
            code = int(mode)
        led._call("ZTK_SLED_SetSystemLED", code)


class Led(_Family):
    """System LED: ``board.led.mode = "green"``; modes off, green, red (red or amber)."""

    mode = _LedModeAttribute()


class Swr(_Family):
    """Software-reset button."""

    def pressed(self) -> bool:
        """Whether a press of the button was detected."""
        return bool(self._ints["ZTK_SWR_GetStatus"]())

    def on_change(
        self, callback: Callable[[IntrusionMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` when the button state changes (status 1 pressed, 0 released)."""
        return self._subscribe("reset_button", callback, interval_ms)


class Lbp(_Family):
    """LAN bypass.  Slot 0 is the mainboard, 1..8 the expansion slots.

    Pair masks: bit 0 pair 1, bit 1 pair 2.  Port masks: bit p-1 port p.
    """

    def query_devices(self) -> int:
        """Mask of the slots where a controller answers (bit n: slot n)."""
        return self._ints["ZTK_LBP_QueryDevices"]()

    def device_info(self, slot: int) -> LbpDeviceInfo:
        """The controller of ``slot``: type, version, pairs each state can bypass, timer maxima."""
        return self._record("ZTK_LBP_DeviceInfo", LbpDeviceInfo, slot)

    def factory_reset(self, slot: int) -> None:
        self._call("ZTK_LBP_FactoryReset", slot)

    def save_config(self, slot: int) -> None:
        self._call("ZTK_LBP_SaveConfig", slot)

    def pairs_status(self, slot: int) -> PairsStatus:
        """Bypass and disconnect settings of ``slot``."""
        return self._record("ZTK_LBP_GetPairsStatus", PairsStatus, slot)

    def set_pair_bypass(self, slot: int, pair: int, enable: Union[int, bool]) -> None:
        """Bypasses (1) or normalises (0) ``pair`` (1, 2) at run time."""
        self._call("ZTK_LBP_SetPairBypass", slot, pair, int(enable))

    def set_all_pairs(self, slot: int, pairs: int) -> None:
        """Run-time bypass pair mask."""
        self._call("ZTK_LBP_SetAllPairs", slot, pairs)

    def set_just_on_pairs(self, slot: int, pairs: int) -> None:
        """Pair mask bypassed just after power-on."""
        self._call("ZTK_LBP_SetJustOnPairs", slot, pairs)

    def set_system_off_pairs(self, slot: int, pairs: int) -> None:
        """Pair mask bypassed while the system is off."""
        self._call("ZTK_LBP_SetSystemOffPairs", slot, pairs)

    def set_port_disconnect(self, slot: int, port: int, enable: Union[int, bool]) -> None:
        """Disconnects ``port`` at run time; the other ports reconnect."""
        self._call("ZTK_LBP_SetPortDisconnect", slot, port, int(enable))

    def set_all_ports_disconnect(self, slot: int, ports: int) -> None:
        """Run-time disconnect port mask."""
        self._call("ZTK_LBP_SetAllPortsDisconnect", slot, ports)

    def timer_config(self, slot: int, config: LbpTimerConfig) -> None:
        """Configures a bypass timer (time in seconds)."""
        self._call("ZTK_LBP_TimerConfig", slot, to_c(config))

    def timer_start(self, slot: int, timer: int) -> None:
        self._call("ZTK_LBP_TimerStart", slot, timer)

    def timer_stop(self, slot: int, timer: int) -> None:
        self._call("ZTK_LBP_TimerStop", slot, timer)

    def timer_tick(self, slot: int, timer: int) -> None:
        """Reloads a running timer."""
        self._call("ZTK_LBP_TimerTick", slot, timer)

    def timer_status(self, slot: int, timer: int) -> int:
        """The timer's state byte (1: running, a tick is accepted)."""
        return self._ints["ZTK_LBP_TimerStatus"](slot, timer)

    def set_factory_pairs(self, slot: int, pairs: int) -> None:
        """Factory-default bypass pairs (``ZTK_LBP_SetFactortPairs``, a C++ symbol of the kit)."""
        self._call("ZTK_LBP_SetFactortPairs", slot, pairs)


class Eep(_Family):
    """Expansion EEPROMs: device 0 the mainboard's, 1..8 the cards'; values little-endian."""

    def query_devices(self) -> int:
        """Mask of the devices that answer."""
        return self._ints["ZTK_EEP_QueryDevices"]()

    def read_byte(self, device: int, addr: int) -> int:
        return self._ints["ZTK_EEP_ReadByte"](device, addr)

    def read_word(self, device: int, addr: int) -> int:
        return self._ints["ZTK_EEP_ReadWord"](device, addr)

    def read_dword(self, device: int, addr: int) -> int:
        return self._ints["ZTK_EEP_ReadDWord"](device, addr)

    def read_block(self, device: int, addr: int, length: int) -> bytes:
        """``length`` bytes from ``addr``."""
        buf = (c_ubyte * max(length, 1))()
        self._call("ZTK_EEP_ReadBlock", device, addr, length, buf)
        return bytes(buf)[:length]

    def write_byte(self, device: int, addr: int, value: int) -> None:
        self._call("ZTK_EEP_WriteByte", device, addr, value)

    def write_word(self, device: int, addr: int, value: int) -> None:
        self._call("ZTK_EEP_WriteWord", device, addr, value)

    def write_dword(self, device: int, addr: int, value: int) -> None:
        self._call("ZTK_EEP_WriteDWord", device, addr, value)

    def write_block(self, device: int, addr: int, data: bytes) -> None:
        """Writes ``data`` from ``addr``."""
        buf = (c_ubyte * max(len(data), 1))(*data)
        self._call("ZTK_EEP_WriteBlock", device, addr, len(data), buf)

    def erase(self, device: int) -> None:
        self._call("ZTK_EEP_Erase", device)


class Psu(_Family):
    """Power supplies 1 and 2 (identification, readings, PMBus status)."""

    def query_devices(self) -> int:
        """Mask of the supplies present (bit 0: supply 1)."""
        return self._ints["ZTK_PSU_QueryDevices"]()

    def device_info(self, psu: int) -> PsuInfo:
        """Manufacturer, model, serial and revision texts."""
        return self._record("ZTK_PSU_DeviceInfo", PsuInfo, ubPsuNo=psu)

    def sensor_info(self, psu: int) -> PsuSensors:
        """Two temperatures (°C) and the fan (rpm)."""
        return self._record("ZTK_PSU_SensorInfo", PsuSensors, ubPsuNo=psu)

    def watts_info(self, psu: int, in_out: int = 0) -> PsuWatts:
        """Volts, amperes and watts of the input (``in_out`` 0) or output (1) side."""
        return self._record("ZTK_PSU_WattsInfo", PsuWatts, ubPsuNo=psu, ubInOut=in_out)

    def status(self, psu: int) -> int:
        """PMBus STATUS_WORD of supply ``psu``."""
        return self._ints["ZTK_PSU_Status"](psu)

    def on_change(
        self, callback: Callable[[IntrusionMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` when a supply's fault summary changes.

        Status bits 0/1 input, 2/3 temperature, 4/5 output voltage, 6/7 output
        current or power, 8/9 fan, of supply 1/2.
        """
        return self._subscribe("psu", callback, interval_ms)


class Poe(_Family):
    """Power-over-Ethernet ports."""

    def query_devices(self) -> int:
        """Port mask."""
        return self._ints["ZTK_POE_QueryDevices"]()

    def set_port_power(self, port: int, enable: Union[int, bool]) -> None:
        self._call("ZTK_POE_SetPortPower", port, int(enable))

    def port_status(self, port: int) -> int:
        return self._ints["ZTK_POE_GetPortStatus"](port)


class Lcm(LcmScreen, _Family):
    """LCD module.  Every call but :meth:`open` raises -3 while the module is closed.

    Whole lines and named keys: :meth:`show`, :meth:`held`, :meth:`on_key`
    (:mod:`ztk.lcm`).

    A module this board opened is closed again when the board closes.
    """

    def open(self) -> None:
        self._call("ZTK_LCM_DeviceOpen")
        self._board._lcm_opened = True

    def close(self) -> None:
        self._call("ZTK_LCM_DeviceClose")
        self._board._lcm_opened = False

    def device_info(self) -> LcmInfo:
        """Module number, version and link speed (baud)."""
        return self._record("ZTK_LCM_DeviceInfo", LcmInfo)

    def light(self, on: Union[int, bool]) -> None:
        """Backlight on or off."""
        self._call("ZTK_LCM_LightCtrl", int(on))

    def set_cursor(self, column: int, row: int) -> None:
        self._call("ZTK_LCM_SetCursor", column, row)

    def write(self, text: str) -> None:
        """Writes ``text`` at the cursor."""
        self._call("ZTK_LCM_WriteString", text.encode("utf-8"))

    def clear(self) -> None:
        self._call("ZTK_LCM_DisplayClear")

    def brightness(self, level: int) -> None:
        self._call("ZTK_LCM_Brightness", level)

    def reset(self) -> None:
        self._call("ZTK_LCM_Reset")

    def set_speed(self, baudrate: int) -> None:
        """Link speed, baud."""
        self._call("ZTK_LCM_SetSpeed", baudrate)

    def wrap(self, on: Union[int, bool]) -> None:
        self._call("ZTK_LCM_WrapCtrl", int(on))

    def cursor_mode(self, mode: int) -> None:
        self._call("ZTK_LCM_CursorModeCtrl", mode)

    def keys(self) -> int:
        """Key bits as read."""
        return int(self._ints["ZTK_LCM_KeysStatus"]())

    def startup_message(self, message: bytes) -> None:
        buf = (c_ubyte * max(len(message), 1))(*message)
        self._call("ZTK_LCM_StartupMsg", buf, len(message))

    def on_keys(
        self, callback: Callable[[LcmKeyMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` every interval while a key is down; the module must be open."""
        return self._subscribe("lcm_keys", callback, interval_ms)


class Ign(_Family):
    """Ignition and power control of vehicle computers (this board has none: -5)."""

    def version_info(self) -> IgnVersion:
        return self._record("ZTK_IGN_VersionInfo", IgnVersion)

    def set_startup_scheme(self, scheme: StartupScheme) -> None:
        self._call("ZTK_IGN_SetStartupScheme", to_c(scheme))

    def startup_scheme(self) -> StartupScheme:
        return self._record("ZTK_IGN_GetStartupScheme", StartupScheme)

    def set_shutdown_scheme(self, scheme: ShutdownScheme) -> None:
        self._call("ZTK_IGN_SetShutdownScheme", to_c(scheme))

    def shutdown_scheme(self) -> ShutdownScheme:
        return self._record("ZTK_IGN_GetShutdownScheme", ShutdownScheme)

    def set_low_power_scheme(self, scheme: LowPowerScheme) -> None:
        """Thresholds in millivolts."""
        self._call("ZTK_IGN_SetLowPowerScheme", to_c(scheme))

    def low_power_scheme(self) -> LowPowerScheme:
        return self._record("ZTK_IGN_GetLowPowerScheme", LowPowerScheme)

    def load_factory_setting(self) -> None:
        self._call("ZTK_IGN_LoadFactorySetting")

    def save_to_default(self) -> None:
        self._call("ZTK_IGN_SaveToDefault")

    def system_shutdown(self) -> None:
        self._call("ZTK_IGN_SystemShutdown")

    def set_wakeup_input(self, inputs: int) -> None:
        self._call("ZTK_IGN_SetWakeupInput", inputs)

    def wakeup_input(self) -> int:
        return self._ints["ZTK_IGN_GetWakeupInput"]()

    def key_on(self) -> int:
        return self._ints["ZTK_IGN_GetKeyOnStat"]()

    def func_support(self) -> int:
        return self._ints["ZTK_IGN_FuncSupport"]()

    def stop_startup_wdt(self) -> None:
        self._call("ZTK_IGN_StopStartupWdt")

    def reload_startup_wdt(self, seconds: int) -> None:
        self._call("ZTK_IGN_ReloadStartupWdt", seconds)

    def runtime_info(self) -> IgnRuntimeInfo:
        return self._record("ZTK_IGN_RuntimeInfo", IgnRuntimeInfo)

    def set_digital_out(self, pins: int, value: int) -> None:
        self._call("ZTK_IGN_SetDigitalOut", pins, value)

    def digital_out(self, pins: int) -> int:
        return self._ints["ZTK_IGN_GetDigitalOut"](pins)

    def digital_in(self, pins: int) -> int:
        return self._ints["ZTK_IGN_GetDigitalIn"](pins)

    def set_poe_power(self, ports: int, enable: int) -> None:
        self._call("ZTK_IGN_SetPoePower", ports, enable)

    def poe_power(self, ports: int) -> int:
        return self._ints["ZTK_IGN_GetPoePower"](ports)

    def query_poe_ports(self) -> int:
        return self._ints["ZTK_IGN_QueryPoePorts"]()

    def set_heater_scheme(self, scheme: HeaterScheme) -> None:
        """Temperatures in milli-degrees Celsius."""
        self._call("ZTK_IGN_SetHeaterScheme", to_c(scheme))

    def heater_scheme(self) -> HeaterScheme:
        return self._record("ZTK_IGN_GetHeaterScheme", HeaterScheme)

    def param_range(self, param: int) -> ValueRange:
        return self._record("ZTK_IGN_GetParamRange", ValueRange, param)

    def digital_pins(self) -> Tuple[int, int]:
        """Masks of the digital output and input pins."""
        outs, ins = c_uint(), c_uint()
        self._call("ZTK_IGN_GetDigitalPins", byref(outs), byref(ins))
        return int(outs.value), int(ins.value)

    def on_change(
        self, callback: Callable[[IntrusionMessage], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` when the ignition key changes (status 1 key on)."""
        return self._subscribe("ignition", callback, interval_ms)


class Gps(_Family):
    """Latest NMEA 0183 sentences of the GPS receiver, as texts."""

    def rmc(self) -> RmcData:
        return self._record("ZTK_GPS_GetGNRMC", RmcData)

    def gga(self) -> GgaData:
        return self._record("ZTK_GPS_GetGNGGA", GgaData)

    def vtg(self) -> VtgData:
        return self._record("ZTK_GPS_GetGNVTG", VtgData)

    def gll(self) -> GllData:
        return self._record("ZTK_GPS_GetGNGLL", GllData)

    def gsa(self) -> GsaData:
        return self._record("ZTK_GPS_GetGNGSA", GsaData)

    def gsv(self) -> GsvData:
        return self._record("ZTK_GPS_GetGPGSV", GsvData)


class Gsr(_Family):
    """G-sensor."""

    def axis_data(self) -> AxisRawData:
        return self._record("ZTK_GSR_GetAxisData", AxisRawData)

    def axis_offset(self) -> AxisRawData:
        return self._record("ZTK_GSR_GetAxisOffset", AxisRawData)

    def reg(self, reg: int) -> int:
        return self._ints["ZTK_GSR_GetRegData"](reg)

    def set_reg(self, reg: int, value: int) -> None:
        self._call("ZTK_GSR_SetRegData", reg, value)


class Can(_Family):
    """CAN-bus vehicle data."""

    def module_info(self) -> str:
        return self._text("ZTK_CAN_ModuleInfo")

    def driving_info(self) -> DrivingInfo:
        """Speed in km/h, battery in volts."""
        return self._record("ZTK_CAN_DrivingInfo", DrivingInfo)

    def engine_info(self) -> EngineInfo:
        """Engine speed in rpm."""
        return self._record("ZTK_CAN_EngineInfo", EngineInfo)

    def vehicle_id(self) -> str:
        return self._text("ZTK_CAN_VehicleID")

    def raw_data(self) -> bytes:
        buf = (c_ubyte * _CAN_RAW_BUFFER)()
        amount = c_ubyte()
        self._call("ZTK_CAN_RawData", buf, byref(amount))
        return bytes(buf)[: amount.value]


# The kit's state is one per process: at most one Board is open at a time.
# The open one is held here, so its C callbacks live as long as the kit may
# call them, even when the program drops its last reference.
_open_lock = threading.Lock()
_open_board: Optional["Board"] = None


def _close_at_exit() -> None:
    # Pollers must not call into an interpreter that is shutting down.
    board = _open_board
    if board is not None:
        try:
            board.close()
        except Exception:
            pass


atexit.register(_close_at_exit)


def _not_the_open_board(name: str) -> Error:
    return error_for(Result.NOTOPEN, name, "this ztk.Board is not the open one")


class Board:
    """The board, through the kit: a context manager.

    ``with ztk.Board() as board:`` initialises the kit (``ZTK_DLL_Init``) on
    entry; on exit it ends every callback and event stream of the board, closes
    the LCD module if the board opened it, and de-initialises the kit.  The
    kit has one state per process, so one Board is open at a time.

    ``library`` is the API library to load (see :func:`ztk.load_library`).
    The families are attributes: ``hwm``, ``wdt``, ``gpio``, ``led``, ``swr``,
    ``lbp``, ``eep``, ``psu``, ``poe``, ``lcm``, ``ign``, ``gps``, ``gsr``, ``can``.
    """

    def __init__(self, library: Optional[PathArg] = None) -> None:
        self._api: Api = load_library(library)
        self._ints: _Readings[int] = _Readings(self)
        self._floats: _Readings[float] = _Readings(self)
        self._open = False
        self._accepting = False
        self._lcm_opened = False
        self._streams: List[EventStream] = []
        self._streams_lock = threading.Lock()
        self._sources: Dict[str, Source] = {
            kind.name: Source(self._api, kind, self._check_accepting) for kind in SOURCES
        }
        self.hwm = Hwm(self)
        self.wdt = Wdt(self)
        self.gpio = Gpio(self)
        self.led = Led(self)
        self.swr = Swr(self)
        self.lbp = Lbp(self)
        self.eep = Eep(self)
        self.psu = Psu(self)
        self.poe = Poe(self)
        self.lcm = Lcm(self)
        self.ign = Ign(self)
        self.gps = Gps(self)
        self.gsr = Gsr(self)
        self.can = Can(self)

    # -- lifecycle -------------------------------------------------------------------

    def open(self) -> "Board":
        """Initialises the kit; raises :class:`ztk.Error` with the kit's result when it cannot."""
        global _open_board
        if dispatching() is not None:
            raise RuntimeError("a ztk.Board cannot be opened from an event callback")
        with _open_lock:
            if self._open:
                return self
            if _open_board is not None:
                raise error_for(Result.BUSY, "ZTK_DLL_Init", "another ztk.Board is open in this process")
            code = self._api.result("ZTK_DLL_Init")
            if code != 0:
                # After a failed attach the kit answers 0 to every further
                # Init without retrying; de-initialising lets the next try
                # start afresh.
                self._api.result("ZTK_DLL_DeInit")
                detail = None
                if code == Result.NOLIB:
                    detail = "the board library (vxa2260.so) is not on the loader's search path"
                raise error_for(code, "ZTK_DLL_Init", detail)
            self._open = True
            self._accepting = True
            _open_board = self
        return self

    def close(self) -> None:
        """Ends every callback and stream of the board, then de-initialises the kit.

        When this returns no callback of this board runs any more.  It cannot
        be called from one of the board's callbacks (it would wait for itself).
        """
        global _open_board
        if dispatching() in self._sources.values():
            raise RuntimeError("a ztk.Board cannot be closed from one of its own event callbacks")
        with _open_lock:
            if not self._open:
                return
            self._accepting = False
            failures: List[BaseException] = []
            try:
                with self._streams_lock:
                    streams = list(self._streams)
                for stream in streams:
                    stream.close()
                # Unregister every source before de-initialising: pollers
                # keep running after ZTK_DLL_DeInit otherwise.
                for source in self._sources.values():
                    try:
                        source.shut()
                    except Exception as exc:
                        failures.append(exc)
                if self._lcm_opened:
                    self._api.result("ZTK_LCM_DeviceClose")
                    self._lcm_opened = False
            finally:
                self._api.result("ZTK_DLL_DeInit")
                self._open = False
                _open_board = None
            if failures:
                raise failures[0]

    def __enter__(self) -> "Board":
        return self.open()

    def __exit__(self, *exc: object) -> None:
        self.close()

    @property
    def is_open(self) -> bool:
        return self._open

    # -- calls -------------------------------------------------------------------------

    def _call(self, name: str, *args: Any) -> None:
        if _open_board is not None and _open_board is not self:
            raise _not_the_open_board(name)
        self._api.call(name, *args)

    def version(self) -> DllVersion:
        """Versions of the API library and the board library."""
        raw = _c.DLL_VERSION()
        self._call("ZTK_DLL_Version", byref(raw))
        return from_c(DllVersion, raw)

    # -- events ------------------------------------------------------------------------

    def _check_accepting(self) -> None:
        if not self._accepting:
            raise error_for(Result.NOTOPEN, None, "the ztk.Board is not open")

    def _subscribe(self, source: str, callback: Listener, interval_ms: int) -> Subscription:
        if not callable(callback):
            raise TypeError("callback must be callable")
        src = self._sources[source]
        return Subscription(src, callback, src.add(callback, interval_ms))

    def events(
        self,
        *sources: str,
        interval_ms: int = DEFAULT_INTERVAL_MS,
        maxsize: int = 1024,
    ) -> EventStream:
        """A stream of the messages of ``sources`` (default: all but the LCD keys).

        Sources: "gpio", "case_open", "reset_button", "psu", "lcm_keys",
        "ignition".  Each is polled every ``interval_ms`` (10..999) ms.  The
        stream is an iterator and an async iterator; it ends when closed or
        when the board closes.
        """
        names: Sequence[str] = sources or DEFAULT_SOURCES
        validate_sources(names)
        if maxsize < 1:
            raise ValueError("maxsize must be at least 1")
        stream = EventStream(maxsize)
        try:
            for name in names:
                stream._subscriptions.append(self._subscribe(name, stream._push, interval_ms))
        except BaseException:
            stream.close()
            raise
        with self._streams_lock:
            self._streams.append(stream)
        stream._on_close = self._forget_stream
        if not self._accepting:
            # The board closed meanwhile, maybe without seeing this stream.
            stream.close()
        return stream

    def _forget_stream(self, stream: EventStream) -> None:
        with self._streams_lock:
            if stream in self._streams:
                self._streams.remove(stream)
