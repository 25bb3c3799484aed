"""The Python package as a new user gets it: a fresh virtual environment, pip install of the
package with every extra (from a checkout, and from an installed prefix), then the README's
example and the plate example's script run from a folder in /tmp with no environment variable.

The environments see the system's packages (Debian's NumPy, SciPy, matplotlib, setuptools and pip)
and pip installs offline (--no-index --no-build-isolation), so nothing is downloaded."""
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD, SOURCE, VERSION, clean_environment, run


def readme_example():
    """The first Python example of the README's section on the package."""
    text = (SOURCE / "README.md").read_text()
    section = text[text.index("### The `zemra3d` Python package"):]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


@pytest.fixture
def outside():
    """A working folder in /tmp, away from the checkout and the build."""
    folder = Path(tempfile.mkdtemp(prefix="zemra3d-user-", dir="/tmp"))
    yield folder
    shutil.rmtree(folder)


def venv_with_package(folder, package):
    venv = folder / "venv"
    run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", venv])
    python = venv / "bin" / "python"
    run([python, "-m", "pip", "install", "--quiet", "--no-index", "--no-build-isolation", f"{package}[all]"])
    return python


def checkout_package(folder):
    """The package in a copy of the checkout's layout whose release build is this build (so the
    test runs for any preset and writes nothing into the source tree)."""
    root = folder / "checkout"
    shutil.copytree(SOURCE / "python", root / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    shutil.copy(SOURCE / "CMakeLists.txt", root)
    (root / "build" / "release").mkdir(parents=True)
    (root / "build" / "release" / "bin").symlink_to(BUILD / "bin", target_is_directory=True)
    return root / "python", root / "build" / "release" / "bin"


def run_readme_example(python, plate, folder):
    script = readme_example().replace('"examples/plate/plate.txt"', repr(str(plate)))
    assert repr(str(plate)) in script, "the README's example loads examples/plate/plate.txt"
    script += "\nprint(zemra3d.__version__, solver.library_version, solver.path, zemra3d.__file__, len(w))\n"
    version, library_version, library, module, rows = run([python, "-c", script], cwd=folder).stdout.split()
    assert (version, library_version, rows) == (VERSION, VERSION, "600")
    assert Path(module).is_relative_to(python.parents[1])
    return Path(library)


def test_pip_install_from_a_checkout_then_the_readme_example_from_tmp(outside):
    package, bin_folder = checkout_package(outside)
    python = venv_with_package(outside, package)
    library = run_readme_example(python, SOURCE / "examples" / "plate" / "plate.txt", outside)
    assert library == bin_folder / "libcuZEMRA3D.so"
    assert (outside / "plate_dump.txt").is_file(), "the example's dump was written where it ran"


def test_pip_install_from_an_installed_prefix_then_the_examples_from_tmp(outside, prefix):
    python = venv_with_package(outside, prefix / "share" / "zemra3d" / "python")
    examples = prefix / "share" / "zemra3d" / "examples"
    library = run_readme_example(python, examples / "plate" / "plate.txt", outside)
    assert library.resolve() == prefix / "lib" / "libcuZEMRA3D.so"
    run([python, examples / "plate" / "plate_sensors.py", "--steps", 100, "--output", outside / "plate.png"],
        cwd=outside, env=clean_environment(MPLBACKEND="Agg"))
    assert (outside / "plate.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_plate_script_names_the_extra_it_misses(outside):
    package, _ = checkout_package(outside)
    python = venv_with_package(outside, package)
    hide = ("import runpy, sys; sys.modules['matplotlib'] = None; sys.argv = sys.argv[1:]; "
            "runpy.run_path(sys.argv[0], run_name='__main__')")
    result = subprocess.run([str(python), "-c", hide, str(SOURCE / "examples" / "plate" / "plate_sensors.py")],
                            capture_output=True, text=True, cwd=outside, env=clean_environment())
    assert result.returncode == 1, result.stderr
    assert "pip install 'zemra3d[plot]'" in result.stderr
    assert "Traceback" not in result.stderr
