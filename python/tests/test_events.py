"""Events: each source, callbacks that misbehave, and the iterator forms."""

from __future__ import annotations

import asyncio
import datetime
import gc
import logging
import threading
import time
import warnings
from typing import Any, Callable, Dict, List, Optional

import pytest

import ztk
from conftest import BUILD_DIR, FAST, Collector, Sim, counts, wait_for


def _loopback_high(board: ztk.Board) -> None:
    """Drives the inputs to 0x0F and lets the input poller see it.

    The kit keeps each poller's previous status for the life of the process
    (0x0F for the inputs at first), across registrations and boards: a short
    registration here takes in whatever an earlier test left, so that only
    the change under test is reported afterwards.
    """
    board.gpio.write(0x0F)
    with board.gpio.on_change(lambda m: None, FAST):
        time.sleep(0.1)


def _psu_plugin_missing() -> Optional[str]:
    if (BUILD_DIR / "lib" / "vxa2260psu.so").exists():
        return None
    return f"no power-supply plug-in vxa2260psu.so in {BUILD_DIR / 'lib'}: the kit cannot read the supplies yet"


# Source, how to prepare, how to make the event, what the message holds.
SOURCES = [
    pytest.param(
        "gpio", _loopback_high, lambda sim, b: b.gpio.write_pin(2, 0),
        lambda m: isinstance(m, ztk.GpiMessage) and (m.group, m.gpis, m.status) == (1, 0x02, 0x0D),
        id="gpio by loopback",
    ),
    pytest.param(
        "case_open", None, lambda sim, b: sim("case", "open"),
        lambda m: isinstance(m, ztk.IntrusionMessage) and (m.occur_item, m.status) == (1, 1),
        id="case open",
    ),
    pytest.param(
        "reset_button", None, lambda sim, b: sim("press-reset"),
        lambda m: isinstance(m, ztk.IntrusionMessage) and (m.occur_item, m.status) == (1, 1),
        id="reset button",
    ),
    pytest.param(
        "psu", None, lambda sim, b: sim("set", "sensor", "44", str(0x2000)),  # STATUS_WORD input fault
        lambda m: isinstance(m, ztk.IntrusionMessage) and (m.occur_item, m.status) == (0x001, 0x001),
        id="power supply",
        marks=pytest.mark.skipif(_psu_plugin_missing() is not None, reason=str(_psu_plugin_missing())),
    ),
]  # fmt: skip

REGISTER: Dict[str, Callable[[ztk.Board, Callable[[Any], None]], ztk.Subscription]] = {
    "gpio": lambda b, cb: b.gpio.on_change(cb, FAST),
    "case_open": lambda b, cb: b.hwm.on_case_open(cb, FAST),
    "reset_button": lambda b, cb: b.swr.on_change(cb, FAST),
    "psu": lambda b, cb: b.psu.on_change(cb, FAST),
}


@pytest.mark.parametrize("source, prepare, trigger, matches", SOURCES)
def test_each_source_reports_through_its_callback(
    sim: Sim, board: ztk.Board, source: str, prepare: Any, trigger: Any, matches: Callable[[Any], bool]
) -> None:
    if prepare:
        prepare(board)
    got = Collector()
    # Only the registration holds the callback: the C callback must not be
    # collected under the kit's feet.
    sub = REGISTER[source](board, lambda m: got(m))
    gc.collect()
    before = datetime.datetime.now().astimezone()
    trigger(sim, board)
    message = got.first(matches)
    assert message is not None, f"no matching {source} event in {got.items}"
    assert message.source == source
    assert before - datetime.timedelta(seconds=2) <= message.time <= datetime.datetime.now().astimezone()
    sub.cancel()


def test_no_callback_after_cancel_or_board_exit(sim: Sim) -> None:
    got = Collector()
    with ztk.Board() as board:
        _loopback_high(board)
        sub = board.gpio.on_change(got, FAST)
        board.gpio.write_pin(1, 0)
        got.wait(1)
        sub.cancel()
        board.gpio.write_pin(1, 1)
        time.sleep(0.1)
        assert len(got.items) == 1, "a cancelled callback was still called"
        # Left registered: the exit ends it.  The poller reports the change
        # it missed while no callback was registered.
        left = board.gpio.on_change(got, FAST)
        assert got.wait(2)[1].status == 0x0F and left.active
    assert not left.active
    with ztk.Board() as board:
        board.gpio.write_pin(1, 0)
        time.sleep(0.1)
    assert len(got.items) == 2, "a callback outlived its board"


