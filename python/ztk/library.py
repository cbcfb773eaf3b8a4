"""Finding and loading ``libztkapi.so``, and calling its functions."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _c
from .errors import Error, LibraryNotFound, Result, error_for

LIBRARY_NAME = "libztkapi.so"

PathArg = Union[str, "os.PathLike[str]"]


class Api:
    """``libztkapi.so`` loaded into this process, with typed entry points.

    Most code uses :class:`ztk.Board`; this is the layer below it.  The kit's
    state is one per process, whichever object reaches it.
    """

    def __init__(self, cdll: ctypes.CDLL, where: str) -> None:
        self.cdll = cdll
        self.where = where
        self._functions: Dict[str, Tuple[Any, Tuple[Tuple[int, int, int], ...]]] = {}
        self._lock = threading.Lock()

    def function(self, name: str) -> Any:
        """The C function ``name`` with its parameter types from the header.

        A library without it raises :class:`ztk.NotSupported`, as the kit
        answers for any entry point that is missing.
        """
        return self.entry(name)[0]

    def entry(self, name: str) -> Tuple[Any, Tuple[Tuple[int, int, int], ...]]:
        """The C function ``name`` and the bounds of its integer parameters:
        (index, lowest, highest) for each.  Resolved once."""
        entry = self._functions.get(name)
        if entry is not None:
            return entry
        argtypes = _c.PROTOTYPES[name]
        try:
            fn = getattr(self.cdll, _c.SYMBOLS.get(name, name))
        except AttributeError:
            raise error_for(Result.NOTSUPP, name, f"{self.where} does not export it") from None
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int
        bounds = tuple((i,) + _c.INT_RANGES[t] for i, t in enumerate(argtypes) if t in _c.INT_RANGES)
        entry = (fn, bounds)
        with self._lock:
            self._functions[name] = entry
        return entry

    def result(self, name: str, *args: Any) -> int:
        """Calls ``name`` and returns its result code as it is.

        Integer arguments are checked against their C parameter type first:
        one that does not fit raises :class:`ztk.Error` with -4 and the kit is
        not called.
        """
        fn, bounds = self.entry(name)
        for i, lo, hi in bounds:
            arg = args[i]
            if isinstance(arg, int) and not lo <= arg <= hi:
                raise out_of_range(name, i, arg, lo, hi)
        return int(fn(*args))

    def call(self, name: str, *args: Any) -> None:
        """Calls ``name``; any non-zero result raises :class:`ztk.Error`."""
        code = self.result(name, *args)
        if code != 0:
            raise error_for(code, name)


def out_of_range(name: str, index: int, arg: int, lo: int, hi: int) -> Error:
    """The error of an integer argument (``index`` from 0) that its C parameter cannot hold."""
    return error_for(Result.PARAM, name, f"argument {index + 1} is {arg}, outside {lo}..{hi} of its C type")


_loaded: Dict[str, Api] = {}
_load_lock = threading.Lock()


def _candidate(path: PathArg) -> str:
    text = os.fspath(path)
    return os.path.join(text, LIBRARY_NAME) if os.path.isdir(text) else text


def _search_path_text() -> str:
    ld = os.environ.get("LD_LIBRARY_PATH", "")
    where = f"LD_LIBRARY_PATH={ld!r}, " if ld else "LD_LIBRARY_PATH (not set), "
    return "the dynamic loader's search path: " + where + "/etc/ld.so.cache and the default folders"


def load_library(library: Optional[PathArg] = None) -> Api:
    """Loads the API library, once per file name, and returns it.

    ``library`` is a file or a folder holding ``libztkapi.so``.  Without it
    the environment variable ``ZTK_LIBRARY`` is used the same way, and
    without that the bare name ``libztkapi.so``, found through the dynamic
    loader's search path as a C application finds it.  The board library and
    plug-ins the kit loads later are always found through that search path.

    Raises :class:`ztk.LibraryNotFound`, naming where it looked, when the
    library cannot be loaded or is not the kit's API library.
    """
    tried: List[Tuple[str, str]] = []
    if library is not None:
        name, origin = _candidate(library), "given as argument"
    elif os.environ.get("ZTK_LIBRARY"):
        name, origin = _candidate(os.environ["ZTK_LIBRARY"]), "from ZTK_LIBRARY"
    else:
        name, origin = LIBRARY_NAME, _search_path_text()
    with _load_lock:
        api = _loaded.get(name)
        if api is not None:
            return api
        try:
            cdll = ctypes.CDLL(name)
        except OSError as exc:
            tried.append((name, f"{origin}: {exc}"))
        else:
            if not hasattr(cdll, "ZTK_DLL_Init"):
                tried.append((name, f"{origin}: it does not export ZTK_DLL_Init, so it is not the ZTK API library"))
            else:
                api = Api(cdll, name)
                _loaded[name] = api
                return api
    lines = "\n".join(f"  {n} ({why})" for n, why in tried)
    hint = "" if library is not None or os.environ.get("ZTK_LIBRARY") else (
        "\nput the kit's lib folder on the loader's search path, set ZTK_LIBRARY, or pass library="
    )  # fmt: skip
    raise LibraryNotFound(f"cannot load the ZTK API library; tried:\n{lines}{hint}", [n for n, _ in tried])
