#!/usr/bin/env python3
"""Cost of a reading through ztk against the same call made with bare ctypes.

Both sides run in one process, interleaved, on the same board: one
repetition times N calls of board.hwm.cpu_temp(cpu) and N bare calls of
ZTK_HWM_GetCpuTemp with a prepared float, for random CPU numbers (1 or 2)
from a fresh seed.  Prints the seed and min/median/max of each side and of
their ratio.  Run it on a simulated board:

    ztksim run -- python3 python/bench/overhead.py [CALLS] [REPETITIONS]
"""

from __future__ import annotations

import ctypes
import random
import statistics
import sys
import time
from typing import List

import ztk


def main(argv: List[str]) -> int:
    calls = int(argv[0]) if argv else 20000
    repetitions = max(5, int(argv[1]) if len(argv) > 1 else 7)
    seed = random.SystemRandom().randrange(2**32)
    rng = random.Random(seed)
    print(f"seed {seed}, {calls} calls x {repetitions} repetitions")
    with ztk.Board() as board:
        raw = board._api.function("ZTK_HWM_GetCpuTemp")
        out = ctypes.c_float()
        ref = ctypes.byref(out)
        ours: List[float] = []
        bare: List[float] = []
        for _ in range(repetitions):
            cpus = [rng.randint(1, 2) for _ in range(calls)]
            start = time.perf_counter()
            for cpu in cpus:
                raw(cpu, ref)
            bare.append((time.perf_counter() - start) / calls * 1e6)
            start = time.perf_counter()
            for cpu in cpus:
                board.hwm.cpu_temp(cpu)
            ours.append((time.perf_counter() - start) / calls * 1e6)
    ratios = [o / b for o, b in zip(ours, bare)]

    def row(name: str, values: List[float], unit: str) -> None:
        print(f"{name:<24} min {min(values):7.2f}  median {statistics.median(values):7.2f}  max {max(values):7.2f} {unit}")

    row("bare ctypes call", bare, "us")
    row("board.hwm.cpu_temp", ours, "us")
    row("ratio ztk / bare", ratios, "")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
