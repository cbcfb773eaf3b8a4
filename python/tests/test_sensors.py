"""The sensor table against the kit's C catalogue, and each row read on the simulated board."""

from __future__ import annotations

import pathlib
import shutil
import subprocess
from types import SimpleNamespace
from typing import Callable, Dict, List

import pytest

import ztk
from conftest import SOURCE_DIR, Sim

CATALOGUE_DIR = SOURCE_DIR / "include" / "catalogue"


def _c_literal(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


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


def _check_program() -> str:
    """A C++ file that compiles only when every row equals the C catalogue's, in order,
    and each row's method calls the API function of the row's C reader."""
    lines = [
        '#include "sensorcatalogue.h"',
        "using namespace ztksensors;",
        "#define ZTK_READER(reader, call) #call,",
        "constexpr const char* kCalls[] = {",
        '#include "readings.inc"',
        "};",
        f"static_assert(sizeof kSensors / sizeof kSensors[0] == {len(ztk.SENSORS)}, \"row count\");",
    ]
    for i, s in enumerate(ztk.SENSORS):
        bit = "kUnannounced" if s.bit is None else str(s.bit)
        fields = [
            f"sameText(kSensors[{i}].key, {_c_literal(s.key)})",
            f"sameText(kSensors[{i}].label, {_c_literal(s.label)})",
            f"kSensors[{i}].quantity == Quantity::{s.quantity.value.capitalize()}",
            f"sameText(kCalls[static_cast<int>(kSensors[{i}].reader)], {_c_literal(_c_function_of(s))})",
            f"kSensors[{i}].number == {s.number}",
            f"kSensors[{i}].bit == {bit}",
            f"kSensors[{i}].driverId == {s.driver_id}",
            f"kSensors[{i}].scale == {s.scale}",
            f"sameText(kSensors[{i}].unit, {_c_literal(s.unit)})",
        ]
        lines.append(f'static_assert({" && ".join(fields)}, "row {i}: {s.key}");')
    return "\n".join(lines) + "\n"


def test_table_is_the_c_catalogue(tmp_path: pathlib.Path) -> None:
    cxx = shutil.which("c++") or shutil.which("g++")
    if cxx is None:
        pytest.skip("no C++ compiler to read the catalogue with")
    source = tmp_path / "catalogue.cpp"
    source.write_text(_check_program())
    build = subprocess.run(
        [cxx, "-std=c++17", "-fsyntax-only", "-I", str(CATALOGUE_DIR), str(source)], capture_output=True, text=True
    )
    assert build.returncode == 0, "ztk.SENSORS disagrees with the C catalogue:\n" + build.stderr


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
