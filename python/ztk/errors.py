"""Result codes of the kit and the exceptions that carry them."""

from __future__ import annotations

import enum
from typing import Dict, Optional, Sequence, Type


class Result(enum.IntEnum):
    """The kit's result codes, as ``ztkinc.h`` names them (without ``ZTK_ERR_``)."""

    OK = 0
    FAILURE = -1
    NOLIB = -2
    NOTOPEN = -3
    PARAM = -4
    NOTSUPP = -5
    BUSY = -6
    MISMATCH = -7


# The texts programs show for each code, exactly as ZTK_ResultMessage gives
# them; that function is inline in the header, so the library cannot be
# asked.  Index -code.
_MESSAGES: Sequence[str] = (
    "",
    "Function Failure",
    "Library file not found or not exist",
    "Library not opened yet",
    "Parameter invalid or out of range",
    "This functions is not support of this platform",
    "busy",
    "the API library is not matched this platform",
)


def result_message(code: int) -> str:
    """The kit's message of a result code; "" for 0 and for any code outside the table."""
    return _MESSAGES[-code] if -len(_MESSAGES) < code <= 0 else ""


class Error(Exception):
    """A kit call returned a non-zero result.

    ``code`` is the result as the kit returned it (a driver library's own
    value passes through unchanged, so it may lie outside :class:`Result`),
    ``message`` the kit's text of it (``ZTK_ResultMessage``; "" outside the
    table), ``function`` the ``ZTK_*`` function that returned it, when one did.
    """

    def __init__(self, code: int, function: Optional[str] = None, detail: Optional[str] = None) -> None:
        self.code = code
        self.message = result_message(code)
        self.function = function
        self.detail = detail
        text = self.message or f"result {code}"
        if function:
            text = f"{function}: {text}"
        text += f" ({code})"
        if detail:
            text += f"; {detail}"
        super().__init__(text)


class NotSupported(Error):
    """Result -5: the board lacks the sensor or device, or a plug-in or entry point is missing."""


# Codes that have an exception class of their own; every other code is Error.
_ERROR_CLASSES: Dict[int, Type[Error]] = {Result.NOTSUPP: NotSupported}


def error_for(code: int, function: Optional[str] = None, detail: Optional[str] = None) -> Error:
    """The exception for a non-zero result: :class:`NotSupported` for -5, else :class:`Error`."""
    return _ERROR_CLASSES.get(code, Error)(code, function, detail)


class LibraryNotFound(OSError):
    """``libztkapi.so`` could not be loaded; the message names every place tried."""

    def __init__(self, message: str, tried: Sequence[str]) -> None:
        super().__init__(message)
        self.tried = list(tried)
