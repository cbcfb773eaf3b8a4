"""Fixtures of the ztk tests: a fresh simulated board for every test.

The tests run under ``ztksim run`` (python/check.sh does that), which puts
the kit and the simulated driver libraries on the loader's path and
preloads the firmware stand-in.  Each test gets its own board state file;
the driver libraries and the firmware stand-in look ``ZTKSIM_STATE`` up at
every call, so one process serves every test's board in turn.
"""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import time
from typing import Any, Callable, Iterator, List, Optional

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("ZTK_BUILD_DIR", SOURCE_DIR / "build" / "plain"))
sys.path.insert(0, str(SOURCE_DIR / "python"))


def _ztksim_path() -> str:
    built = BUILD_DIR / "bin" / "ztksim"
    if built.exists():
        return str(built)
    found = shutil.which("ztksim")
    if not found:
        raise RuntimeError(f"no ztksim in {built.parent} nor on PATH; set ZTK_BUILD_DIR")
    return found


ZTKSIM = _ztksim_path()

FAST = 10  # ms; the shortest polling interval the kit takes


def pytest_configure(config: pytest.Config) -> None:
    if "libztkfw.so" not in os.environ.get("LD_PRELOAD", ""):
        raise pytest.UsageError("run the tests on the simulated board: ztksim run -- python3 -m pytest python/tests")


class Sim:
    """One simulated board, driven through the ztksim tool."""

    def __init__(self, state: pathlib.Path) -> None:
        self.state = state

    def __call__(self, *args: str) -> str:
        done = subprocess.run(
            [ZTKSIM, "--state", str(self.state), *args],
            capture_output=True, text=True, timeout=60,
        )  # fmt: skip
        if done.returncode != 0:
            raise AssertionError(f"ztksim {' '.join(args)} failed: {done.stdout}{done.stderr}")
        return done.stdout

    def show(self) -> Any:
        return json.loads(self("show", "--json"))


@pytest.fixture
def sim(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> Sim:
    """A fresh default board with the GPIO loopback wired, as the process's board."""
    board = Sim(tmp_path / "board.state")
    board("create", "--loopback", "on")
    monkeypatch.setenv("ZTKSIM_STATE", str(board.state))
    return board


@pytest.fixture
def board(sim: Sim) -> Iterator[Any]:
    import ztk

    with ztk.Board() as b:
        yield b


def wait_for(predicate: Callable[[], bool], timeout: float = 10.0) -> bool:
    """Polls ``predicate`` until it holds or ``timeout`` seconds pass (generous: the machine may be busy)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


class Collector:
    """A thread-safe list that callbacks append to."""

    def __init__(self) -> None:
        self.items: List[Any] = []
        self._lock = threading.Lock()

    def __call__(self, item: Any) -> None:
        with self._lock:
            self.items.append(item)

    def wait(self, count: int = 1, timeout: float = 10.0) -> List[Any]:
        assert wait_for(lambda: len(self.items) >= count, timeout), f"only {self.items} arrived"
        with self._lock:
            return list(self.items)

    def first(self, predicate: Callable[[Any], bool], timeout: float = 10.0) -> Optional[Any]:
        def found() -> bool:
            with self._lock:
                return any(predicate(i) for i in self.items)

        if not wait_for(found, timeout):
            return None
        with self._lock:
            return next(i for i in self.items if predicate(i))


def counts() -> "tuple[int, int]":
    """Threads and open descriptors of this process."""
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))
