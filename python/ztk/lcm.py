"""The front-panel LCD module in the terms of its screen and keys.

The plain calls (``open``, ``write``, ``keys``, ``on_keys``, ...) are those of
:class:`ztk.Lcm`; this module adds what an application usually wants from
them: whole lines on the screen, and the keys by name.
"""

from __future__ import annotations

import enum
from typing import Any, Callable, Protocol

from .events import DEFAULT_INTERVAL_MS, LcmKeyMessage, Subscription


class Key(enum.IntFlag):
    """The module's keys, by the bit the key reads give each."""

    UP = 0x01
    ENTER = 0x02
    EXIT = 0x04
    LEFT = 0x08
    RIGHT = 0x10
    DOWN = 0x20


class _PlainCalls(Protocol):
    def clear(self) -> None: ...
    def set_cursor(self, column: int, row: int) -> None: ...
    def wrap(self, on: Any) -> None: ...
    def write(self, text: str) -> None: ...
    def keys(self) -> int: ...
    def on_keys(self, callback: Callable[[LcmKeyMessage], None], interval_ms: int = ...) -> Subscription: ...


class LcmScreen:
    """Screen and key helpers of :class:`ztk.Lcm`, which supplies the plain calls."""

    def show(self: _PlainCalls, *lines: str) -> None:
        """Clears the screen and writes ``lines`` from the top, one per row, each cut at the row's end."""
        self.clear()
        self.wrap(False)
        try:
            for row, line in enumerate(lines):
                self.set_cursor(0, row)
                self.write(line)
        finally:
            self.wrap(True)

    def held(self: _PlainCalls) -> Key:
        """The keys held now (and any pressed since the last read)."""
        return Key(self.keys())

    def on_key(
        self: _PlainCalls, callback: Callable[[Key], None], interval_ms: int = DEFAULT_INTERVAL_MS
    ) -> Subscription:
        """Calls ``callback`` with the keys down, every interval while any is held."""

        def named(message: LcmKeyMessage) -> None:
            callback(Key(message.keys))

        return self.on_keys(named, interval_ms)
