"""Readings, settings and result mapping of ztk.Board on the simulated board."""

from __future__ import annotations

import ctypes
import json
import os
import pathlib
import subprocess
import sys
from typing import Any, Callable, Union

import pytest

import ztk
from conftest import BUILD_DIR, SOURCE_DIR, Sim


def c_float(value: float) -> float:
    """The value of the C float nearest ``value``, as the kit gives it."""
    return float(ctypes.c_float(value).value)


# Sensor ID, text the driver gives, reading through the bindings, expected
# value.  Readings are the kit's C floats, not the shorter decimals near them.
READINGS = [
    (0, "-5500", lambda b: b.hwm.cpu_temp(1), -5.5),
    (3, "61125", lambda b: b.hwm.sys_temp(2), 61.125),
    (5, "1234", lambda b: b.hwm.vcore(2), c_float(1.234)),
    (6, "12180", lambda b: b.hwm.v12(), c_float(12.18)),
    (8, "3312", lambda b: b.hwm.v3v3(), c_float(3.312)),
    (11, "3050", lambda b: b.hwm.vbat(), c_float(3.05)),
    (26, "5120", lambda b: b.hwm.fan_speed(2), 5120),
    (29, "4410", lambda b: b.hwm.fan_speed(3, sensor=2), 4410),
    (54, "229900", lambda b: b.hwm.power_supply(2), 229),
    (2, "47000", lambda b: b.hwm.sensor_report(2), "47000"),
]


@pytest.mark.parametrize("sensor, text, read, expected", READINGS)
def test_readings_follow_the_board(
    sim: Sim, board: ztk.Board, sensor: int, text: str, read: Callable[[ztk.Board], Any], expected: Any
) -> None:
    sim("set", "sensor", str(sensor), text)
    value = read(board)
    assert value == expected
    assert type(value) is type(expected)


def test_switches_latches_and_identity(sim: Sim, board: ztk.Board) -> None:
    assert board.hwm.case_open() is False
    sim("case", "open")
    assert board.hwm.case_open() is True
    sim("case", "close")
    board.hwm.clear_case_open()
    assert board.hwm.case_open() is False

    sim("press-reset")
    assert board.swr.pressed() is True
    assert board.swr.pressed() is False  # a press is reported once

    assert board.hwm.sensor_name(0) == sim.show()["sensors"][0]["name"]
    assert board.hwm.dev_info() == 0x003FFF0F
    assert board.version() == ztk.DllVersion(0, 1, 32, 2260, 0, 1, 40)
    assert board.wdt.info() == ztk.WdtInfo(2, 600, 0)
    assert board.gpio.info() == ztk.GpioInfo(4, 4)


def test_led_modes_by_name_and_number(sim: Sim, board: ztk.Board) -> None:
    def mode() -> Union[ztk.LedMode, int]:  # a fresh read each time, also for mypy
        return board.led.mode

    board.led.mode = "green"
    assert sim.show()["led"] == 1
    assert mode() == "green" and mode() is ztk.LedMode.GREEN
    board.led.mode = ztk.LedMode.OFF
    assert sim.show()["led"] == 0
    sim("set", "led", "2")
    assert mode() == "red"
    # A value outside the modes is shown as it is.  ztksim's own command
    # takes modes only, so the board gets it from a scenario.
    scenario = sim.state.parent / "led7.json"
    sim("save", str(scenario))
    document = json.loads(scenario.read_text())
    document["led"] = 7
    scenario.write_text(json.dumps(document))
    sim("load", str(scenario))
    assert mode() == 7
    with pytest.raises(ValueError):
        board.led.mode = "blue"


def test_gpio_outputs_reach_the_inputs_through_the_loopback(sim: Sim, board: ztk.Board) -> None:
    board.gpio.write(0b1010)
    assert board.gpio.read() == 0b1010
    board.gpio.write_pin(1, True)
    assert board.gpio.read_pin(1) == 1 and board.gpio.read_outputs() == 0b1011
    assert board.gpio.read_output_pin(3) == 0
    sim("loopback", "off")
    sim("gpi", "0x05")
    assert board.gpio.read() == 0x05


