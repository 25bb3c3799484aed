"""cmake --install as a user meets it: the layout, $ORIGIN-relative library search, the installed
zemra3d on the plate, and C hosts built against the installed headers with CMake and pkg-config."""
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, C_COMPILER, CMAKE, SOURCE, VERSION, clean_environment, run

HOST = Path(__file__).resolve().parent / "host"
LIBRARIES = ["libcuZEMRA3D.so", "libcuZEMRA3DReader.so", "libcuZEMRA3Dm.so"]


def binaries(prefix):
    return sorted((prefix / "bin").iterdir()) + [prefix / "lib" / name for name in LIBRARIES]


def test_the_prefix_holds_libraries_programs_headers_and_both_package_files(prefix):
    for name in ["bin/zemra3d", "bin/meshvox", "include/zemra3d/cuZEMRA3DSolver/main/cuZEMRA3DSolver.h",
                 "include/zemra3d/cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h",
                 "include/zemra3d/cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h",
                 "include/zemra3d/cuZEMRA3DSolver/includes/structures/DeviceInfo.h",
                 "include/zemra3d/basic_types/Version.h", "include/zemra3d/matlab/cuZEMRA3Dm.h",
                 "lib/cmake/ZEMRA3D/ZEMRA3DConfig.cmake", "lib/cmake/ZEMRA3D/ZEMRA3DConfigVersion.cmake",
                 "lib/pkgconfig/zemra3d.pc", "share/zemra3d/examples/plate/plate.txt"] + [f"lib/{n}" for n in LIBRARIES]:
        assert (prefix / name).is_file(), name
    assert f'#define ZEMRA3D_VERSION "{VERSION}"' in (prefix / "include/zemra3d/basic_types/Version.h").read_text()


def test_every_installed_binary_finds_our_libraries_inside_the_prefix(prefix):
    for binary in binaries(prefix):
        result = run(["ldd", binary])
        resolved = dict(re.findall(r"^\s*(\S+) => (.+?)(?: \(0x[0-9a-f]+\))?$", result.stdout, re.MULTILINE))
        assert "not found" not in resolved.values(), f"{binary.name}:\n{result.stdout}"
        for name, path in resolved.items():
            inside = Path(path).resolve().is_relative_to(prefix)
            assert inside or not Path(path).resolve().is_relative_to(BUILD), f"{binary.name}: {name} => {path}"
            if name.startswith("libcuZEMRA3D"):
                assert inside, f"{binary.name}: {name} => {path}"
        needs = set(re.findall(r"^\s*(libcuZEMRA3D\w*\.so)", result.stdout, re.MULTILINE))
        if binary.name in ("zemra3d", "libcuZEMRA3Dm.so"):
            assert "libcuZEMRA3D.so" in needs, binary.name


def test_the_installed_programs_print_the_projects_version(prefix):
    assert run([prefix / "bin" / "zemra3d", "--version"]).stdout == f"zemra3d {VERSION} (solver library {VERSION})\n"
    assert run([prefix / "bin" / "meshvox", "--version"]).stdout == f"meshvox {VERSION}\n"


def test_the_installed_zemra3d_runs_the_plate_as_the_build_does(prefix, plate_reference, tmp_path):
    run([prefix / "bin" / "zemra3d", "run", prefix / "share/zemra3d/examples/plate/plate.txt", "--steps", 100,
         "--threads", 2, "--output-dir", tmp_path, "--quiet"], cwd="/")
    assert {p.name: p.read_bytes() for p in tmp_path.glob("plate_sensor*.txt")} == plate_reference


def run_host(host, prefix, folder, plate_reference):
    folder.mkdir()
    result = run([host, prefix / "share/zemra3d/examples/plate/plate.txt", 100], cwd=folder)
    assert (folder / "plate_sensor1.txt").read_bytes() == plate_reference["plate_sensor1.txt"]
    return result.stdout


def cmake_generator():
    return ["-G", "Ninja"] if shutil.which("ninja") else []


def test_a_c_host_built_with_cmake_finds_the_package(prefix, plate_reference, tmp_path):
    major, minor = VERSION.split(".")[:2]
    build = tmp_path / "build"
    run([CMAKE, "-S", HOST, "-B", build, *cmake_generator(), f"-DCMAKE_C_COMPILER={C_COMPILER}",
         f"-DCMAKE_PREFIX_PATH={prefix}", f"-DWANTED_VERSION={major}.{minor}"])
    run([CMAKE, "--build", build])
    out = run_host(build / "host", prefix, tmp_path / "run", plate_reference)
    assert out == f"binding {VERSION}\nversion {VERSION} steps 100 rows 100 columns 2\n"
    assert (build / "programs.txt").read_text().split() == [str(prefix / "bin/zemra3d"), str(prefix / "bin/meshvox")]


def test_find_package_refuses_another_major_version(prefix, tmp_path):
    newer = f"{int(VERSION.split('.')[0]) + 1}.0"
    result = subprocess.run([CMAKE, "-S", str(HOST), "-B", str(tmp_path / "build"), *cmake_generator(),
                             f"-DCMAKE_C_COMPILER={C_COMPILER}", f"-DCMAKE_PREFIX_PATH={prefix}",
                             f"-DWANTED_VERSION={newer}"], capture_output=True, text=True, env=clean_environment())
    assert result.returncode != 0
    assert f"version: {VERSION}" in result.stderr, result.stderr


def test_a_c_host_built_with_pkg_config_links_the_installed_library(prefix, plate_reference, tmp_path):
    env = clean_environment(PKG_CONFIG_PATH=prefix / "lib" / "pkgconfig")
    pkg = lambda *args: run(["pkg-config", *args, "zemra3d"], env=env).stdout.split()
    assert pkg("--modversion") == [VERSION]
    libdir = pkg("--variable=libdir")[0]
    assert Path(libdir).resolve() == prefix / "lib"
    host = tmp_path / "host"
    run([C_COMPILER, "-std=c11", "-Wall", "-Werror", HOST / "host.c", *pkg("--cflags", "--libs"),
         f"-Wl,-rpath,{libdir}", "-o", host])
    assert run_host(host, prefix, tmp_path / "run", plate_reference) == f"version {VERSION} steps 100 rows 100 columns 2\n"
