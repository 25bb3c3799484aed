import os
import shutil
import subprocess
from pathlib import Path

import pytest

import zemra3d

EXAMPLES = Path(os.environ.get("ZEMRA3D_EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))


@pytest.fixture(scope="session")
def library_path():
    return zemra3d.find_library()


@pytest.fixture
def fresh_library(library_path, tmp_path):
    """A private copy of the library file: loading it gives a library nobody has called yet."""
    copy = tmp_path / "lib" / library_path.name
    copy.parent.mkdir()
    shutil.copy(library_path, copy)
    return copy


@pytest.fixture
def solver(fresh_library):
    with zemra3d.Solver(fresh_library, use_cuda=False) as s:
        yield s


@pytest.fixture(scope="session")
def zemra3d_program(library_path):
    program = Path(os.environ.get("ZEMRA3D_PROGRAM", library_path.parent / "zemra3d"))
    if not program.is_file():
        pytest.fail(f"the zemra3d program is not built: {program}")
    return program


def analysis_variant(example, directory, replace=()):
    """Copies an example folder into `directory` with text replacements in its main file; returns
    the main file."""
    source = EXAMPLES / example
    for f in source.iterdir():
        shutil.copy(f, directory / f.name)
    main = directory / f"{example}.txt"
    text = main.read_text()
    for old, new in replace:
        assert old in text, old
        text = text.replace(old, new)
    main.write_text(text)
    return main


def run_program(program, *args, cwd):
    result = subprocess.run([str(program), *map(str, args)], cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result