def test_lbp_records_and_a_record_passed_by_value(sim: Sim, board: ztk.Board) -> None:
    card = next(s for s in sim.show()["slots"] if s["slot"] == 1)["controller"]
    info = board.lbp.device_info(1)
    assert (info.slot_index, info.version, info.runtime_pairs, info.timer1_max_sec) == (
        1, tuple(card["version"]), card["runtimePairs"], card["timer1Max"],
    )  # fmt: skip
    assert board.lbp.query_devices() & 0b11 == 0b11

    # uwTimeSec sits behind one byte of padding and is followed by two bytes:
    # a record passed with the wrong layout lands in the wrong registers.
    board.lbp.timer_config(1, ztk.LbpTimerConfig(timer_no=2, time_sec=200, action=1, effect=2))
    regs = next(s for s in sim.show()["slots"] if s["slot"] == 1)["controller"]["registers"]
    assert (regs["0x31"]["value"], regs["0x32"]["value"]) == (2, 200)

    board.lbp.set_all_pairs(1, 0b01)
    assert board.lbp.pairs_status(1).runtime_pairs_bypass == 0b01


# What goes wrong, the call that shows it, the code and the exception class.
ERRORS = [
    ("not initialised", None, lambda b: b.hwm.cpu_temp(1), -3, ztk.Error),
    ("kit's range", "open", lambda b: b.gpio.write_pin(5, 1), -4, ztk.Error),
    ("kit's range, third argument", "open", lambda b: b.hwm.fan_speed(1, sensor=3), -4, ztk.Error),
    ("wider than the C parameter", "open", lambda b: b.hwm.cpu_temp(257), -4, ztk.Error),
    ("negative for an unsigned parameter", "open", lambda b: b.lbp.device_info(-1), -4, ztk.Error),
    ("second input wider than its C parameter", "open", lambda b: b.eep.read_byte(0, 2**32), -4, ztk.Error),
    ("reading through a board that is not the open one", "other", lambda b: b.hwm.v12(), -3, ztk.Error),
    ("setting through a board that is not the open one", "other", lambda b: b.wdt.stop(), -3, ztk.Error),
    ("sensor absent on the board", "open", lambda b: b.hwm.cpu_fan(1), -5, ztk.NotSupported),
    ("family without plug-in", "open", lambda b: b.poe.query_devices(), -5, ztk.NotSupported),
    ("vehicle family", "open", lambda b: b.ign.key_on(), -5, ztk.NotSupported),
    ("LCD module closed", "open", lambda b: b.lcm.write("x"), -3, ztk.Error),
    ("LCD keys while the module is closed", "open", lambda b: b.lcm.on_keys(print), -3, ztk.Error),
    ("polling interval below 10 ms", "open", lambda b: b.gpio.on_change(print, 9), -4, ztk.Error),
    ("polling interval retuned to 1000 ms", "open",
     lambda b: (b.gpio.on_change(print, 10), b.gpio.on_change(print, 1000)), -4, ztk.Error),
]  # fmt: skip


@pytest.mark.parametrize("what, state, call, code, cls", ERRORS, ids=[e[0] for e in ERRORS])
def test_results_map_to_exceptions(
    sim: Sim, what: str, state: Any, call: Callable[[ztk.Board], Any], code: int, cls: type
) -> None:
    board = ztk.Board()
    other = ztk.Board()
    if state == "open":
        board.open()
    elif state == "other":
        other.open()
    try:
        with pytest.raises(ztk.Error) as caught:
            call(board)
    finally:
        board.close()
        other.close()
    assert type(caught.value) is cls
    assert caught.value.code == code
    assert caught.value.message == ztk.result_message(code) != ""
    assert caught.value.message in str(caught.value)


class Number(int):
    """An int subclass, as an enum of the application's would be."""


def test_inputs_that_are_not_plain_ints(sim: Sim, board: ztk.Board) -> None:
    # An int subclass is checked like an int; what ctypes cannot convert it
    # refuses with its own error, and the kit is not called.
    sim("set", "sensor", "1", "51000")
    assert board.hwm.cpu_temp(True) == 45.25 and board.hwm.cpu_temp(Number(2)) == 51.0
    with pytest.raises(ztk.Error) as caught:
        board.gpio.read_pin(Number(256))
    assert caught.value.code == -4
    with pytest.raises(ctypes.ArgumentError):
        board.hwm.cpu_temp("1")  # type: ignore[arg-type]


