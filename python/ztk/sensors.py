"""The board's hardware-monitor sensors, one row each.

The rows are the kit's C sensor catalogue, in its order (a test compiles
this table against it): the key the kit's tools use in metrics and JSON,
the label people read, the quantity and unit, the :class:`ztk.Hwm` method
and sensor number that read it, the bit of the capability mask
(``board.hwm.dev_info()``) that says the board has it, and the driver's
sensor ID, whose raw text and name ``sensor_report`` and ``sensor_name``
give.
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
    unit: str


_T, _V, _F = Quantity.TEMPERATURE, Quantity.VOLTAGE, Quantity.FAN

SENSORS: Tuple[Sensor, ...] = (
    #      key          label            quantity  method          no. bit   driver unit
    Sensor("cpu1",       "CPU 1",         _T, "cpu_temp",      1,  0,    0,  "°C"),
    Sensor("cpu2",       "CPU 2",         _T, "cpu_temp",      2,  1,    1,  "°C"),
    Sensor("sys1",       "System 1",      _T, "sys_temp",      1,  2,    2,  "°C"),
    Sensor("sys2",       "System 2",      _T, "sys_temp",      2,  3,    3,  "°C"),
    Sensor("vcore1",     "CPU 1 core",    _V, "vcore",         1,  12,   4,  "V"),
    Sensor("vcore2",     "CPU 2 core",    _V, "vcore",         2,  13,   5,  "V"),
    Sensor("12v",        "+12V",          _V, "v12",           0,  14,   6,  "V"),
    Sensor("5v",         "+5V",           _V, "v5",            0,  15,   7,  "V"),
    Sensor("3v3",        "+3.3V",         _V, "v3v3",          0,  16,   8,  "V"),
    Sensor("5vsb",       "+5V standby",   _V, "v5sb",          0,  17,   9,  "V"),
    Sensor("3v3sb",      "+3.3V standby", _V, "v3v3sb",        0,  18,   10, "V"),
    Sensor("vbat",       "Battery",       _V, "vbat",          0,  19,   11, "V"),
    # The supplies' input voltage is given in whole volts.
    Sensor("psu1_input", "PSU 1 input",   _V, "power_supply",  1,  20,   45, "V"),
    Sensor("psu2_input", "PSU 2 input",   _V, "power_supply",  2,  21,   54, "V"),
    Sensor("cpu_fan1",   "CPU fan 1",     _F, "cpu_fan",       1,  4,    20, "rpm"),
    Sensor("cpu_fan2",   "CPU fan 2",     _F, "cpu_fan",       2,  5,    21, "rpm"),
    Sensor("sys_fan1",   "System fan 1",  _F, "sys_fan",       1,  6,    22, "rpm"),
    Sensor("sys_fan2",   "System fan 2",  _F, "sys_fan",       2,  7,    23, "rpm"),
    Sensor("fan1",       "Fan 1",         _F, "fan_speed",     1,  8,    24, "rpm"),
    Sensor("fan2",       "Fan 2",         _F, "fan_speed",     2,  9,    26, "rpm"),
    Sensor("fan3",       "Fan 3",         _F, "fan_speed",     3,  10,   28, "rpm"),
    Sensor("fan4",       "Fan 4",         _F, "fan_speed",     4,  11,   30, "rpm"),
    Sensor("fan5",       "Fan 5",         _F, "fan_speed",     5,  22,   32, "rpm"),
    Sensor("fan6",       "Fan 6",         _F, "fan_speed",     6,  23,   34, "rpm"),
    Sensor("fan7",       "Fan 7",         _F, "fan_speed",     7,  24,   36, "rpm"),
    Sensor("fan8",       "Fan 8",         _F, "fan_speed",     8,  25,   38, "rpm"),
    # The driver reads ten fan headers; the mask has room for eight, and the
    # kit refuses these two as absent.
    Sensor("fan9",       "Fan 9",         _F, "fan_speed",     9,  None, 40, "rpm"),
    Sensor("fan10",      "Fan 10",        _F, "fan_speed",     10, None, 42, "rpm"),
)  # fmt: skip

SENSORS_BY_KEY = {s.key: s for s in SENSORS}


def present_sensors(mask: int) -> List[Sensor]:
    """The sensors whose capability bit is set in ``mask``, in catalogue order."""
    return [s for s in SENSORS if s.bit is not None and mask & (1 << s.bit)]
