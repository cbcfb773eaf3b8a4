"""The bindings against the C header: a C compiler judges every record and prototype.

A layout slip in a ctypes record (a field's type, order or a missing field)
would silently shift every field behind it, and a prototype slip would
convert an argument to the wrong width.  The C program below is generated
from the Python tables and compiled against ztkinc.h, so the header itself
decides.
"""

from __future__ import annotations

import ctypes
import dataclasses
import pathlib
import shutil
import subprocess
from typing import Any, Dict, List, Tuple

import pytest

from conftest import SOURCE_DIR
from ztk import _c, records
from ztk.library import LIBRARY_NAME, load_library
from ztk.errors import result_message

HEADER_DIR = SOURCE_DIR / "release" / "sdk" / "include"

_SCALARS: Dict[Any, str] = {
    ctypes.c_ubyte: "unsigned char",
    ctypes.c_ushort: "unsigned short",
    ctypes.c_uint: "unsigned int",
    ctypes.c_int: "int",
    ctypes.c_float: "float",
    ctypes.c_char: "char",
    ctypes.c_char_p: "char*",
}


def _c_type(t: Any) -> str:
    if t in _SCALARS:
        return _SCALARS[t]
    for name, cb in _c.CALLBACK_TYPES.items():
        if t is cb:
            return name
    if isinstance(t, type) and issubclass(t, ctypes.Structure):
        return t.__name__
    if hasattr(t, "_type_") and t.__name__.startswith("LP_"):
        return _c_type(t._type_) + "*"
    raise AssertionError(f"no C spelling for {t}")


def _program() -> Tuple[str, List[str]]:
    """C source that prints the C view of every record, message and prototype."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "ztkinc.h"', "int main(void) {"]
    expected: List[str] = []
    for rec in _c.RECORDS:
        name = rec.__name__
        lines.append(f'printf("{name} size %zu align %zu\\n", sizeof({name}), _Alignof({name}));')
        expected.append(f"{name} size {ctypes.sizeof(rec)} align {ctypes.alignment(rec)}")
        for entry in rec._fields_:
            field = entry[0]
            desc = getattr(rec, field)
            lines.append(
                f'printf("{name}.{field} at %zu size %zu\\n", offsetof({name}, {field}), '
                f"sizeof((({name}*)0)->{field}));"
            )
            expected.append(f"{name}.{field} at {desc.offset} size {desc.size}")
    for code in range(-9, 3):
        lines.append(f'printf("message {code} [%s]\\n", ZTK_ResultMessage({code}));')
        expected.append(f"message {code} [{result_message(code)}]")
    # Each prototype must have exactly the declaration's type; typeof does
    # not evaluate, so nothing needs linking.
    for fn, params in _c.PROTOTYPES.items():
        if fn in _c.SYMBOLS:
            continue  # declared for C++ only
        spelled = ", ".join(_c_type(p) for p in params) or "void"
        lines.append(
            f"_Static_assert(__builtin_types_compatible_p(__typeof__(&{fn}), int (*)({spelled})), "
            f'"{fn} is not int ({spelled})");'
        )
    lines += ["return 0;", "}"]
    return "\n".join(lines) + "\n", expected


@pytest.fixture(scope="module")
def c_view(tmp_path_factory: pytest.TempPathFactory) -> List[str]:
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler to read the header with")
    work = tmp_path_factory.mktemp("layout")
    source, _ = _program()
    (work / "layout.c").write_text(source)
    build = subprocess.run(
        [cc, "-std=c11", "-Wall", "-Werror", "-I", str(HEADER_DIR), "-o", str(work / "layout"), str(work / "layout.c")],
        capture_output=True, text=True,
    )  # fmt: skip
    assert build.returncode == 0, "the prototypes or records disagree with ztkinc.h:\n" + build.stderr
    run = subprocess.run([str(work / "layout")], capture_output=True, text=True, check=True)
    return run.stdout.splitlines()


def test_records_and_messages_match_the_header(c_view: List[str]) -> None:
    _, expected = _program()
    assert c_view == expected


def _loaded_api_library() -> str:
    """The file of the API library as this process loads it for the other tests."""
    load_library()
    maps = pathlib.Path("/proc/self/maps").read_text().splitlines()
    files = {line.split(None, 5)[5] for line in maps if line.endswith("/" + LIBRARY_NAME)}
    assert len(files) == 1, f"{LIBRARY_NAME} is mapped from {sorted(files) or 'nowhere'}"
    return files.pop()


def test_every_export_of_the_api_library_has_a_prototype() -> None:
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm to read the library's symbols with")
    library = _loaded_api_library()
    listing = subprocess.run([nm, "-D", "--defined-only", library], capture_output=True, text=True, check=True)
    exported = {fields[2] for fields in (line.split() for line in listing.stdout.splitlines()) if len(fields) == 3}
    bound = {_c.SYMBOLS.get(name, name) for name in _c.PROTOTYPES}
    assert bound == exported, (
        f"exported by {library} without a prototype: {sorted(exported - bound)}; "
        f"with a prototype but not exported: {sorted(bound - exported)}"
    )


@pytest.mark.parametrize(
    "cls",
    [c for c in vars(records).values() if dataclasses.is_dataclass(c) and hasattr(c, "_ctype_")],
    ids=lambda c: str(c.__name__),
)
def test_each_dataclass_mirrors_every_field_of_its_record_in_order(cls: Any) -> None:
    mirrored = [f.metadata["c"] for f in dataclasses.fields(cls)]
    assert mirrored == [name for name, _ in cls._ctype_._fields_]


def test_records_convert_both_ways_without_loss() -> None:
    gsv = records.GsvData(3, 1, tuple(records.SatelliteInfo(str(i), "45", "180", "30") for i in range(12)),
                          tuple(records.SatelliteInfo("", "", "", "") for _ in range(12)))  # fmt: skip
    psu = records.PsuInfo(2, "ACME", "P-500", "SN123", "B")
    gsa = records.GsaData("A", "3", bytes(range(24)), "1.5", "0.9", "1.2")
    # Floats a C float holds come back as they went (24.25 does; 24.2 would
    # come back as the C float nearest it).
    driving = records.DrivingInfo(90, 1, 2, 12.5, -3, 4, 24.25)
    for record in (gsv, psu, gsa, records.LbpTimerConfig(3, 1275, 2, 5), driving):
        assert records.from_c(type(record), records.to_c(record)) == record
