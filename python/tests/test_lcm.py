"""The LCD module through board.lcm on the simulated board: whole lines on
the screen, and the keys by name, read and as events."""

from __future__ import annotations

from conftest import Collector, Sim

import ztk


def test_show_puts_each_line_on_its_row_and_cuts_it(sim: Sim, board: ztk.Board) -> None:
    board.lcm.open()
    board.lcm.write("old text everywhere " * 4)
    board.lcm.show("Hello", "x" * 25)
    lines = sim.show()["lcm"]["lines"]
    assert lines == ["Hello".ljust(20), "x" * 20, " " * 20, " " * 20]
    # Wrapping is back on for the plain write.
    board.lcm.set_cursor(18, 2)
    board.lcm.write("wrap")
    assert sim.show()["lcm"]["lines"][2:] == [" " * 18 + "wr", "ap".ljust(20)]


def test_keys_by_name_read_and_as_events(sim: Sim, board: ztk.Board) -> None:
    board.lcm.open()
    assert board.lcm.held() == ztk.Key(0)
    sim("lcm", "key", "exit", "--hold", "3000")
    sim("lcm", "key", "down", "--hold", "3000")
    assert board.lcm.held() == ztk.Key.EXIT | ztk.Key.DOWN
    got = Collector()
    with board.lcm.on_key(got, 10):
        events = got.wait(2)
    assert all(e == ztk.Key.EXIT | ztk.Key.DOWN for e in events)
