"""Events of the board: messages, subscriptions and the event stream.

The kit polls each event source on a thread of its own and calls one C
callback per source.  Here each source of a :class:`ztk.Board` has one such
callback, registered while it has listeners, which hands every message to
each listener: the callbacks given to ``on_change`` and friends, and the
queues behind :meth:`ztk.Board.events`.  Listeners run on the kit's polling
thread; an exception raised in one is logged (logger ``"ztk"``) and never
reaches the kit.
"""

from __future__ import annotations

import _thread
import asyncio
import collections
import dataclasses
import datetime
import logging
import threading
import warnings
from typing import (
    Any,
    AsyncIterator,
    Callable,
    Deque,
    Iterator,
    List,
    Optional,
    Sequence,
    Tuple,
    Union,
)

from . import _c
from .errors import Result, error_for
from .library import Api
from .records import local_time


log = logging.getLogger("ztk")


@dataclasses.dataclass(frozen=True)
class GpiMessage:
    """General-purpose inputs changed (``GPI_MSG``)."""

    source: str  #: "gpio"
    group: int  #: input group as the poller reports it (1 on this board)
    gpis: int  #: inputs that changed, one bit per input
    status: int  #: current input levels, one bit per input
    time: datetime.datetime  #: when the change was seen, local time


@dataclasses.dataclass(frozen=True)
class IntrusionMessage:
    """A status changed (``INTRUSION_MSG``): case open, reset button, power supplies or ignition."""

    source: str  #: "case_open", "reset_button", "psu" or "ignition"
    occur_item: int  #: bits that changed: previous status XOR current status
    status: int  #: current status
    time: datetime.datetime  #: when the change was seen, local time


@dataclasses.dataclass(frozen=True)
class LcmKeyMessage:
    """LCD-module keys held down (``LCMKEY_MSG``), reported every interval while held."""

    source: str  #: "lcm_keys"
    keys: int  #: key bits as read
    status: int  #: key bits as read (the same value)
    time: datetime.datetime  #: when the keys were seen, local time


Message = Union[GpiMessage, IntrusionMessage, LcmKeyMessage]
Listener = Callable[[Any], None]


def _gpi(source: str, raw: Any) -> Message:
    return GpiMessage(source, raw.ubGroup, raw.udwGpis, raw.udwStatus, local_time(raw.stuTime))


def _intrusion(source: str, raw: Any) -> Message:
    return IntrusionMessage(source, raw.udwOccurItem, raw.udwStatus, local_time(raw.stuTime))


def _lcm_key(source: str, raw: Any) -> Message:
    return LcmKeyMessage(source, raw.ubKeys, raw.ubStatus, local_time(raw.stuTime))


@dataclasses.dataclass(frozen=True)
class SourceKind:
    name: str
    register: str  #: the kit's registration function
    callback_type: Any
    message: Callable[[str, Any], Message]


# The six event sources of the kit.
SOURCES: Tuple[SourceKind, ...] = (
    SourceKind("gpio", "ZTK_GPIO_GpiCallback", _c.GPI_CALLBACK, _gpi),
    SourceKind("case_open", "ZTK_HWM_IntrCallback", _c.INTRUSION_CALLBACK, _intrusion),
    SourceKind("reset_button", "ZTK_SWR_IntrCallback", _c.INTRUSION_CALLBACK, _intrusion),
    SourceKind("psu", "ZTK_PSU_IntrCallback", _c.INTRUSION_CALLBACK, _intrusion),
    SourceKind("lcm_keys", "ZTK_LCM_KeysCallback", _c.LCMKEY_CALLBACK, _lcm_key),
    SourceKind("ignition", "ZTK_IGN_IntrCallback", _c.INTRUSION_CALLBACK, _intrusion),
)
SOURCE_NAMES = tuple(s.name for s in SOURCES)

# The sources board.events() watches when none are named: all but the LCD
# keys, whose registration needs the module open.
DEFAULT_SOURCES = ("gpio", "case_open", "reset_button", "psu", "ignition")

DEFAULT_INTERVAL_MS = 150

# C callbacks whose unregistration could not be confirmed.  The kit may
# still call them, so they are never freed.
_never_freed: List[Any] = []

# The source whose listeners the current thread is running, if any: a
# registration call of that source from its own poller would wait for the
# poller itself.
_dispatch = threading.local()


def dispatching() -> Optional["Source"]:
    """The source whose listeners run on this thread right now, or None."""
    src: Optional[Source] = getattr(_dispatch, "source", None)
    return src


