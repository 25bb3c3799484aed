"""cuZEMRA3Dm driven through ctypes as MATLAB's generic loader drives it."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from scipy.io import loadmat

import zemra3d
from zemra3d import library as solver_records
from binding_ctypes import BIN_DIR, SOLVER, Binding, SensorData, SetData, doubles

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PLATE = EXAMPLES / "plate" / "plate.txt"
SETS = EXAMPLES / "sets" / "sets.txt"


@pytest.fixture(scope="module")
def m():
    return Binding()


@pytest.fixture(scope="module")
def solver_lib(m):
    """The solver library the binding is linked to (the same loaded copy), called directly."""
    return solver_records.load_library(SOLVER)


@pytest.fixture
def ready(m):
    assert m.Initialize(False) == 0
    assert m.ChooseSolver(1, 2, 0, 0) == 0
    yield m
    m.CleanUp()


def load(m, path, double=True):
    assert m.LoadAnalysis(double, 0, os.fsencode(path)) == 0, m.GetLastErrorString()


def fresh(host_devices=None):
    script = f"import binding_ctypes, json; print(json.dumps(binding_ctypes.fresh_report({host_devices!r})))"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_records_have_the_published_layouts():
    assert ctypes.sizeof(SensorData) == 24 and SensorData.data.offset == 8 and SensorData.isDouble.offset == 16
    assert ctypes.sizeof(SetData) == 24 and SetData.columns.offset == 4 and SetData.isDouble.offset == 16


def test_a_fresh_binding_before_any_load():
    report = fresh()
    assert report["error"] == 6
    assert report["info"] == [0, 0, 0] + [-1] * 8
    assert report["benchmark"] == [0] * 24
    assert report["sensor"] == [-1, None]
    assert report["iterate"] == 0
    assert report["initialize"] == 0
    assert report["count"] == 0
    assert report["devices"] == [[-1] * 6 + ["<none>"]] * 2
    assert report["info after"] == [0, 0, 0] + [-1] * 8


def test_device_properties_and_name():
    report = fresh("F:2.0:16:1150000:3072:32768:1024;K:3.5:13:732000:6144:65536:1024")
    assert report["count"] == 1
    assert report["devices"] == [[1, 3, 5, 624, 714, 6144, "K"], [-1] * 6 + ["<none>"]]


@pytest.mark.parametrize("double", [True, False])
def test_analysis_information_is_the_record_as_eleven_doubles(ready, solver_lib, double):
    load(ready, PLATE, double)
    got = doubles(ready.GetAnalysisInfo(), 11)
    record = solver_records.AnalysisInfo()
    solver_lib.cuZEMRA3DSolver_GetAnalysisInfo(ctypes.byref(record))
    assert got == [1.0 if double else 0.0, record.cellSize, record.timeStep, record.nx, record.ny, record.nz,
                   record.modelCells, record.calculatedNodes, record.allNodes, record.hostMemoryMiB,
                   record.deviceMemoryMiB]
    assert got[1:3] == [1.0, pytest.approx(0.05)] and got[6] == 120 * 120 * 3


def test_benchmark_information_is_the_four_timers_as_twenty_four_doubles(ready, solver_lib):
    load(ready, PLATE)
    assert ready.Iterate(12) == 12
    got = doubles(ready.GetBenchmarkInfo(), 24)
    record = solver_records.BenchmarkInfo()
    solver_lib.cuZEMRA3DSolver_GetBenchmarkInfo(ctypes.byref(record))
    expected = []
    for t in record.stats:
        expected += [t.count, t.minAt, t.maxAt, t.min, t.max, t.avg]
    assert got == expected
    assert got[0] == 12 and 1 <= got[1] <= 12 and got[3] <= got[5] <= got[4]


def test_sensor_data_record(ready, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    load(ready, PLATE)
    assert ready.Iterate(90) == 90
    record = ready.GetSensorData(2).contents
    assert (record.rows, record.columns, record.isDouble) == (90, 2, 1)
    values = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (90, 2)).copy()
    assert ready.SaveSensorData(2) == 0
    np.testing.assert_array_equal(values, zemra3d.read_sensor(tmp_path / "plate_sensor2.txt").values)

    assert ready.ClearSensorBuffer(2) == 0
    assert ready.GetSensorData(2).contents.rows == 0
    missing = ready.GetSensorData(99).contents
    assert (missing.rows, missing.data, ready.GetLastError()) == (-1, None, 23)
    assert ready.SaveSensorData(99) == 23
    assert ready.ClearSensorBuffer(99) == 23


def test_set_data_record_and_writes(ready):
    load(ready, SETS)
    record = ready.GetData(1, b"rhu0").contents
    assert (record.count, record.columns, record.isDouble, ready.GetLastError()) == (48, 2, 1, 0)
    values = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (48, 2))
    np.testing.assert_allclose(values[:, 0], 7.85e-3)
    np.testing.assert_array_equal(values[:, 1], 0)

    written = np.linspace(-1, 1, 48)
    ready.PutData(1, b"au", 7, 48, written.ctypes.data)
    assert ready.GetLastError() == 0
    record = ready.GetData(1, b"u0").contents
    np.testing.assert_array_equal(np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (48,)),
                                  written)
    ready.PutData(1, b"au", 1, 47, written.ctypes.data)
    assert ready.GetLastError() == 32


@pytest.mark.parametrize("columns, expected_columns, code", [(b"rhu0", 2, 30), (b"rhu", 1, 30)])
def test_set_data_of_a_set_that_does_not_exist(ready, columns, expected_columns, code):
    load(ready, SETS)
    record = ready.GetData(5, columns).contents
    assert (record.columns, record.data, record.count, ready.GetLastError()) == (expected_columns, None, 0, code)


def test_single_precision_set_data_is_flagged(ready):
    load(ready, SETS, double=False)
    record = ready.GetData(1, b"cxcycz").contents
    assert (record.count, record.columns, record.isDouble) == (48, 3, 0)
    coords = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_float)), (48, 3))
    np.testing.assert_array_equal(coords[0], [18, 18, 7])


def mat_dump_variant(directory):
    shutil.copy(EXAMPLES / "plate" / "plate_cubes.txt", directory)
    text = PLATE.read_text().replace('FileName = "plate_dump.txt"\nEND',
                                     'FileName = "plate_dump.txt"\nEND\n\nDUMP\n  ID = 2\n  Output = u0 v0 w0\n'
                                     '  FileName = "plate_dump.mat"\n  FileFormat = mat\nEND')
    (directory / "plate.txt").write_text(text)
    return directory / "plate.txt"


def test_a_dump_without_names_holds_coords_and_results(ready, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    load(ready, mat_dump_variant(tmp_path))
    assert ready.Iterate(60) == 60
    assert ready.DumpData(2, 0, 0, None, None) == 0
    assert ready.DumpData(1, 0, 0, None, None) == 0
    variables = {k: v for k, v in loadmat(tmp_path / "plate_dump.mat").items() if not k.startswith("__")}
    assert sorted(variables) == ["coords", "results"]
    text = zemra3d.read_dump(tmp_path / "plate_dump.txt")
    nodes = doubles(ready.GetAnalysisInfo(), 11)[7]
    assert variables["coords"].shape == (nodes, 4) and variables["results"].shape == (nodes, 3)
    np.testing.assert_array_equal(variables["coords"][:, :3], text.coords)
    np.testing.assert_array_equal(variables["coords"][:, 3], text.flags)
    np.testing.assert_array_equal(variables["results"], text.values)

    # One name given: the other matrix is left out, not renamed.
    assert ready.DumpData(2, 3, 1, None, b"dispU") == 0
    variables = {k for k in loadmat(tmp_path / "plate_dump.mat") if not k.startswith("__")}
    assert variables == {"dispU"}
    assert ready.DumpData(9, 0, 0, None, None) == 24


def test_a_whole_analysis_through_the_binding(m, tmp_path, monkeypatch):
    program = BIN_DIR / "zemra3d"
    out = tmp_path / "program"
    subprocess.run([str(program), "run", str(PLATE), "--steps", "200", "--quiet", "--output-dir", str(out)],
                   check=True, capture_output=True)
    monkeypatch.chdir(tmp_path)
    assert m.Initialize(False) == 0
    assert m.ChooseSolver(1, 65, 0, 0) == 35
    assert m.ChooseSolver(1, 2, 0, 0) == 0
    assert m.GetDeviceCount() == 0
    load(m, PLATE)
    assert m.GetWarnings() == b""
    assert m.Iterate(150) == 150
    assert m.Iterate(50) == 50
    for sensor in (1, 2, 3):
        record = m.GetSensorData(sensor).contents
        assert (record.rows, record.columns) == (200, 2)
        values = np.ctypeslib.as_array(ctypes.cast(record.data, ctypes.POINTER(ctypes.c_double)), (200, 2))
        np.testing.assert_array_equal(values, zemra3d.read_sensor(out / f"plate_sensor{sensor}.txt").values)
        assert m.SaveSensorData(sensor) == 0
        assert (tmp_path / f"plate_sensor{sensor}.txt").read_bytes() == (out / f"plate_sensor{sensor}.txt").read_bytes()
    assert m.CleanUp() == 0
    assert doubles(m.GetAnalysisInfo(), 11) == [0, 0, 0] + [-1] * 8
    assert m.Iterate(1) == 0 and m.GetLastError() == 11
    assert m.LoadAnalysis(True, 0, b"no-such-file.txt") > 99
    assert b"no-such-file.txt" in m.GetLastErrorString()
