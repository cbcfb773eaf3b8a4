"""The package as the kit and as pip install it: the example application, the metadata."""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import ztk
from conftest import BUILD_DIR, SOURCE_DIR, Sim


def test_installed_package_runs_the_example(sim: Sim, tmp_path: pathlib.Path) -> None:
    cmake = shutil.which("cmake")
    if cmake is None or not (BUILD_DIR / "cmake_install.cmake").exists():
        pytest.skip(f"no CMake build in {BUILD_DIR} to install from")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", str(BUILD_DIR), "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)  # fmt: skip
    site = prefix / "lib" / "python3" / "dist-packages"
    package = SOURCE_DIR / "python" / "ztk"
    assert sorted(p.name for p in (site / "ztk").iterdir()) == sorted(
        p.name for p in package.iterdir() if p.suffix == ".py" or p.name == "py.typed"
    )

    sim("loopback", "off")
    env = dict(os.environ, PYTHONPATH=str(site))
    example = subprocess.Popen(
        [sys.executable, str(SOURCE_DIR / "python" / "examples" / "boardwatch.py"), "2"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )  # fmt: skip
    assert example.stdout is not None
    lines = []
    for line in example.stdout:
        lines.append(line)
        if line.startswith("GPI: 4 inputs, levels 0x0f; watching"):
            sim("gpi", "0x05")
            break
    out, err = example.communicate(timeout=60)
    lines.append(out)
    text = "".join(lines)
    assert example.returncode == 0, text + err
    assert "CPU 1 temperature         45.25 °C" in text
    assert "GPI event: changed 0x0a, levels 0x05 at " in text
    assert "events seen: 1" in text


_METADATA = """
import importlib.metadata, json, ztk
meta = importlib.metadata.metadata("ztk")
print(json.dumps({"version": importlib.metadata.version("ztk"), "license": meta["License"],
                  "classifiers": meta.get_all("Classifier"), "module": ztk.__file__}))
"""


def test_pip_installs_the_metadata_of_the_kit(board: ztk.Board, tmp_path: pathlib.Path) -> None:
    # pip builds in the folder it is given: build from a copy, so the
    # source tree gets no build output.
    source = tmp_path / "source"
    source.mkdir()
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(SOURCE_DIR / "python" / name, source)
    shutil.copytree(SOURCE_DIR / "python" / "ztk", source / "ztk", ignore=shutil.ignore_patterns("__pycache__"))
    site = tmp_path / "site"
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-deps", "--no-build-isolation", "--no-index",
         "--disable-pip-version-check", "--target", str(site), str(source)],
        check=True, capture_output=True, timeout=120,
    )  # fmt: skip
    done = subprocess.run(
        [sys.executable, "-I", "-c", f"import sys; sys.path.insert(0, {str(site)!r})\n{_METADATA}"],
        check=True, capture_output=True, text=True, timeout=60,
    )  # fmt: skip
    meta = json.loads(done.stdout)
    assert meta["module"] == str(site / "ztk" / "__init__.py")
    v = board.version()
    assert meta["version"] == ztk.__version__ == f"{v.dll_major}.{v.dll_minor}.{v.dll_build}"
    # One licence everywhere: the tree's LICENSE, the Debian copyright, the package.
    assert (SOURCE_DIR / "LICENSE").read_text().split()[0] == "MIT"
    assert "License: MIT" in (SOURCE_DIR / "debian" / "copyright").read_text().splitlines()
    assert meta["license"] == "MIT" and "License :: OSI Approved :: MIT License" in meta["classifiers"]
