"""The sensor table's methods, and each row read on the simulated board."""

from __future__ import annotations

from types import SimpleNamespace
from typing import Callable, Dict, List

import pytest

import ztk
from conftest import Sim


class _CallRecorder(Dict[str, Callable[..., int]]):
    """Stands in for a board's readings by C function name and records each name asked for."""

    def __init__(self) -> None:
        super().__init__()
        self.names: List[str] = []

    def __missing__(self, name: str) -> Callable[..., int]:
        self.names.append(name)
        return lambda *args: 0


def _c_function_of(row: ztk.Sensor) -> str:
    """The one C function that ``board.hwm.read(row)`` calls, seen without a board."""
    readings = _CallRecorder()
    ztk.Hwm(SimpleNamespace(_ints=readings, _floats=readings)).read(row)  # type: ignore[arg-type]
    assert len(readings.names) == 1, f"{row.key} reads through {readings.names}"
    return readings.names[0]


def test_each_row_is_read_by_the_hwm_method_of_its_api_function() -> None:
    # The rows come from the C catalogue (python/ztk/_catalogue.py, checked by
    # the build's abi.python_prototypes); a reading without a method that
    # declares it, or a method that calls another function than it declares,
    # would read the wrong sensor or none.
    for row in ztk.SENSORS:
        assert row.function in ztk.sensors._METHODS, f"no ztk.Hwm method declares @reads({row.function!r})"
        assert _c_function_of(row) == row.function, row.key


def test_a_reading_has_one_method() -> None:
    def impostor(self: ztk.Hwm, number: int) -> float:
        return 0.0

    with pytest.raises(ValueError, match="cpu_temp"):
        ztk.sensors.reads("ZTK_HWM_GetCpuTemp")(impostor)
    assert ztk.sensors.SENSORS_BY_KEY["cpu1"].method == "cpu_temp"


def test_each_present_sensor_reads_its_own_driver_sensor(sim: Sim, board: ztk.Board) -> None:
    present = board.hwm.sensors()
    assert present, "the default board announces sensors"
    # A distinct value on every sensor: a row that read another ID would see another's value.
    for s in present:
        sim("set", "sensor", str(s.driver_id), str(1000 * (s.driver_id + 1)))
    for s in present:
        expected = 1000 * (s.driver_id + 1) if s.quantity is ztk.sensors.Quantity.FAN else s.driver_id + 1
        assert board.hwm.read(s.key) == expected, s.key
        assert board.hwm.read(s) == expected, s.key


def test_sensors_outside_the_mask_are_refused_as_absent(board: ztk.Board) -> None:
    mask = board.hwm.dev_info()
    absent = [s for s in ztk.SENSORS if s.bit is None or not mask & (1 << s.bit)]
    assert any(s.bit is None for s in absent) and any(s.bit is not None for s in absent)
    for s in absent:
        with pytest.raises(ztk.NotSupported):
            board.hwm.read(s.key)
