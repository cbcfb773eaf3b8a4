"""Python bindings of the ZTK board-support kit.

Pure Python over ``libztkapi.so`` (ctypes)::

    import ztk

    with ztk.Board() as board:
        print(board.hwm.cpu_temp(1), "°C")
        board.led.mode = "green"
        with board.gpio.on_change(lambda msg: print(msg)):
            ...

Every non-zero result of the kit raises :class:`ztk.Error`, and -5 ("the
board lacks it") :class:`ztk.NotSupported`.  See docs/python.md.
"""

from .board import (
    Board,
    Can,
    Eep,
    Gpio,
    GpioInfo,
    Gps,
    Gsr,
    Hwm,
    Ign,
    Lbp,
    Lcm,
    Led,
    LedMode,
    Poe,
    Psu,
    Swr,
    Wdt,
)
from .errors import Error, LibraryNotFound, NotSupported, Result, result_message
from .events import (
    SOURCE_NAMES,
    EventStream,
    GpiMessage,
    IntrusionMessage,
    LcmKeyMessage,
    Message,
    Subscription,
)
from .lcm import Key
from .library import Api, load_library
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
    SatelliteInfo,
    ShutdownScheme,
    StartupScheme,
    ValueRange,
    VtgData,
    WdtInfo,
)
from .sensors import SENSORS, Sensor, present_sensors

__version__ = "0.1.32"

__all__ = [
    "Api", "AxisRawData", "Board", "Can", "DllVersion", "DrivingInfo", "Eep", "EngineInfo", "Error",
    "EventStream", "GgaData", "GllData", "GpiMessage", "Gpio", "GpioInfo", "Gps", "GsaData", "Gsr",
    "GsvData", "HeaterScheme", "Hwm", "Ign", "IgnRuntimeInfo", "IgnVersion", "IntrusionMessage", "Key", "Lbp",
    "LbpDeviceInfo", "LbpTimerConfig", "Lcm", "LcmInfo", "LcmKeyMessage", "Led", "LedMode",
    "LibraryNotFound", "LowPowerScheme", "Message", "NotSupported", "PairsStatus", "Poe", "Psu",
    "PsuInfo", "PsuSensors", "PsuWatts", "Result", "RmcData", "SENSORS", "SOURCE_NAMES", "SatelliteInfo",
    "Sensor", "ShutdownScheme", "StartupScheme", "Subscription", "Swr", "ValueRange", "VtgData", "Wdt", "WdtInfo",
    "load_library", "present_sensors", "result_message",
]  # fmt: skip
