"""One board used from several threads at once, closing included."""

from __future__ import annotations

import threading
import time
from typing import Any, Callable, List

import ztk
from conftest import FAST, Collector, Sim, counts, wait_for

THREADS = 4


def _run(workers: List[Callable[[], None]]) -> List[BaseException]:
    """Runs each worker on a thread of its own, all started together; their exceptions."""
    start = threading.Barrier(len(workers), timeout=10)
    raised: List[BaseException] = []

    def run(work: Callable[[], None]) -> None:
        start.wait()
        try:
            work()
        except BaseException as exc:
            raised.append(exc)

    threads = [threading.Thread(target=run, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
        assert not t.is_alive(), "a thread did not end"
    return raised


def test_threads_share_one_board(sim: Sim, board: ztk.Board) -> None:
    threads_before, _ = counts()
    board.gpio.write(0)
    subscribe: List[Callable[[Callable[[Any], None]], ztk.Subscription]] = [
        lambda cb: board.gpio.on_change(cb, FAST),
        lambda cb: board.hwm.on_case_open(cb, FAST),
    ]

    def worker(pin: int) -> Callable[[], None]:
        def work() -> None:
            for n in range(150):
                board.gpio.write_pin(pin, n % 2)
                assert board.hwm.cpu_temp(1) == 45.25 and board.wdt.info().count_max == 600
                if n % 10 == 0:
                    with subscribe[pin % 2](lambda m: None):
                        assert board.gpio.read_output_pin(pin) == n % 2
            board.gpio.write_pin(pin, 1)

        return work

    assert _run([worker(pin) for pin in range(1, THREADS + 1)]) == []
    # Each thread's last write stands: the read-modify-write of the shared
    # output record lost none of the others'.
    assert board.gpio.read_outputs() == 0x0F
    assert wait_for(lambda: counts()[0] == threads_before), "a poller outlived its subscriptions"


def test_closing_while_other_threads_call(sim: Sim) -> None:
    threads_before, _ = counts()
    board = ztk.Board().open()
    got = Collector()
    closed = threading.Event()

    def caller(n: int) -> Callable[[], None]:
        def work() -> None:
            # Reads, writes and subscribes until the board's closing turns
            # every call away.
            while True:
                board.gpio.write_pin(n, 1)
                board.hwm.cpu_temp(1)
                sub = (board.gpio.on_change if n % 2 else board.swr.on_change)(got, FAST)
                sub.cancel()
                if closed.is_set() and not board.is_open:
                    board.hwm.v12()  # raises: the board is closed

        return work

    def closer() -> None:
        time.sleep(0.2)
        board.close()
        closed.set()

    raised = _run([caller(n) for n in range(1, THREADS + 1)] + [closer])
    assert len(raised) == THREADS and all(isinstance(e, ztk.Error) and e.code == -3 for e in raised), raised
    assert wait_for(lambda: counts()[0] == threads_before), "a poller outlived the board"
    seen = len(got.items)
    with ztk.Board() as again:
        again.gpio.write(0)
        time.sleep(0.1)
    assert len(got.items) == seen, "a callback outlived its board"
