import subprocess

import numpy as np
import pytest

import zemra3d
from zemra3d import ALUMINIUM, STEEL, Model, ToneBurst

import vtkmodules.all as vtk  # Debian python3-vtk9 (tools/setup): VTK's own reader as the judge
from vtkmodules.util.numpy_support import vtk_to_numpy


def small_study(tmp_path, start_time=0.0):
    """A 20 x 12 x 2 mm plate of 1 mm cells, aluminium with a steel strip and a hole."""
    model = Model(1.0, materials={1: ALUMINIUM, 2: STEEL}, start_time=start_time)
    model.plate(20, 12, 2)
    model.region(((14, 0, 0), (16, 12, 2)), 2)
    model.hole(centre=(6, 6), radius=1.6)
    model.actuator((3, 6, 2), ToneBurst(200, 2))
    line = model.sensor_line((9, 3, 2), (19, 3, 2), spacing=2.0, output="uw")
    model.sensor(100, (5, 10, 0), output="wmu")
    model.dump(1, file="field.txt")
    model.dump(2, output="w0u0v0", file="field.mat", fileformat="mat")
    return model, line, model.write(tmp_path / "small.txt")


def test_traces_carry_time_names_and_positions(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model, line, analysis = small_study(tmp_path, start_time=2.5)
    solver.load(analysis)
    assert solver.sensors()[-1] == zemra3d.SensorInfo(100, (5, 10, 0), ["W", "M", "U"], 2.5)
    assert [s.id for s in solver.sensors()] == line.ids + [100]
    solver.run(60)
    dt = solver.info.time_step_us
    traces = solver.traces(100)
    assert traces.names == ["W", "M", "U"]
    assert traces.position == (5.0, 10.0, 0.0)
    np.testing.assert_array_equal(traces.values, solver.sensor_data(100))
    np.testing.assert_allclose(traces.time, 2.5 + dt * np.arange(1, 61))
    np.testing.assert_array_equal(traces["w"], traces.values[:, 0])
    assert traces.time_step == pytest.approx(dt)
    with pytest.raises(KeyError, match="records W, M, U"):
        traces["v"]
    # After a clear the rows kept are the last ones: they end at the last step done.
    solver.clear_sensor(100)
    solver.run(15)
    np.testing.assert_allclose(solver.traces(100).time, 2.5 + dt * np.arange(61, 76))
    with pytest.raises(zemra3d.ZemraError):
        solver.traces(99)


def test_a_line_of_sensors_is_a_distance_time_array(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model, line, analysis = small_study(tmp_path)
    solver.load(analysis)
    solver.run(80)
    bscan = solver.sensor_line(line, "w")
    np.testing.assert_allclose(bscan.distances, line.distances)
    np.testing.assert_allclose(bscan.distances, [0, 2, 4, 6, 8, 10])
    assert bscan.values.shape == (6, 80) and bscan.component == "W"
    for row, sensor in zip(bscan.values, line.ids):
        np.testing.assert_array_equal(row, solver.sensor_data(sensor)[:, 1])
    np.testing.assert_allclose(bscan.positions[0], (9, 3, 2))
    assert np.abs(bscan.values).max() > 0
    with pytest.raises(ValueError, match="at least two"):
        solver.sensor_line(line.ids[:1])


@pytest.mark.parametrize("plane, coordinate", [(None, 0), ("z", 2), ("x", 9), ("y", 0)])
def test_a_snapshot_holds_the_dump_of_the_same_step(solver, tmp_path, monkeypatch, plane, coordinate):
    monkeypatch.chdir(tmp_path)
    model, line, analysis = small_study(tmp_path)
    solver.load(analysis)
    solver.run(45)
    field = solver.snapshot(plane=plane, coordinate=coordinate)
    solver.dump(1, plane=plane, coordinate=coordinate)
    solver.dump(2, plane=plane, coordinate=coordinate)
    text = zemra3d.read_dump(tmp_path / "field.txt")
    assert field.names == ["U0", "V0", "W0"] and field.step == 45
    assert field.time == pytest.approx(45 * solver.info.time_step_us)
    index = tuple((text.coords - np.array(field.origin)).T)
    np.testing.assert_array_equal(field.values[index], text.values)
    np.testing.assert_array_equal(field.flags[index], text.flags)
    covered = np.zeros(field.shape, bool)
    covered[index] = True
    assert not field.values[~covered].any(), "nodes the solver does not calculate hold 0"
    np.testing.assert_allclose(field.x, (field.origin[0] + np.arange(field.shape[0])) * 1.0)
    if plane is not None:
        assert field.shape["xyz".index(plane)] == 1 and field.origin["xyz".index(plane)] == coordinate

    gridded = zemra3d.field_from_dump(tmp_path / "field.txt", cell_size=1.0)
    mat = zemra3d.field_from_dump(tmp_path / "field.mat", cell_size=1.0, names=["W0", "U0", "V0"])
    for dumped in (gridded, mat):
        at = tuple(np.array(dumped.origin) - np.array(field.origin))
        box = field.values[at[0]:at[0] + dumped.shape[0], at[1]:at[1] + dumped.shape[1], at[2]:at[2] + dumped.shape[2]]
        for name in ("U0", "V0", "W0"):
            np.testing.assert_array_equal(dumped[name], box[..., field.names.index(name)])
    np.testing.assert_array_equal(field.displacement[..., 2], field["W0"])


def test_snapshot_files_read_as_vtk_reads_them(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model, line, analysis = small_study(tmp_path)
    solver.load(analysis)
    solver.run(30)
    solver._lib.cuZEMRA3DSolver_WriteSnapshot(str(tmp_path / "s.vti").encode(), b"w0u1", 0, 0)
    solver._check()
    field = zemra3d.read_snapshot(tmp_path / "s.vti")
    reader = vtk.vtkXMLImageDataReader()
    reader.SetFileName(str(tmp_path / "s.vti"))
    reader.Update()
    image = reader.GetOutput()
    dims = image.GetDimensions()
    assert tuple(dims) == field.shape
    assert image.GetOrigin() == (0, 0, 0) and image.GetExtent()[0::2] == field.origin
    points = image.GetPointData()
    for name in field.names:
        np.testing.assert_array_equal(vtk_to_numpy(points.GetArray(name)), field[name].transpose(2, 1, 0).ravel())
    np.testing.assert_array_equal(vtk_to_numpy(points.GetArray("f")), field.flags.transpose(2, 1, 0).ravel())
    cells = vtk_to_numpy(image.GetCellData().GetArray("material"))
    np.testing.assert_array_equal(cells, field.material.transpose(2, 1, 0).ravel())
    # The builder's plate starts at node 0: the cells of the box are the model's cube array.
    assert field.origin == (0, 0, 0)
    np.testing.assert_array_equal(field.material, model.cubes)


def test_snapshot_arguments_are_checked(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    solver.load(small_study(tmp_path)[2])
    with pytest.raises(ValueError, match="plane"):
        solver.snapshot(plane="q")
    with pytest.raises(ValueError, match="components"):
        solver.snapshot("")
    with pytest.raises(zemra3d.ZemraError) as raised:
        solver.snapshot("u9")
    assert raised.value.code == 35
    with pytest.raises(zemra3d.ZemraError):
        solver.snapshot(plane="z", coordinate=500)


def test_exported_dumps_show_the_files_material_numbers(tmp_path, zemra3d_program, solver, monkeypatch):
    # Materials numbered 2 and 5 (the reader keeps them at positions 1 and 2), and damping cubes,
    # which are cubes of their material for the picture.
    model = Model(1.0, materials={2: ALUMINIUM, 5: STEEL})
    model.plate(10, 6, 2, material=2)
    model.region(((6, 0, 0), (10, 6, 2)), 5)
    model.damp(((0, 0, 0), (2, 6, 2)), 0.5)
    model.actuator((4, 3, 2), ToneBurst(300, 1))
    model.dump(1, file="field.txt")
    analysis = model.write(tmp_path / "numbers.txt")
    monkeypatch.chdir(tmp_path)
    solver.load(analysis)
    solver.run(5)
    solver.dump(1)
    done = subprocess.run(
        [str(zemra3d_program), "export", str(analysis), str(tmp_path / "field.txt"), "--output-dir",
         str(tmp_path / "vtk")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    exported = zemra3d.read_snapshot(tmp_path / "vtk" / "field.txt.vti")
    np.testing.assert_array_equal(exported.material, model.cubes)
    assert set(np.unique(exported.material)) == {2, 5}
    np.testing.assert_array_equal(exported.displacement, solver.snapshot().displacement)
    np.testing.assert_array_equal(solver.snapshot().material, model.cubes)
    top = solver.snapshot(plane="z", coordinate=2)
    np.testing.assert_array_equal(top.material[:, :, 0], model.cubes[:, :, 1], "the top face shows the top layer")
