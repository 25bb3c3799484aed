import shutil
import subprocess

import numpy as np
import pytest

import h5py  # Debian python3-h5py (tools/setup): the independent reader of the run files

import zemra3d
from zemra3d import ALUMINIUM, Material, Model, ToneBurst
from zemra3d.hdf5 import read_hdf5, write_hdf5

EPOXY = Material("epoxy", 1.2e-3, 2.6e6, 1.2e6)


def study(tmp_path):
    model = Model(1.0, materials={1: ALUMINIUM, 3: EPOXY}, start_time=4.0)
    model.plate(24, 10, 2)
    model.region(((16, 0, 0), (24, 10, 1)), 3)
    model.actuator((4, 5, 2), ToneBurst(150, 2))
    line = model.sensor_line((8, 5, 2), (20, 5, 2), count=4, output="w")
    model.sensor(50, (12, 8, 0), output="uvwm")
    return model, line, model.write(tmp_path / "study.txt")


def text(value):
    return value.decode() if isinstance(value, bytes) else value


def test_the_program_writes_every_sensor_of_the_run(tmp_path, zemra3d_program):
    model, line, analysis = study(tmp_path)
    out = tmp_path / "out"
    done = subprocess.run([str(zemra3d_program), "run", str(analysis), "--steps", "70", "--batch", "30", "--quiet",
                           "--output-dir", str(out), "--hdf5", "run.h5", "--json", "run.json",
                           "--snapshots", "35"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    dt = model.resolved_time_step()
    with h5py.File(tmp_path / "run.h5", "r") as f:
        assert text(f.attrs["format"]) == "ZEMRA3D results" and f.attrs["format_version"] == 1
        assert text(f.attrs["written_by"]) == "zemra3d run" and text(f.attrs["precision"]) == "double"
        assert text(f.attrs["analysis"]) == str(analysis)
        assert (f.attrs["cell_size"], f.attrs["steps"], f.attrs["start_time"]) == (1.0, 70, 4.0)
        assert f.attrs["time_step"] == pytest.approx(dt, rel=1e-15)
        m = f["materials"]
        assert list(m["index"][()]) == [1, 3]
        assert [text(n) for n in m["name"][()]] == ["aluminium", "epoxy"]
        np.testing.assert_array_equal(m["density"][()], [ALUMINIUM.density, EPOXY.density])
        np.testing.assert_array_equal(m["cl"][()], [ALUMINIUM.cl, EPOXY.cl])
        np.testing.assert_array_equal(m["ct"][()], [ALUMINIUM.ct, EPOXY.ct])
        assert text(m["cl"].attrs["units"]) == "mm/s" and text(m["density"].attrs["units"]) == "g/mm^3"
        ids = list(f["sensors/ids"][()])
        assert ids == line.ids + [50]
        np.testing.assert_array_equal(f["sensors/nodes"][()], np.vstack([line.nodes, [12, 8, 0]]))
        np.testing.assert_array_equal(f["sensors/positions"][()], f["sensors/nodes"][()] * 1.0)
        for sensor_id in ids:
            g = f[f"sensors/sensor_{sensor_id}"]
            written = zemra3d.read_sensor(out / f"study_sensor{sensor_id}.txt")
            assert [text(n) for n in g.attrs["outputs"]] == written.names
            np.testing.assert_array_equal(g["data"][()], written.values)
            np.testing.assert_allclose(g["time"][()], 4.0 + dt * np.arange(1, 71), rtol=1e-14)
            assert (g.attrs["id"], g.attrs["first_step"]) == (sensor_id, 1)
            assert text(g["data"].attrs["units"]) == "mm" and text(g["time"].attrs["units"]) == "us"
        # The run's snapshots, as the package stores them, hold what the snapshot files hold.
        assert sorted(f["snapshots"]) == ["step_0", "step_35", "step_70"]
        for step in (0, 35, 70):
            g = f[f"snapshots/step_{step}"]
            image = zemra3d.read_snapshot(out / "snapshots" / f"study_{step:06d}.vti")
            assert [text(n) for n in g.attrs["components"]] == image.names == ["U0", "V0", "W0"]
            for name in image.names:
                np.testing.assert_array_equal(g[name][()], image[name].transpose(2, 1, 0))
            np.testing.assert_array_equal(g["f"][()], image.flags.transpose(2, 1, 0))
            np.testing.assert_array_equal(g["material"][()], image.material.transpose(2, 1, 0))
            assert tuple(g.attrs["origin"]) == image.origin and g.attrs["step"] == step
            assert g.attrs["time"] == pytest.approx(step * dt) and g.attrs["cell_size"] == 1.0
        assert np.abs(f["snapshots/step_70/W0"][()]).max() > 0
    back = read_hdf5(tmp_path / "run.h5")
    assert sorted(back.snapshots) == [0, 35, 70] and back.snapshots[70].names == ["U0", "V0", "W0"]
    assert str(tmp_path / "run.h5") in (tmp_path / "run.json").read_text()

    if shutil.which("octave"):
        # Octave's own reader of HDF5 files: groups become structs, dimensions come reversed.
        script = ("x = load('run.h5'); s = x.sensors.sensor_50; "
                  "printf('%d %d\\n', size(s.data)); printf('%.17g\\n', s.data(:, 33)); "
                  "printf('%d\\n', x.sensors.ids); printf('%s\\n', x.materials.name(2, :))")
        done = subprocess.run(["octave", "--no-gui", "--quiet", "--eval", script], cwd=tmp_path, capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        lines = done.stdout.split()
        assert lines[:2] == ["4", "70"]
        written = zemra3d.read_sensor(out / "study_sensor50.txt").values
        np.testing.assert_array_equal([float(v) for v in lines[2:6]], written[32])
        assert [int(v) for v in lines[6:11]] == line.ids + [50]
        assert "".join(lines[11:]) == "epoxy"


def test_the_package_writes_the_same_layout_and_its_snapshots(tmp_path, zemra3d_program, solver, monkeypatch):
    model, line, analysis = study(tmp_path)
    subprocess.run([str(zemra3d_program), "run", str(analysis), "--steps", "40", "--quiet", "--output-dir",
                    str(tmp_path / "out"), "--hdf5", str(tmp_path / "program.h5")], check=True, capture_output=True)
    monkeypatch.chdir(tmp_path)
    solver.load(analysis)
    solver.run(25)
    first = solver.snapshot()
    solver.run(15)
    second = solver.snapshot("w0u1", plane="z", coordinate=2)
    path = write_hdf5(tmp_path / "package.h5", solver, snapshots=[first, second], analysis=analysis)
    assert path == tmp_path / "package.h5" and not (tmp_path / "package.h5.part").exists()

    def layout(f, skip=()):
        names = []
        f.visititems(lambda name, o: names.append((name, sorted(o.attrs))) if not name.startswith(skip) else None)
        return sorted(names), sorted(f.attrs)

    with h5py.File(tmp_path / "program.h5", "r") as program, h5py.File(path, "r") as package:
        assert layout(package, skip="snapshots") == layout(program)
        assert text(package.attrs["written_by"]) == "zemra3d Python package"
        for sensor_id in program["sensors/ids"][()]:
            name = f"sensors/sensor_{sensor_id}"
            np.testing.assert_array_equal(package[f"{name}/data"][()], program[f"{name}/data"][()])
            np.testing.assert_array_equal(package[f"{name}/time"][()], program[f"{name}/time"][()])
        for key in ("index", "density", "cl", "ct"):
            np.testing.assert_array_equal(package[f"materials/{key}"][()], program[f"materials/{key}"][()])
        shot = package["snapshots/step_25"]
        assert [text(n) for n in shot.attrs["components"]] == ["U0", "V0", "W0"]
        np.testing.assert_array_equal(shot["W0"][()], first["W0"].transpose(2, 1, 0))
        np.testing.assert_array_equal(shot["material"][()].transpose(2, 1, 0), model.cubes)
        assert tuple(shot.attrs["origin"]) == first.origin and shot.attrs["time"] == pytest.approx(first.time)
        plane = package["snapshots/step_40"]
        assert plane["U1"].shape == (1,) + second.shape[1::-1]

    back = read_hdf5(path)
    assert sorted(back.traces) == line.ids + [50] and sorted(back.materials) == [1, 3]
    np.testing.assert_array_equal(back.traces[50].values, solver.sensor_data(50))
    assert back.traces[50].names == ["U", "V", "W", "M"] and back.traces[50].position == (12.0, 8.0, 0.0)
    np.testing.assert_array_equal(back.snapshots[40]["U1"], second["U1"])
    assert back.snapshots[40].names == ["W0", "U1"] and back.snapshots[25].material.shape == model.cubes.shape


@pytest.mark.parametrize("name, message", [
    ("study.txt", "is the analysis's input"),
    ("out/study_sensor50.txt", "is also the file of SENSOR 50"),
    ("missing/deeper/run.h5", "which is not a directory"),
])
def test_an_hdf5_file_that_would_destroy_or_fail_is_refused_before_the_run(tmp_path, zemra3d_program, name, message):
    model, line, analysis = study(tmp_path)
    (tmp_path / "missing").write_text("a file where a directory should be")
    done = subprocess.run([str(zemra3d_program), "run", str(analysis), "--steps", "5", "--quiet", "--output-dir",
                           str(tmp_path / "out"), "--hdf5", str(tmp_path / name)], capture_output=True, text=True)
    assert done.returncode == 1
    assert "--hdf5" in done.stderr and message in done.stderr
    assert not (tmp_path / "out" / "study_sensor50.txt").exists(), "refused before the first step"
