"""The board's hardware-monitor sensors, one row each.

The rows are the kit's C sensor catalogue, in its order (a test compiles
this table against it): the key the kit's tools use in metrics and JSON,
the label people read, the quantity and unit, the :class:`ztk.Hwm` method
and sensor number that read it, the bit of the capability mask
(``board.hwm.dev_info()``) that says the board has it, the driver's sensor
ID, whose raw text and name ``sensor_report`` and ``sensor_name`` give, and
the scale of that raw text: the driver's integer per unit of the value
(1000 for thousandths of a degree and millivolts, 1 for rpm).  A method
that returns an int gives the whole part, truncated toward zero.
"""

from __future__ import annotations

import dataclasses
import enum
from typing import List, Optional, Tuple


class Quantity(str, enum.Enum):
    TEMPERATURE = "temperature"
    VOLTAGE = "voltage"
    FAN = "fan"


@dataclasses.dataclass(frozen=True)
class Sensor:
    key: str  #: stable name, e.g. "cpu1"
    label: str  #: what people read, e.g. "CPU 1"
    quantity: Quantity
    method: str  #: the ztk.Hwm method that reads it
    number: int  #: the method's sensor number; 0 for a rail, whose method takes none
    bit: Optional[int]  #: capability-mask bit; None for a sensor no bit announces
    driver_id: int  #: the driver's sensor ID (0..61); a fan's A rotor
    scale: int  #: the driver's integer per unit of the value
    unit: str


_T, _V, _F = Quantity.TEMPERATURE, Quantity.VOLTAGE, Quantity.FAN
_MILLI, _WHOLE = 1000, 1

SENSORS: Tuple[Sensor, ...] = (
    #      key          label            quantity  method          no. bit   driver scale  unit
    Sensor("cpu1",       "CPU 1",         _T, "cpu_temp",      1,  0,    0,  _MILLI, "°C"),
    Sensor("cpu2",       "CPU 2",         _T, "cpu_temp",      2,  1,    1,  _MILLI, "°C"),
    Sensor("sys1",       "System 1",      _T, "sys_temp",      1,  2,    2,  _MILLI, "°C"),
    Sensor("sys2",       "System 2",      _T, "sys_temp",      2,  3,    3,  _MILLI, "°C"),
    Sensor("vcore1",     "CPU 1 core",    _V, "vcore",         1,  12,   4,  _MILLI, "V"),
    Sensor("vcore2",     "CPU 2 core",    _V, "vcore",         2,  13,   5,  _MILLI, "V"),
    Sensor("12v",        "+12V",          _V, "v12",           0,  14,   6,  _MILLI, "V"),
    Sensor("5v",         "+5V",           _V, "v5",            0,  15,   7,  _MILLI, "V"),
    Sensor("3v3",        "+3.3V",         _V, "v3v3",          0,  16,   8,  _MILLI, "V"),
    Sensor("5vsb",       "+5V standby",   _V, "v5sb",          0,  17,   9,  _MILLI, "V"),
    Sensor("3v3sb",      "+3.3V standby", _V, "v3v3sb",        0,  18,   10, _MILLI, "V"),
    Sensor("vbat",       "Battery",       _V, "vbat",          0,  19,   11, _MILLI, "V"),
    # The driver reads the supplies' input in millivolts; the method gives whole volts.
    Sensor("psu1_input", "PSU 1 input",   _V, "power_supply",  1,  20,   45, _MILLI, "V"),
    Sensor("psu2_input", "PSU 2 input",   _V, "power_supply",  2,  21,   54, _MILLI, "V"),
    Sensor("cpu_fan1",   "CPU fan 1",     _F, "cpu_fan",       1,  4,    20, _WHOLE, "rpm"),
    Sensor("cpu_fan2",   "CPU fan 2",     _F, "cpu_fan",       2,  5,    21, _WHOLE, "rpm"),
    Sensor("sys_fan1",   "System fan 1",  _F, "sys_fan",       1,  6,    22, _WHOLE, "rpm"),
    Sensor("sys_fan2",   "System fan 2",  _F, "sys_fan",       2,  7,    23, _WHOLE, "rpm"),
    Sensor("fan1",       "Fan 1",         _F, "fan_speed",     1,  8,    24, _WHOLE, "rpm"),
    Sensor("fan2",       "Fan 2",         _F, "fan_speed",     2,  9,    26, _WHOLE, "rpm"),
    Sensor("fan3",       "Fan 3",         _F, "fan_speed",     3,  10,   28, _WHOLE, "rpm"),
    Sensor("fan4",       "Fan 4",         _F, "fan_speed",     4,  11,   30, _WHOLE, "rpm"),
    Sensor("fan5",       "Fan 5",         _F, "fan_speed",     5,  22,   32, _WHOLE, "rpm"),
    Sensor("fan6",       "Fan 6",         _F, "fan_speed",     6,  23,   34, _WHOLE, "rpm"),
    Sensor("fan7",       "Fan 7",         _F, "fan_speed",     7,  24,   36, _WHOLE, "rpm"),
    Sensor("fan8",       "Fan 8",         _F, "fan_speed",     8,  25,   38, _WHOLE, "rpm"),
    # The driver reads ten fan headers; the mask has room for eight, and the
    # kit refuses these two as absent.
    Sensor("fan9",       "Fan 9",         _F, "fan_speed",     9,  None, 40, _WHOLE, "rpm"),
    Sensor("fan10",      "Fan 10",        _F, "fan_speed",     10, None, 42, _WHOLE, "rpm"),
)  # fmt: skip

SENSORS_BY_KEY = {s.key: s for s in SENSORS}


def present_sensors(mask: int) -> List[Sensor]:
    """The sensors whose capability bit is set in ``mask``, in catalogue order."""
    return [s for s in SENSORS if s.bit is not None and mask & (1 << s.bit)]