class Source:
    """One event source of a board: its C callback and its listeners."""

    def __init__(self, api: Api, kind: SourceKind, check_accepting: Callable[[], None]) -> None:
        """``check_accepting`` raises while the board takes no new listeners."""
        self._api = api
        self._check_accepting = check_accepting
        self.kind = kind
        self._listeners: List[Listener] = []
        self._listeners_lock = threading.Lock()
        # Held across the kit's registration calls of this source; never
        # taken by the C callback, so an unregistration that waits for the
        # poller cannot wait for this lock too.
        self._registration_lock = threading.Lock()
        self._registered = False
        # Counts the times the board ended every listener (its closing): a
        # subscription made before is over.
        self.generation = 0
        self._interval = DEFAULT_INTERVAL_MS
        self._wanted_interval = DEFAULT_INTERVAL_MS
        # Kept for the life of this object: the kit holds the pointer while
        # the source is registered.
        self._cfunc = kind.callback_type(self._on_event)
        self._helpers: List[threading.Thread] = []

    # -- called by the kit's polling thread ---------------------------------

    def _on_event(self, raw: Any) -> None:
        # Nothing may propagate into the kit's thread, whatever happens here.
        try:
            _dispatch.source = self
            try:
                message = self.kind.message(self.kind.name, raw)
                with self._listeners_lock:
                    listeners = list(self._listeners)
                for listener in listeners:
                    try:
                        listener(message)
                    except BaseException:
                        log.exception("ztk: %s listener %r raised", self.kind.name, listener)
            finally:
                _dispatch.source = None
        except BaseException:
            log.exception("ztk: %s event could not be delivered", self.kind.name)

    # -- listeners ----------------------------------------------------------------

    def add(self, listener: Listener, interval_ms: int) -> int:
        """Adds a listener; registers the source with the kit if it is the first.

        ``interval_ms`` (10..999) becomes the source's polling interval.
        Returns the generation the listener belongs to.
        """
        with self._listeners_lock:
            # Checked under the lock that shut() clears the listeners with:
            # a listener added while the board closes is either cleared by
            # it or refused, never registered after the board has ended.
            self._check_accepting()
            self._listeners.append(listener)
            generation = self.generation
            previous, self._wanted_interval = self._wanted_interval, interval_ms
        try:
            self._sync()
        except BaseException:
            # An interval the kit refused must not be retried by later calls.
            with self._listeners_lock:
                if generation == self.generation and listener in self._listeners:
                    self._listeners.remove(listener)
                    self._wanted_interval = previous
            raise
        return generation

    def remove(self, listener: Listener, generation: int) -> None:
        """Removes a listener of ``generation``; unregisters the source when it was the last."""
        with self._listeners_lock:
            if generation != self.generation or listener not in self._listeners:
                return
            self._listeners.remove(listener)
        self._sync(removing=True)

    def _remove_logged(self, listener: Listener, generation: int) -> None:
        try:
            self.remove(listener, generation)
        except BaseException:
            log.exception("ztk: %s listener %r could not be removed", self.kind.name, listener)

    def _sync(self, removing: bool = False) -> None:
        """Brings the kit's registration in line with the listeners.

        Called from a poller thread, a registration call of the poller's own
        source, and any unregistration, would wait for that poller or for a
        thread that waits for it (two callbacks cancelling each other's
        source), so another thread makes the call and this one returns.
        """
        current = dispatching()
        if current is self or (current is not None and removing):
            helper = threading.Thread(target=self._sync_logged, name=f"ztk-{self.kind.name}", daemon=True)
            with self._listeners_lock:
                self._helpers = [h for h in self._helpers if h.is_alive()] + [helper]
            helper.start()
            return
        self._sync_now()

    def _sync_logged(self) -> None:
        try:
            self._sync_now()
        except BaseException:
            log.exception("ztk: %s registration from its own callback failed", self.kind.name)

    def _sync_now(self) -> None:
        api = self._api
        register = self.kind.register
        with self._registration_lock:
            with self._listeners_lock:
                wanted = bool(self._listeners)
                interval = self._wanted_interval
            if wanted and not self._registered:
                code = api.result(register, self._cfunc, interval)
                if code != 0:
                    raise error_for(code, register)
                self._registered = True
                self._interval = interval
            elif wanted and interval != self._interval:
                # A registered source answers -6 and takes the new interval.
                code = api.result(register, self._cfunc, interval)
                if code not in (0, Result.BUSY):
                    raise error_for(code, register)
                self._interval = interval
            elif not wanted and self._registered:
                code = api.result(register, self.kind.callback_type(), self._interval)
                if code != 0:
                    # The poller may still be running: its C callback must
                    # outlive this object.
                    _never_freed.append(self._cfunc)
                    raise error_for(code, register, "the source may still be registered")
                self._registered = False

    def shut(self) -> None:
        """Drops every listener and unregisters; no callback runs after it returns."""
        with self._listeners_lock:
            self._listeners.clear()
            self.generation += 1
        while True:
            with self._listeners_lock:
                if not self._helpers:
                    break
                helper = self._helpers.pop()
            helper.join()
        self._sync_now()


