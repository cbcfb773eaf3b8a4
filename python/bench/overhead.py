#!/usr/bin/env python3
"""Cost of a reading through ztk against the same call made with bare ctypes.

Both sides run in one process, interleaved, on the same board.  For each
reading (no input, one, two), one repetition times CALLS calls through
the package as an application writes them (``board.hwm.cpu_temp(cpu)``)
and CALLS bare calls of the same C function, with the same parameter
types and a prepared output, for the same random inputs from a fresh seed;
which side goes first alternates.  Prints the seed and min/median/max of
each side and of their ratio.  Run it on the installed kit with
``python/bench/overhead.sh BUILD``, or on a simulated board of your own:

    ztksim run -- python3 python/bench/overhead.py [CALLS] [REPETITIONS] [--seed N]
"""

from __future__ import annotations

import argparse
import ctypes
import random
import statistics
import sys
import time
from typing import Any, Callable, List, Sequence, Tuple

import ztk

# The loops of both sides, written out: the package's side as a program
# calls it (attribute lookups included), the bare side as a ctypes program
# calls a prepared function with a prepared output.


def _bare0(fn: Any, out: Any, inputs: Sequence[Any]) -> None:
    for _ in inputs:
        fn(out)


def _bare1(fn: Any, out: Any, inputs: Sequence[Any]) -> None:
    for a in inputs:
        fn(a, out)


def _bare2(fn: Any, out: Any, inputs: Sequence[Any]) -> None:
    for a, b in inputs:
        fn(a, b, out)


def _v12(board: ztk.Board, inputs: Sequence[Any]) -> None:
    for _ in inputs:
        board.hwm.v12()


def _cpu_temp(board: ztk.Board, inputs: Sequence[Any]) -> None:
    for cpu in inputs:
        board.hwm.cpu_temp(cpu)


def _gpi_pin(board: ztk.Board, inputs: Sequence[Any]) -> None:
    for group, pin in inputs:
        board.gpio.read_pin(pin, group)


Inputs = Callable[[random.Random], Any]
BareLoop = Callable[[Any, Any, Sequence[Any]], None]
# Label, C function, its output type, how the bare side passes it (a
# prepared byref(), or the output itself, which ctypes turns into a pointer
# a little faster), bare loop, package loop, one input.
READINGS: List[Tuple[str, str, Any, bool, BareLoop, Callable[[ztk.Board, Sequence[Any]], None], Inputs]] = [
    ("hwm.v12()", "ZTK_HWM_Get12V", ctypes.c_float, True, _bare0, _v12, lambda rng: None),
    ("hwm.cpu_temp(cpu)", "ZTK_HWM_GetCpuTemp", ctypes.c_float, True, _bare1, _cpu_temp, lambda rng: rng.randint(1, 2)),
    ("gpio.read_pin(pin)", "ZTK_GPIO_GpiPinRead", ctypes.c_ubyte, True, _bare2, _gpi_pin,
     lambda rng: (0, rng.randint(1, 4))),
    ("  bare without byref", "ZTK_HWM_GetCpuTemp", ctypes.c_float, False, _bare1, _cpu_temp,
     lambda rng: rng.randint(1, 2)),
]  # fmt: skip


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description="A reading through ztk against a bare ctypes call.")
    parser.add_argument("calls", nargs="?", type=int, default=20000, help="calls per side and repetition")
    parser.add_argument("repetitions", nargs="?", type=int, default=7, help="repetitions, at least 5")
    parser.add_argument("--seed", type=int, help="repeat a run's inputs")
    args = parser.parse_args(argv)
    repetitions = max(5, args.repetitions)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    rng = random.Random(seed)
    print(f"seed {seed}, {args.calls} calls x {repetitions} repetitions; ztk {ztk.__version__} from {ztk.__file__}")
    with ztk.Board() as board:
        results = []
        for label, name, out_type, by_ref, bare_loop, ours_loop, draw in READINGS:
            fn = board._api.function(name)  # the same ctypes function, argument types and all
            out = ctypes.byref(out_type()) if by_ref else out_type()
            bare: List[float] = []
            ours: List[float] = []
            for rep in range(repetitions):
                inputs = [draw(rng) for _ in range(args.calls)]
                sides: List[Tuple[List[float], Callable[[], None]]] = [
                    (bare, lambda: bare_loop(fn, out, inputs)),
                    (ours, lambda: ours_loop(board, inputs)),
                ]
                for times, run in sides if rep % 2 == 0 else reversed(sides):
                    start = time.perf_counter()
                    run()
                    times.append((time.perf_counter() - start) / args.calls * 1e6)
            results.append((label, name, bare, ours, [o / b for o, b in zip(ours, bare)]))

    def spread(values: List[float]) -> str:
        return f"{min(values):6.2f} {statistics.median(values):6.2f} {max(values):6.2f}"

    print(f"{'reading':<20} {'bare ctypes, us':>20}  {'through ztk, us':>20}  {'ratio':>20}")
    print(f"{'':<20} {'min median max':>20}  {'min median max':>20}  {'min median max':>20}")
    for label, _, bare, ours, ratios in results:
        print(f"{label:<20} {spread(bare):>20}  {spread(ours):>20}  {spread(ratios):>20}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
