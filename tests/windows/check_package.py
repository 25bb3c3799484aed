#!/usr/bin/env python3
"""Checks the Windows zip as a user unpacks it: its name carries the version, the README ends its
lines with CR LF, the DLLs and programs have no symbol tables or debug sections, the MATLAB files
and the Python package are inside, and the package, unpacked, finds bin\\ beside its folder.

    python3 tests/windows/check_package.py build/windows VERSION"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BIN = ["cuZEMRA3D.dll", "cuZEMRA3DReader.dll", "cuZEMRA3Dm.dll", "cuZEMRA3Dm_thunk_pcwin64.dll", "zemra3d.exe",
       "meshvox.exe", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "cuZEMRA3DSolver.def", "cuZEMRA3Dm.def",
       "cuZEMRA3Dm_proto.m", "cuZEMRA3Dm_load.m"]


def pe_problems(name, data):
    """Why the PE file `data` is not stripped (empty when it is)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return [f"{name}: not a PE file"]
    sections, _, symbols_at, symbols, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    problems = [f"{name}: {symbols} COFF symbols"] if symbols_at or symbols else []
    table = pe + 24 + optional_size
    for i in range(sections):
        section = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")
        if section.startswith(b".debug") or section.startswith(b"/"):  # long names are debug sections here
            problems.append(f"{name}: section {section.decode(errors='replace')}")
    return problems


def main():
    build, version = Path(sys.argv[1]), sys.argv[2]
    top = f"zemra3d-{version}-windows"
    archive = zipfile.ZipFile(build / f"{top}.zip")
    names = set(archive.namelist())
    problems = [f"missing {top}/{f}" for f in
                [f"bin/{n}" for n in BIN] + ["README.txt", "include/cuZEMRA3DSolver/main/cuZEMRA3DSolver.h",
                                             "include/basic_types/Version.h", "include/matlab/cuZEMRA3Dm.h",
                                             "examples/plate/plate.txt", "examples/plate/plate_sensors.py",
                                             "python/pyproject.toml", "python/setup.py", "python/zemra3d-layout.json",
                                             "python/zemra3d/__init__.py", "python/zemra3d/solver.py"]
                if f"{top}/{f}" not in names]
    readme = archive.read(f"{top}/README.txt")
    if readme.count(b"\n") != readme.count(b"\r\n") or version.encode() not in readme:
        problems.append("README.txt: lines not ended by CR LF, or no version")
    for name in names:
        if name.endswith((".dll", ".exe")):
            problems += pe_problems(name, archive.read(name))
    if f"{top}/python/zemra3d/_installed.py" in names:
        problems.append("the package carries an install record")
    if not problems:
        with tempfile.TemporaryDirectory() as folder:
            archive.extractall(folder)
            layout = json.loads((Path(folder) / top / "python" / "zemra3d-layout.json").read_text())
            script = "import zemra3d; print(zemra3d.__version__); print(zemra3d.library.default_places()[1])"
            env = dict(os.environ, PYTHONPATH=str(Path(folder) / top / "python"))
            out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                                 cwd=folder).stdout.split()
            if layout["version"] != version or out != [version, str((Path(folder) / top / "bin").resolve())]:
                problems.append(f"the unpacked package reports {out}, its layout file {layout}")
    for problem in problems:
        print(f"check_package: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    size = archive.getinfo(f"{top}/bin/libstdc++-6.dll").file_size
    print(f"check_package: {top}.zip is complete; libstdc++-6.dll {size / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