def test_a_callback_that_raises_is_logged_and_the_source_keeps_reporting(
    sim: Sim, board: ztk.Board, caplog: pytest.LogCaptureFixture
) -> None:
    _loopback_high(board)
    calls = Collector()
    other = Collector()

    def faulty(message: Any) -> None:
        calls(message)
        raise ValueError("listener fault")

    subs = [board.gpio.on_change(faulty, FAST), board.gpio.on_change(other, FAST)]
    with caplog.at_level(logging.ERROR, logger="ztk"):
        board.gpio.write_pin(1, 0)
        calls.wait(1)
        board.gpio.write_pin(1, 1)
        calls.wait(2)
        other.wait(2)
    # Both listeners saw both changes: the fault stopped neither the poller
    # nor the listener behind it.
    assert [m.status for m in calls.items] == [m.status for m in other.items] == [0x0E, 0x0F]
    logged = [r for r in caplog.records if r.name == "ztk" and r.exc_info]
    assert len(logged) == 2 and all(r.exc_info and isinstance(r.exc_info[1], ValueError) for r in logged)
    assert all(sub.active for sub in subs)


def _vm_size_kib() -> int:
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))


def test_callbacks_that_call_back_in(sim: Sim, board: ztk.Board) -> None:
    """One-shot callbacks that read, try to close the board and cancel themselves.

    Over many rounds: no deadlock, every poller thread ended and reclaimed (an
    unjoined thread would keep its stack mapped), the board still open.
    """
    _loopback_high(board)
    threads_before, _ = counts()
    vm_warm = 0
    rounds = 50
    reads: List[int] = []
    close_errors: List[BaseException] = []
    for n in range(rounds):
        level = n % 2  # pin 3 goes low in even rounds, back high in odd ones
        seen = Collector()
        subs: List[ztk.Subscription] = []

        def once(message: Any) -> None:
            seen(message)
            reads.append(board.gpio.read())
            try:
                board.close()
            except RuntimeError as exc:
                close_errors.append(exc)
            subs[0].cancel()  # the kit would wait for this very thread

        subs.append(board.gpio.on_change(once, FAST))
        board.gpio.write_pin(3, level)
        seen.wait(1)
        assert wait_for(lambda: counts()[0] == threads_before), f"round {n}: the poller was not reclaimed"
        if n == 9:
            vm_warm = _vm_size_kib()  # thread stacks are cached and reused from here on
    assert reads == [0x0B, 0x0F] * (rounds // 2)
    assert len(close_errors) == rounds and board.is_open
    # Each poller thread has a stack of several MiB: 40 leaked ones show.
    assert _vm_size_kib() - vm_warm < 32 * 1024


def test_two_callbacks_that_cancel_each_others_source(sim: Sim, board: ztk.Board) -> None:
    """Each unregistration would wait for the other callback's thread: neither may block."""
    _loopback_high(board)
    threads_before, _ = counts()
    both_inside = threading.Barrier(2, timeout=10)
    subs: Dict[str, ztk.Subscription] = {}
    done: List[str] = []

    def cancel_other(mine: str, other: str) -> Callable[[Any], None]:
        def callback(message: Any) -> None:
            if message.source != mine or mine in done:
                return
            both_inside.wait()  # both callbacks are running now
            subs[other].cancel()
            done.append(mine)

        return callback

    subs["gpio"] = board.gpio.on_change(cancel_other("gpio", "case_open"), FAST)
    subs["case_open"] = board.hwm.on_case_open(cancel_other("case_open", "gpio"), FAST)
    _trigger_two(sim, board)
    assert wait_for(lambda: sorted(done) == ["case_open", "gpio"]), done
    assert wait_for(lambda: counts()[0] == threads_before), "a poller was not reclaimed"


def _trigger_two(sim: Sim, board: ztk.Board) -> None:
    board.gpio.write_pin(4, 0)
    sim("case", "open")


# The two events of _trigger_two.  The kit keeps each source's previous
# status for the life of the process, so a source that an earlier test left
# elsewhere may report its way back first: the tests look for these.
def _is_input_drop(m: Any) -> bool:
    return bool(m.source == "gpio" and m.status == 0x07)


def _is_case_open(m: Any) -> bool:
    return bool(m.source == "case_open" and m.status == 1)


def _wanted(messages: List[Any]) -> bool:
    return any(map(_is_input_drop, messages)) and any(map(_is_case_open, messages))


def test_events_iterate_in_arrival_order_and_end_when_the_board_closes(sim: Sim) -> None:
    board = ztk.Board().open()
    try:
        _loopback_high(board)
        stream = board.events("gpio", "case_open", interval_ms=FAST)
        _trigger_two(sim, board)
        messages: List[Any] = []
        for message in stream:
            messages.append(message)
            if _wanted(messages) or len(messages) > 10:
                break
        assert _wanted(messages), messages
        assert all(a.time <= b.time for a, b in zip(messages, messages[1:]))

        # A consumer blocked in the loop ends when the board closes.
        ended = threading.Event()
        rest: List[Any] = []

        def consume() -> None:
            rest.extend(stream)
            ended.set()

        consumer = threading.Thread(target=consume)
        consumer.start()
        time.sleep(0.05)
    finally:
        board.close()
    assert ended.wait(10) and rest == []
    consumer.join()
    assert stream.closed


def test_events_as_an_async_iterator(sim: Sim, board: ztk.Board) -> None:
    _loopback_high(board)

    async def consume() -> List[Any]:
        messages: List[Any] = []
        stream = board.events(interval_ms=FAST)
        loop = asyncio.get_running_loop()
        loop.call_later(0.05, _trigger_two, sim, board)
        async for message in stream:
            messages.append(message)
            if _wanted(messages):
                stream.close()  # ends the loop
        return messages

    assert _wanted(asyncio.run(asyncio.wait_for(consume(), 20)))


def test_a_full_stream_drops_the_oldest(sim: Sim, board: ztk.Board) -> None:
    stream = board.events("reset_button", interval_ms=FAST, maxsize=1)
    sim("press-reset")  # pressed, then released on the next poll: two events
    assert wait_for(lambda: stream.dropped >= 1)
    last = stream.get(timeout=1)
    assert last is not None and last.status == 0
    stream.close()
    assert stream.get(timeout=1) is None


def _in_a_cycle(sub: ztk.Subscription) -> None:
    cycle: List[Any] = [sub]
    cycle.append(cycle)  # only the collector frees it


# How the last reference to a live subscription goes.
DROPS = {
    "dropped": lambda sub: None,
    "collected in a reference cycle": _in_a_cycle,
}


@pytest.mark.parametrize("drop", DROPS.values(), ids=DROPS.keys())
def test_a_subscription_no_one_holds_warns_and_ends(
    sim: Sim, board: ztk.Board, drop: Callable[[ztk.Subscription], None]
) -> None:
    _loopback_high(board)
    threads_before, _ = counts()
    got = Collector()
    with pytest.warns(ResourceWarning, match="subscription to gpio .* never cancelled"):
        drop(board.gpio.on_change(got, FAST))
        gc.collect()
    # The poller ended, so the kit's registration was ended, not only the listener.
    assert wait_for(lambda: counts()[0] == threads_before), "the poller still runs"
    board.gpio.write_pin(1, 0)
    time.sleep(0.1)
    assert got.items == [], "a collected subscription was still called"
    # The source can be registered again, and reports the change it missed.
    with board.gpio.on_change(got, FAST):
        assert got.wait(1)[0].status == 0x0E


def test_a_subscription_that_has_ended_is_collected_quietly(sim: Sim) -> None:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with ztk.Board() as board:
            board.gpio.on_change(print, FAST).cancel()
            with board.hwm.on_case_open(print, FAST) as left:
                pass
            kept = board.swr.on_change(print, FAST)
            assert kept.active and not left.active
        assert not kept.active  # the board's closing ended it
        del kept, left
        gc.collect()
    assert [w.message for w in caught if issubclass(w.category, ResourceWarning)] == []
