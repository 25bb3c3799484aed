"""An installed ZEMRA3D: `cmake --install` of this build into a temporary prefix, which is then
copied to another folder and removed, so that nothing can lean on where it was first installed or
on the build tree."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("ZEMRA3D_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "release"))
SOURCE = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("ZEMRA3D_CMAKE", "cmake")
C_COMPILER = os.environ.get("ZEMRA3D_C_COMPILER", "cc")
VERSION = os.environ.get("ZEMRA3D_VERSION", "")


def clean_environment(**extra):
    """This environment without what points into the build or the source tree (the library path,
    the Python path, ZEMRA3D_LIBRARY and friends); sanitizer settings stay."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("ZEMRA3D_") and k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
    env["ZEMRA3D_SHM_SUFFIX"] = f"_install_{os.getpid()}"
    env.update({k: str(v) for k, v in extra.items()})
    return env


def run(command, **options):
    """Runs `command` (paths allowed) and returns its result; a non-zero exit fails the test."""
    options.setdefault("env", clean_environment())
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=600, **options)
    assert result.returncode == 0, f"{command} exited {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="session")
def prefix(tmp_path_factory):
    assert VERSION, "ZEMRA3D_VERSION (the project's version) is not set"
    root = tmp_path_factory.mktemp("installed")
    first, moved = root / "first", root / "moved"
    run([CMAKE, "--install", BUILD, "--prefix", first])
    shutil.copytree(first, moved, symlinks=True)
    shutil.rmtree(first)
    return moved


@pytest.fixture(scope="session")
def plate_reference(tmp_path_factory):
    """The plate's sensor files after 100 steps, written by the build tree's zemra3d."""
    out = tmp_path_factory.mktemp("plate_reference")
    run([BUILD / "bin" / "zemra3d", "run", SOURCE / "examples" / "plate" / "plate.txt", "--steps", 100,
         "--threads", 2, "--output-dir", out, "--quiet"])
    files = {p.name: p.read_bytes() for p in out.glob("plate_sensor*.txt")}
    assert sorted(files) == ["plate_sensor1.txt", "plate_sensor2.txt", "plate_sensor3.txt"]
    return files