def test_a_driver_value_passes_through(sim: Sim, board: ztk.Board) -> None:
    sim("fault", "add", "driver", "_ztkio_hwm_sensor", "7", "1")
    with pytest.raises(ztk.Error) as caught:
        board.hwm.cpu_temp(1)
    assert (caught.value.code, caught.value.message, type(caught.value)) == (7, "", ztk.Error)
    assert "result 7" in str(caught.value)


def test_one_board_open_at_a_time_and_a_failed_init_is_retried(sim: Sim) -> None:
    with ztk.Board():
        with pytest.raises(ztk.Error) as busy:
            ztk.Board().open()
        assert busy.value.code == -6

    sim("set", "bios-id", "QJ-0001")
    sim("set", "uefi", "none")
    with pytest.raises(ztk.Error) as mismatch:
        ztk.Board().open()
    assert mismatch.value.code == -7
    sim("set", "bios-id", "VXA-2260B")
    with ztk.Board() as b:
        assert b.hwm.cpu_temp(1) == 45.25


# Runs in a process of its own whose loader path is a folder of links to the
# kit's libraries; the board library is linked in only after the first try.
_LATE_BOARD_LIBRARY = """
import os, sys, ztk
folder = sys.argv[1]
try:
    ztk.Board().open()
    print("opened without the board library")
except ztk.Error as e:
    print("first", e.code)
os.symlink(sys.argv[2], os.path.join(folder, "vxa2260.so"))
with ztk.Board() as b:
    print("second", b.hwm.cpu_temp(1))
"""


def test_an_attach_failure_does_not_stick(sim: Sim, tmp_path: pathlib.Path) -> None:
    # After a failed attach the kit answers 0 to Init without retrying until
    # DeInit; the bindings de-initialise, so installing the file is enough.
    folder = tmp_path / "lib"
    folder.mkdir()
    for lib in (BUILD_DIR / "lib").glob("*.so"):
        if lib.name != "vxa2260.so":
            (folder / lib.name).symlink_to(lib)
    env = dict(os.environ, LD_LIBRARY_PATH=f"{folder}:{BUILD_DIR / 'lib' / 'ztksim'}", PYTHONPATH=str(SOURCE_DIR / "python"))
    done = subprocess.run(
        [sys.executable, "-c", _LATE_BOARD_LIBRARY, str(folder), str(BUILD_DIR / "lib" / "vxa2260.so")],
        env=env, capture_output=True, text=True, timeout=60,
    )  # fmt: skip
    assert done.stdout.split() == ["first", "-2", "second", "45.25"], done.stderr


_LOAD = """
import sys, ztk
try:
    ztk.load_library(sys.argv[1] if len(sys.argv) > 1 else None)
    print("loaded")
except ztk.LibraryNotFound as e:
    print(e)
"""


@pytest.mark.parametrize(
    "argument, env, expected",
    [
        (None, {"LD_LIBRARY_PATH": "/nonexistent"}, ["libztkapi.so", "LD_LIBRARY_PATH='/nonexistent'", "ZTK_LIBRARY"]),
        (None, {"ZTK_LIBRARY": "/opt/none/libztkapi.so"}, ["/opt/none/libztkapi.so", "from ZTK_LIBRARY"]),
        ("/opt/none", {}, ["/opt/none", "given as argument"]),
        (str(BUILD_DIR / "lib" / "ztksim" / "libztkio.so"), {}, ["libztkio.so", "not the ZTK API library"]),
        (str(BUILD_DIR / "lib"), {"LD_LIBRARY_PATH": "/nonexistent"}, ["loaded"]),
        (None, {"ZTK_LIBRARY": str(BUILD_DIR / "lib" / "libztkapi.so"), "LD_LIBRARY_PATH": "/nonexistent"}, ["loaded"]),
    ],
    ids=["search path", "ZTK_LIBRARY", "argument", "not the API library", "folder argument", "ZTK_LIBRARY file"],
)
def test_library_location_and_what_a_failure_names(argument: Any, env: Any, expected: Any) -> None:
    base = {k: v for k, v in os.environ.items() if k not in ("ZTK_LIBRARY", "LD_PRELOAD")}
    base.update(env, PYTHONPATH=str(SOURCE_DIR / "python"))
    args = [sys.executable, "-c", _LOAD] + ([argument] if argument else [])
    done = subprocess.run(args, env=base, capture_output=True, text=True, timeout=60)
    for part in expected:
        assert part in done.stdout, done.stdout + done.stderr
