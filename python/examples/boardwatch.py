#!/usr/bin/env python3
"""boardwatch.py - a small application of the ZTK kit in Python.

Identifies the board, prints every sensor its capability mask names, then
prints the events of the inputs, the case-open switch and the reset button
for a while and cleans up.

    boardwatch.py [SECONDS]     watch for SECONDS (default 5, 0..3600)

Run it on the simulated board with ``ztksim run -- python3 boardwatch.py``.
Exit status: 0 when everything ran, 1 when the kit failed, 2 for a bad
command line.
"""

from __future__ import annotations

import argparse
from functools import partial
import sys
import time
from typing import Callable, List, Tuple

import ztk

# Bits of the hardware-monitor capability mask (ztk.Board.hwm.dev_info()).
CPU_TEMP1, SYS_TEMP1, FAN1, VCORE1, RAIL_12V, PSU1, FAN5 = 1 << 0, 1 << 2, 1 << 8, 1 << 12, 1 << 14, 1 << 20, 1 << 22


def readings(board: ztk.Board, present: int) -> List[Tuple[str, Callable[[], float], str]]:
    """The readings the board has: label, how to read it, unit."""
    hwm = board.hwm
    rows: List[Tuple[str, Callable[[], float], str]] = []
    for n in (1, 2):
        if present & (CPU_TEMP1 << (n - 1)):
            rows.append((f"CPU {n} temperature", partial(hwm.cpu_temp, n), "°C"))
    for n in (1, 2):
        if present & (SYS_TEMP1 << (n - 1)):
            rows.append((f"System {n} temperature", partial(hwm.sys_temp, n), "°C"))
    for n in (1, 2):
        if present & (VCORE1 << (n - 1)):
            rows.append((f"CPU {n} core voltage", partial(hwm.vcore, n), "V"))
    rails = [("+12 V", hwm.v12), ("+5 V", hwm.v5), ("+3.3 V", hwm.v3v3),
             ("+5 V standby", hwm.v5sb), ("+3.3 V standby", hwm.v3v3sb), ("Battery", hwm.vbat)]  # fmt: skip
    for i, (name, read) in enumerate(rails):
        if present & (RAIL_12V << i):
            rows.append((name, read, "V"))
    for n in range(1, 9):
        if present & (FAN1 << (n - 1) if n <= 4 else FAN5 << (n - 5)):
            rows.append((f"Fan {n}", partial(hwm.fan_speed, n), "rpm"))
    for n in (1, 2):
        if present & (PSU1 << (n - 1)):
            rows.append((f"PSU {n} input", partial(hwm.power_supply, n), "V"))
    return rows


def describe(message: ztk.Message) -> str:
    when = message.time.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(message, ztk.GpiMessage):
        return f"GPI event: changed 0x{message.gpis:02x}, levels 0x{message.status:02x} at {when}"
    if isinstance(message, ztk.IntrusionMessage):
        return f"{message.source} event: changed 0x{message.occur_item:x}, status {message.status} at {when}"
    return f"{message.source} event: keys 0x{message.keys:02x} at {when}"


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description="Print the board's sensors, then watch its events.")
    parser.add_argument("seconds", nargs="?", type=int, default=5, help="how long to watch, 0..3600 (default 5)")
    args = parser.parse_args(argv)
    if not 0 <= args.seconds <= 3600:
        parser.error("SECONDS must be 0..3600")
    try:
        with ztk.Board() as board:
            v = board.version()
            print(f"ZTK kit {v.dll_major}.{v.dll_minor}.{v.dll_build}, "
                  f"board {v.board_product} library {v.board_major}.{v.board_minor}.{v.board_build}")  # fmt: skip
            for label, read, unit in readings(board, board.hwm.dev_info()):
                try:
                    value = read()
                    shown = f"{value:8.2f}" if isinstance(value, float) else f"{value:8d}"
                    print(f"{label:<22} {shown} {unit}")
                except ztk.Error as exc:
                    print(f"{label:<22} error {exc.code}: {exc.message}")
            info = board.gpio.info()
            print(f"GPI: {info.inputs} inputs, levels 0x{board.gpio.read():02x}; watching for {args.seconds} s",
                  flush=True)  # fmt: skip
            count = 0
            with board.events("gpio", "case_open", "reset_button") as events:
                deadline = time.monotonic() + args.seconds
                while (left := deadline - time.monotonic()) > 0:
                    message = events.get(timeout=left)
                    if message is not None:
                        count += 1
                        print(describe(message), flush=True)
            print(f"events seen: {count}")
    except ztk.LibraryNotFound as exc:
        print(exc, file=sys.stderr)
        return 1
    except ztk.Error as exc:
        print(f"boardwatch: {exc}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
