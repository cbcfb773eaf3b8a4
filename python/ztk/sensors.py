"""The board's hardware-monitor sensors, one row each.

The rows are the kit's C sensor catalogue, in its order, as the generated
module ``_catalogue`` carries them: the key the kit's tools use in metrics
and JSON, the label people read, the quantity and unit, the API function
and sensor number that read it, the bit of the capability mask
(``board.hwm.dev_info()``) that says the board has it, the driver's sensor
ID, whose raw text and name ``sensor_report`` and ``sensor_name`` give, and
the scale of that raw text: the driver's integer per unit of the value
(1000 for thousandths of a degree and millivolts, 1 for rpm).  The
:class:`ztk.Hwm` method that reads a row is the one that declares its API
function with :func:`reads`.  A method that returns an int gives the whole
part, truncated toward zero.
"""

from __future__ import annotations

import dataclasses
import enum
from typing import Any, Callable, Dict, List, Optional, Tuple, TypeVar

from . import _catalogue


class Quantity(str, enum.Enum):
    TEMPERATURE = "temperature"
    VOLTAGE = "voltage"
    FAN = "fan"


# The ztk.Hwm method that calls each reading's API function, by that function.
_METHODS: Dict[str, str] = {}

_Method = TypeVar("_Method", bound=Callable[..., Any])


def reads(function: str) -> Callable[[_Method], _Method]:
    """Declares the decorated :class:`ztk.Hwm` method as the one that reads the
    catalogue rows of the API function ``function``, with the row's number."""

    def register(method: _Method) -> _Method:
        if _METHODS.setdefault(function, method.__name__) != method.__name__:
            raise ValueError(f"{function} is read by {_METHODS[function]} already, not also by {method.__name__}")
        return method

    return register


@dataclasses.dataclass(frozen=True)
class Sensor:
    key: str  #: stable name, e.g. "cpu1"
    label: str  #: what people read, e.g. "CPU 1"
    quantity: Quantity
    function: str  #: the API function that reads it, e.g. "ZTK_HWM_GetCpuTemp"
    number: int  #: the function's sensor number; 0 for a rail, whose function takes none
    bit: Optional[int]  #: capability-mask bit; None for a sensor no bit announces
    driver_id: int  #: the driver's sensor ID (0..61); a fan's A rotor
    scale: int  #: the driver's integer per unit of the value
    unit: str

    @property
    def method(self) -> str:
        """The :class:`ztk.Hwm` method that reads it."""
        return _METHODS[self.function]


SENSORS: Tuple[Sensor, ...] = tuple(
    Sensor(key, label, Quantity(quantity), function, number, bit, driver_id, scale, unit)
    for key, label, quantity, function, number, bit, driver_id, scale, unit in _catalogue.SENSORS
)

SENSORS_BY_KEY = {s.key: s for s in SENSORS}


def present_sensors(mask: int) -> List[Sensor]:
    """The sensors whose capability bit is set in ``mask``, in catalogue order."""
    return [s for s in SENSORS if s.bit is not None and mask & (1 << s.bit)]
