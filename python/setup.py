"""Installs the zemra3d package and records what it was installed from: the project's version
and the folders that hold the solver library (an installed prefix's library folder, or a source
checkout's build/release/bin and build/debug/bin), so the installed package finds the library from
any directory with no environment variable. ZEMRA3D_LIBRARY set while installing (the library
file or its folder) is recorded in their place."""
import importlib.util
import os
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("zemra3d_layout", HERE / "zemra3d" / "_layout.py")
layout = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layout)

VERSION, PLACES = layout.locate(HERE)
if VERSION is None:
    raise SystemExit(f"zemra3d: no version found: {HERE} is neither in a ZEMRA3D checkout nor in an installed prefix")
if os.environ.get("ZEMRA3D_LIBRARY"):
    PLACES = [Path(os.environ["ZEMRA3D_LIBRARY"]).resolve()]


class RecordingBuildPy(build_py):
    def run(self):
        super().run()
        record = Path(self.build_lib) / "zemra3d" / "_installed.py"
        record.write_text("# Written by setup.py when this package was installed.\n"
                          f"VERSION = {VERSION!r}\n"
                          f"SOURCE = {str(HERE)!r}\n"
                          f"LIBRARY_PLACES = {[str(p) for p in PLACES]!r}\n")


setup(version=VERSION, cmdclass={"build_py": RecordingBuildPy})