class Subscription:
    """A registered callback; :meth:`cancel` (or leaving its ``with`` block) ends it.

    So does the board's closing.  A subscription that is still active when
    it is garbage-collected is ended then, with a :class:`ResourceWarning`,
    as an open file is closed: keep it for as long as the callback should run.
    """

    def __init__(self, source: Source, listener: Listener, generation: int) -> None:
        self._source = source
        self._listener = listener
        self._generation = generation
        self._cancelled = False

    @property
    def active(self) -> bool:
        """Whether the callback is still registered: neither cancelled nor ended by its board."""
        return not self._cancelled and self._generation == self._source.generation

    def cancel(self) -> None:
        """Unregisters the callback.  Safe to call twice and from the callback itself."""
        if self.active:
            self._cancelled = True
            self._source.remove(self._listener, self._generation)

    def __del__(self) -> None:
        if not self.active:
            return
        self._cancelled = True
        # The collector may run this on any thread, also inside this
        # module's locked sections or the threading module's on this very
        # thread: the unregistration, which takes those locks and waits for
        # the poller, runs on a bare thread of its own.
        try:
            _thread.start_new_thread(self._source._remove_logged, (self._listener, self._generation))
        except RuntimeError:
            pass  # no new threads at interpreter exit; closing the board at exit ends the source
        warnings.warn(
            f"ztk: a subscription to {self._source.kind.name} ({self._listener!r}) was never cancelled; ending it",
            ResourceWarning, source=self,
        )  # fmt: skip

    def __enter__(self) -> "Subscription":
        return self

    def __exit__(self, *exc: object) -> None:
        self.cancel()


class EventStream:
    """Messages of several sources, in arrival order, for code that would rather loop.

    Iterate it (``for msg in stream``) or iterate it asynchronously (``async
    for msg in stream``); both end when the stream or its board is closed.
    At most ``maxsize`` messages wait; beyond that the oldest are dropped and
    counted in :attr:`dropped`.
    """

    def __init__(self, maxsize: int) -> None:
        self._items: Deque[Message] = collections.deque()
        self._maxsize = maxsize
        self._cond = threading.Condition()
        self._waiters: List[Tuple[asyncio.AbstractEventLoop, "asyncio.Future[None]"]] = []
        self._closed = False
        self._subscriptions: List[Subscription] = []
        self._on_close: Optional[Callable[["EventStream"], None]] = None
        self.dropped = 0

    # -- feeding (kit's polling threads) ----------------------------------------

    def _push(self, message: Message) -> None:
        with self._cond:
            if self._closed:
                return
            if len(self._items) >= self._maxsize:
                self._items.popleft()
                self.dropped += 1
                if self.dropped == 1:
                    log.warning("ztk: event stream full (%d messages); dropping the oldest", self._maxsize)
            self._items.append(message)
            self._cond.notify_all()
            self._wake_async()

    def _wake_async(self) -> None:
        waiters, self._waiters = self._waiters, []
        for loop, future in waiters:
            try:
                loop.call_soon_threadsafe(_resolve, future)
            except RuntimeError:
                pass  # that loop is closed; nobody waits there any more

    # -- consuming ---------------------------------------------------------------

    def get(self, timeout: Optional[float] = None) -> Optional[Message]:
        """The next message; None once the stream is closed, or when ``timeout`` seconds pass first."""
        with self._cond:
            if not self._cond.wait_for(lambda: self._items or self._closed, timeout):
                return None
            return self._items.popleft() if self._items else None

    def __iter__(self) -> Iterator[Message]:
        return self

    def __next__(self) -> Message:
        message = self.get()
        if message is None:
            raise StopIteration
        return message

    def __aiter__(self) -> AsyncIterator[Message]:
        return self

    async def __anext__(self) -> Message:
        loop = asyncio.get_running_loop()
        while True:
            with self._cond:
                if self._items:
                    return self._items.popleft()
                if self._closed:
                    raise StopAsyncIteration
                future: asyncio.Future[None] = loop.create_future()
                self._waiters.append((loop, future))
            await future

    # -- ending ------------------------------------------------------------------

    def close(self) -> None:
        """Unregisters the stream's listeners and ends every iteration once the queue is empty."""
        for sub in self._subscriptions:
            sub.cancel()
        with self._cond:
            self._closed = True
            self._cond.notify_all()
            self._wake_async()
        if self._on_close is not None:
            self._on_close(self)

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> "EventStream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _resolve(future: "asyncio.Future[None]") -> None:
    if not future.done():
        future.set_result(None)


def validate_sources(names: Sequence[str]) -> None:
    for name in names:
        if name not in SOURCE_NAMES:
            raise ValueError(f"unknown event source {name!r}; the sources are {', '.join(SOURCE_NAMES)}")
