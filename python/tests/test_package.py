import os
import shutil
import subprocess
import sys
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parents[1]


def test_pip_installs_a_pure_python_package_that_finds_the_library(tmp_path, library_path):
    source = tmp_path / "source"
    source.mkdir()
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(PACKAGE_ROOT / name, source)
    shutil.copytree(PACKAGE_ROOT / "zemra3d", source / "zemra3d", ignore=shutil.ignore_patterns("__pycache__"))
    site = tmp_path / "site"
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-deps", "--no-build-isolation",
                             "--no-index", "--target", str(site), str(source)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    installed = [p.relative_to(site).as_posix() for p in (site / "zemra3d").rglob("*") if "__pycache__" not in p.parts]
    assert sorted(installed) == sorted(f"zemra3d/{p.name}" for p in (PACKAGE_ROOT / "zemra3d").glob("*.py"))

    env = dict(os.environ, PYTHONPATH=str(site), ZEMRA3D_LIBRARY=str(library_path))
    script = ("import zemra3d; s = zemra3d.Solver(use_cuda=False); "
              "print(zemra3d.__file__); print(s.path)")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    module, library = result.stdout.split()
    assert Path(module).parent == site / "zemra3d"
    assert Path(library) == library_path

    env.pop("ZEMRA3D_LIBRARY")
    result = subprocess.run([sys.executable, "-c", "import zemra3d; zemra3d.Solver()"], capture_output=True,
                            text=True, env=env, cwd=tmp_path)
    assert result.returncode != 0
    assert "LibraryNotFoundError: cannot find the solver library" in result.stderr
    assert str(site / "zemra3d" / library_path.name) in result.stderr
