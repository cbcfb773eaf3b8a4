"""The package as the kit installs it, running the example application."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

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
