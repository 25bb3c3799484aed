"""pip installs the package from a checkout or from an installed prefix's copy of it, and the
installed package finds the solver library from anywhere with no environment variable: setup.py
records the version and the library's places (zemra3d/_installed.py)."""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import zemra3d

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
SOURCE_ROOT = PACKAGE_ROOT.parent


def copy_package(destination):
    destination.mkdir(parents=True)
    for name in ("pyproject.toml", "setup.py", "README.md"):
        shutil.copy(PACKAGE_ROOT / name, destination)
    shutil.copytree(PACKAGE_ROOT / "zemra3d", destination / "zemra3d",
                    ignore=shutil.ignore_patterns("__pycache__", "_installed.py"))
    return destination


def checkout(root, library_path):
    """A checkout as pip sees it: python/ beside CMakeLists.txt and a release build's bin folder."""
    package = copy_package(root / "python")
    shutil.copy(SOURCE_ROOT / "CMakeLists.txt", root)
    (root / "build" / "release").mkdir(parents=True)
    (root / "build" / "release" / "bin").symlink_to(library_path.parent, target_is_directory=True)
    return package


def prefix(root, library_path):
    """An installed prefix as cmake --install lays it out: the package source with its layout file."""
    package = copy_package(root / "share" / "zemra3d" / "python")
    (package / "zemra3d-layout.json").write_text(json.dumps({"version": "7.6.5", "library_dirs": ["../../../lib"]}))
    (root / "lib").mkdir()
    shutil.copy(library_path, root / "lib")
    return package


def pip_install(source, site, **environment):
    env = {k: v for k, v in os.environ.items() if k not in ("ZEMRA3D_LIBRARY", "PYTHONPATH")}
    env.update(environment)
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-deps", "--no-build-isolation",
                             "--no-index", "--target", str(site), str(source)], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr


def installed_answers(site, cwd):
    """zemra3d's file, version and the library it found, as the installed package reports them."""
    env = {k: v for k, v in os.environ.items() if k not in ("ZEMRA3D_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    script = ("import zemra3d; s = zemra3d.Solver(use_cuda=False); "
              "print(zemra3d.__file__); print(zemra3d.__version__); print(s.path)")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, cwd=cwd)
    assert result.returncode == 0, result.stderr
    module, version, library = result.stdout.split()
    assert Path(module).parent == site / "zemra3d"
    return version, Path(library)


def test_installed_from_a_checkout_it_finds_the_checkouts_build(tmp_path, library_path):
    package = checkout(tmp_path / "checkout", library_path)
    site = tmp_path / "site"
    pip_install(package, site)
    installed = sorted(p.relative_to(site).as_posix() for p in (site / "zemra3d").rglob("*.py"))
    assert installed == sorted([f"zemra3d/{p.name}" for p in (PACKAGE_ROOT / "zemra3d").glob("*.py")
                                if p.name != "_installed.py"] + ["zemra3d/_installed.py"])
    version, library = installed_answers(site, cwd=tmp_path)
    assert version == zemra3d.__version__
    assert library == tmp_path / "checkout" / "build" / "release" / "bin" / library_path.name


def test_installed_from_a_prefix_it_finds_the_prefixs_library(tmp_path, library_path):
    site = tmp_path / "site"
    pip_install(prefix(tmp_path / "prefix", library_path), site)
    assert installed_answers(site, cwd=tmp_path) == ("7.6.5", tmp_path / "prefix" / "lib" / library_path.name)


def test_zemra3d_library_set_while_installing_is_recorded(tmp_path, library_path):
    package = checkout(tmp_path / "checkout", library_path)
    chosen = tmp_path / "elsewhere" / library_path.name
    chosen.parent.mkdir()
    shutil.copy(library_path, chosen)
    site = tmp_path / "site"
    pip_install(package, site, ZEMRA3D_LIBRARY=str(chosen))
    assert installed_answers(site, cwd=tmp_path)[1] == chosen


def test_an_installed_package_without_its_library_names_the_recorded_places(tmp_path, library_path):
    package = copy_package(tmp_path / "checkout" / "python")
    shutil.copy(SOURCE_ROOT / "CMakeLists.txt", tmp_path / "checkout")
    site = tmp_path / "site"
    pip_install(package, site)
    env = {k: v for k, v in os.environ.items() if k != "ZEMRA3D_LIBRARY"}
    env["PYTHONPATH"] = str(site)
    result = subprocess.run([sys.executable, "-c", "import zemra3d; zemra3d.Solver()"], capture_output=True,
                            text=True, env=env, cwd=tmp_path)
    assert result.returncode != 0
    assert "LibraryNotFoundError: cannot find the solver library" in result.stderr
    for preset in ("release", "debug"):
        assert str(tmp_path / "checkout" / "build" / preset / "bin" / library_path.name) in result.stderr


def test_a_package_outside_a_checkout_or_prefix_refuses_to_install_without_a_version(tmp_path):
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-deps", "--no-build-isolation",
                             "--no-index", "--target", str(tmp_path / "site"), str(copy_package(tmp_path / "alone"))],
                            capture_output=True, text=True)
    assert result.returncode != 0
    assert "neither in a ZEMRA3D checkout nor in an installed prefix" in result.stdout + result.stderr


def test_the_version_is_the_projects_and_the_librarys(solver):
    expected = os.environ.get("ZEMRA3D_VERSION")
    if expected is None:
        pytest.fail("ZEMRA3D_VERSION (the CMake project's version) is not set; run through ctest")
    assert zemra3d.__version__ == expected
    assert solver.library_version == expected
