"""Many boards in one process: nothing is left behind."""

from __future__ import annotations

import ztk
from conftest import Sim, counts


def test_a_thousand_enter_exit_cycles_leave_no_thread_or_descriptor(sim: Sim) -> None:
    def cycle() -> None:
        with ztk.Board() as board:
            sub = board.gpio.on_change(lambda m: None, 10)  # ended by the exit
            board.events("case_open", interval_ms=10)
            assert board.hwm.cpu_temp(1) == 45.25 and sub.active

    cycle()  # first use loads the plug-ins, which stay loaded
    before = counts()
    for _ in range(1000):
        cycle()
    assert counts() == before
