import json
import os
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

import zemra3d
from zemra3d import ALUMINIUM, STEEL, Gaussian, Material, Model, Samples, ToneBurst


@pytest.fixture(scope="session")
def readback_program():
    program = Path(os.environ.get("ZEMRA3D_READBACK", zemra3d.find_library().parent / "zemra_model_readback"))
    if not program.is_file():
        pytest.fail(f"the reader's read-back program is not built: {program}")
    return program


def read_back(program, analysis):
    """What the reader library makes of the file: (summary, cubes, damping cubes); cube and damping
    records as structured arrays with the file's material numbers."""
    cubes, damping = analysis.parent / "cubes.bin", analysis.parent / "damping.bin"
    done = subprocess.run([str(program), str(analysis), str(cubes), str(damping)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    cube = np.dtype([("x", "<i2"), ("y", "<i2"), ("z", "<i2"), ("m", "u1")])
    damped = np.dtype([("x", "<i2"), ("y", "<i2"), ("z", "<i2"), ("m", "u1"), ("c", "<f8")])
    return json.loads(done.stdout), np.fromfile(cubes, cube), np.fromfile(damping, damped)


def as_array(records, shape):
    """The material array of cube records, with the builder's rule: cube (i+1, j+1, k+1) is [i, j, k]."""
    array = np.zeros(shape, np.uint8)
    x, y, z = records["x"].astype(int) - 1, records["y"].astype(int) - 1, records["z"].astype(int) - 1
    assert x.min() >= 0 and y.min() >= 0 and z.min() >= 0
    assert len(np.unique(np.stack([x, y, z]), axis=1).T) == len(records), "no cube twice"
    array[x, y, z] = records["m"]
    return array


def study_model():
    """A plate with most of what the builder cuts and every kind of section."""
    model = Model(0.5, materials={1: ALUMINIUM, 2: STEEL, 7: Material.from_elastic("epoxy", 1.2e-3, 3.5e9, 0.35)},
                  start_time=2.5, room_temperature=20.0)
    model.plate(30, 12, 1.5)
    model.hole(centre=(10, 6), radius=2.2)
    model.hole(centre=(20, 6), radius=1.0, depth=0.5, face="bottom", material=7)
    model.notch((4, 1), (4, 11), width=0.5, depth=1.0)
    model.crack((25, 2), (28, 9))
    model.region(((14.9, 0, 0), (16.1, 12, 1.5)), 2)
    model.damp(((0, 0, 0), (1.5, 12, 1.5)), 0.25)
    model.actuator((6, 2, 1.5), ToneBurst(250, cycles=4, phase=30), direction="w", amplitude=2.0, start=1.0)
    model.actuator((7, 2, 0), Gaussian(3.0), direction="uv", method="absolute")
    burst = Samples(np.sin(np.linspace(0, 6, 40)))
    model.actuator((8, 2, 1.5), burst, direction="u")
    model.actuator((8.5, 2, 1.5), burst, direction="v")
    model.piezo(4, (16.5, 3, 1.5), (2, 1.5), ToneBurst(300, 3))
    model.sensor(1, (13, 6, 1.5), output="uvwm")
    model.sensor(2, (13.2, 6.3, 0.1), output="w", file="second.mat", fileformat="mat")
    line = model.sensor_line((2, 10.5, 1.5), (29, 10.5, 1.5), spacing=1.5, output="uw")
    model.dump(1)
    model.dump(2, output="w0u1", fileformat="mat")
    model.set(5, at=[(3, 3, 1.5), (3.2, 3.4, 1.5)])
    model.set(6, nodes=[[1, 2, 3]])
    model.absorbing(2.0, faces=["x-", "x+", "y+"], frequency=250, strength=2.5, stiffness=0.4, profile=1.5)
    return model, line


def test_what_the_builder_writes_is_what_the_reader_reads(tmp_path, readback_program):
    model, line = study_model()
    analysis = model.write(tmp_path / "study.txt")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["study.txt", "study_cubes.txt", "study_damping.txt"]
    summary, cubes, damping = read_back(readback_program, analysis)

    expected = model.cubes.copy()
    damped = np.isfinite(model.damping)
    assert damped.sum() == 3 * 24 * 3
    plain = expected.copy()
    plain[damped] = 0
    np.testing.assert_array_equal(as_array(cubes, model.shape), plain)
    np.testing.assert_array_equal(as_array(damping, model.shape), np.where(damped, expected, 0))
    np.testing.assert_array_equal(damping["c"], 0.25)
    assert set(np.unique(model.cubes)) == {0, 1, 2, 7}

    assert summary["cellSize"] == 0.5
    assert summary["timeStep"] * 1e6 == pytest.approx(model.resolved_time_step(), rel=1e-15)
    assert summary["startTime"] == pytest.approx(2.5e-6, rel=1e-15)
    assert summary["roomTemperature"] == 20.0
    materials = {m["index"]: m for m in summary["materials"]}
    for index, m in model.materials.items():
        assert (materials[index]["name"], materials[index]["density"]) == (m.name, m.density)
        assert materials[index]["cl"] == pytest.approx(m.cl, rel=1e-15)
        assert materials[index]["ct"] == pytest.approx(m.ct, rel=1e-15)

    dt = model.resolved_time_step()
    first, second, third, fourth = summary["actuators"]
    assert (first["position"], first["direction"], first["method"], first["amplitude"]) == ([12, 4, 3], "w", 1, 2.0)
    assert first["definition"] == [3, 2, 1, 250.0, 16.0, 30.0]  # continuous wave, sine, Hann, kHz, µs, degrees
    assert first["startStep"] == -int(np.ceil(1.0 / dt))
    np.testing.assert_allclose(first["samples"], ToneBurst(250, cycles=4, phase=30).samples(dt), atol=1e-14)
    assert (second["position"], second["direction"], second["method"]) == ([14, 4, 0], "uv", 2)
    np.testing.assert_allclose(second["samples"], Gaussian(3.0).samples(dt), atol=1e-14)
    assert third["tableId"] == fourth["tableId"] == 1, "one table for one waveform"
    np.testing.assert_array_equal(summary["tables"]["1"], burst_values())

    (piezo,) = summary["piezos"]
    assert (piezo["id"], piezo["position"], piezo["direction"]) == (4, [33, 6, 3], [0, 0, 1])
    points = {(a, b): tables for a, b, *tables in piezo["points"]}
    assert sorted(points) == [(a, b) for a in range(5) for b in range(4)]
    assert {p for p, t in points.items() if t != [0, 0, 0]} == {(0, 0), (4, 0), (0, 3), (4, 3)}
    assert points[(4, 3)] == [1, 1, 2]
    np.testing.assert_array_equal(piezo["tables"]["1"], 0)
    np.testing.assert_allclose(piezo["tables"]["2"], ToneBurst(300, 3).samples(dt), atol=1e-15)

    sensors = {s["id"]: s for s in summary["sensors"]}
    assert sensors[1]["position"] == [26, 12, 3] and sensors[1]["output"] == "uvwm"
    assert sensors[1]["file"] == "study_sensor1.txt" and sensors[1]["format"] == 0
    assert (sensors[2]["position"], sensors[2]["file"], sensors[2]["format"]) == ([26, 13, 0], "second.mat", 1)
    assert line.ids == list(range(3, 3 + len(line.ids)))
    for sensor_id, node in zip(line.ids, line.nodes):
        assert sensors[sensor_id]["position"] == list(node) and sensors[sensor_id]["output"] == "uw"
    np.testing.assert_allclose(line.distances, np.arange(len(line.ids)) * 1.5)
    dumps = {d["id"]: d for d in summary["dumps"]}
    assert (dumps[1]["output"], dumps[1]["file"]) == ("u0v0w0", "study_dump1.txt")
    assert (dumps[2]["output"], dumps[2]["format"], dumps[2]["file"]) == ("w0u1", 1, "study_dump2.mat")
    assert {s["id"]: s["cells"] for s in summary["sets"]} == {5: [[6, 6, 3], [6, 7, 3]], 6: [[1, 2, 3]]}
    assert summary["absorbing"] == {"faces": 1 | 2 | 8, "width": 4, "frequency": 250.0, "strength": 2.5,
                                    "stiffness": 0.4, "profile": 1.5}


def burst_values():
    return np.sin(np.linspace(0, 6, 40))


@pytest.mark.parametrize("shape", [(1, 1, 1), (3, 1, 2), (12, 11, 10), (101, 3, 2)])
def test_cube_lists_of_any_shape_read_back(tmp_path, readback_program, shape):
    rng = np.random.default_rng(sum(shape))
    model = Model(1.0, 0.05, materials={i: ALUMINIUM for i in range(1, 256)})
    cubes = rng.integers(0, 256, shape)
    cubes.flat[0] = 255
    model.cubes = cubes
    model.actuator(model.position(np.argwhere(model.cubes)[0] + 1), Gaussian(1.0))
    model.dump(1)
    summary, records, _ = read_back(readback_program, model.write(tmp_path / "any.txt"))
    np.testing.assert_array_equal(as_array(records, shape), cubes)
    assert summary["cubes"] == np.count_nonzero(cubes)


def test_the_cut_shapes_take_the_cubes_whose_centres_lie_inside():
    model = Model(0.5, 0.01, materials={1: ALUMINIUM, 2: STEEL})
    model.plate(10, 8, 2.0)
    assert model.shape == (20, 16, 4) and model.size == (10.0, 8.0, 2.0)
    model.hole(centre=(5, 4), radius=1.5)
    model.notch((1, 1), (1, 7), width=1.0, depth=0.6, face="bottom")
    model.region(((7, 0, 1), (10, 8, 2)), 2)
    expected = np.ones((20, 16, 4), np.uint8)
    for i in range(20):
        for j in range(16):
            for k in range(4):
                x, y, z = (i + 0.5) * 0.5, (j + 0.5) * 0.5, (k + 0.5) * 0.5
                if (x - 5) ** 2 + (y - 4) ** 2 <= 1.5 ** 2:
                    expected[i, j, k] = 0
                # The band within 0.5 mm of the segment, and the cubes the segment (x = 1 mm, on the
                # faces between cubes 1 and 2) passes through: the floor rule takes cube 2.
                if (abs(x - 1) <= 0.5 and 0.5 <= y <= 7.5 or (i == 2 and 2 <= j <= 14)) and z < 0.6:
                    expected[i, j, k] = 0
                if 7 <= x <= 10 and 1 <= z <= 2:
                    expected[i, j, k] = 2
    np.testing.assert_array_equal(model.cubes, expected)


def crossed(i, j, a, b, dx):
    """Whether the segment a-b passes through the open square of cell (i, j) (Liang-Barsky)."""
    lo, hi = 0.0, 1.0
    d = b - a
    for axis, cell in ((0, i), (1, j)):
        for edge, sign in ((cell * dx, -1), ((cell + 1) * dx, 1)):
            p, q = sign * d[axis], sign * (edge - a[axis])
            if p == 0:
                if q <= 0:
                    return False
            elif p > 0:
                hi = min(hi, q / p)
            else:
                lo = max(lo, q / p)
    return hi - lo > 1e-12


@pytest.mark.parametrize("start, end", [((2, 0.5), (9, 6.5)), ((0.25, 7.75), (9.75, 0.3)), ((1, 1), (8, 8)),
                                        ((3.2, 1.1), (3.3, 7.9)), ((4, 4), (4, 4))])
def test_a_crack_is_the_face_connected_cubes_its_line_crosses(start, end):
    model = Model(0.5, 0.01, materials={1: ALUMINIUM})
    model.plate(10, 8, 2.0)
    model.crack(start, end, depth=1.0)
    cut = model.cubes == 0
    assert not cut[:, :, :2].any() and (cut[:, :, 2] == cut[:, :, 3]).all(), "the top 1 mm"
    cells = {tuple(c) for c in np.argwhere(cut[:, :, 3])}
    a, b = np.array(start, float), np.array(end, float)
    through = {(i, j) for i in range(20) for j in range(16) if crossed(i, j, a, b, 0.5)}
    assert through <= cells
    if start == end:
        assert cells == {(8, 8)}, "a point cuts the cube that holds it"
        return
    for cell in cells - through:  # the face-connecting cubes beside a diagonal step
        assert any(abs(cell[0] - c[0]) + abs(cell[1] - c[1]) == 1 for c in through)
    # One face-connected cut.
    seen, todo = set(), [next(iter(cells))]
    while todo:
        c = todo.pop()
        if c in seen:
            continue
        seen.add(c)
        todo += [n for n in ((c[0] + 1, c[1]), (c[0] - 1, c[1]), (c[0], c[1] + 1), (c[0], c[1] - 1)) if n in cells]
    assert seen == cells


def test_stable_time_steps_are_those_the_program_checks(tmp_path, zemra3d_program):
    lead = Material("lead", 11.34e-3, 2.16e6, 0.70e6)  # lambda > 2 mu: the other branch
    model = Model(0.25, materials={1: ALUMINIUM, 2: lead, 3: STEEL}, safety=0.5)
    model.plate(6, 6, 1.0)
    model.region(((0, 0, 0), (3, 6, 1)), 2)
    model.actuator((1, 1, 1), Gaussian(1.0))
    model.dump(1)
    analysis = model.write(tmp_path / "limits.txt")
    done = subprocess.run([str(zemra3d_program), "check", str(analysis)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    reported = dict(re.findall(r"#\d (\w+): .* stable up to ([0-9.e+-]+) us", done.stdout))
    assert set(reported) == {"aluminium", "lead"}, "steel is defined but not used"
    for material in (ALUMINIUM, lead):
        assert material.stable_time_step(0.25) == pytest.approx(float(reported[material.name]), rel=1e-5)
    # The file's step is the safety times the model's own limit, the one check finds in the file.
    done = subprocess.run([str(zemra3d_program), "check", "--json", "-", str(analysis)], capture_output=True,
                          text=True)
    stability = json.loads(done.stdout)["stability"]
    assert model.resolved_time_step() == pytest.approx(0.5 * stability["limitMicroseconds"], rel=1e-9)
    assert not stability["exceeded"]
    # A 4-cell plate with its free faces and the lead beside the aluminium is less stable than
    # aluminium's interior.
    assert stability["limitMicroseconds"] < 0.99 * ALUMINIUM.stable_time_step(0.25)


def test_the_models_limit_is_asked_again_when_the_model_changes(tmp_path, solver):
    model = Model(0.25, materials={1: ALUMINIUM, 2: STEEL})
    model.plate(5, 5, 1.0)
    model.actuator((2, 2, 1), ToneBurst(200, 3))
    model.sensor(1, (3, 3, 1), output="w")
    thick = model.resolved_time_step(solver)
    assert model.resolved_time_step(solver) == thick
    model.region(((0, 0, 0), (5, 5, 0.5)), 0)  # the bottom half gone: 2 cells thick
    thin = model.resolved_time_step(solver)
    assert thin < thick
    assert thin == pytest.approx(0.8 * solver.stable_time_step(model.write(tmp_path / "thin.txt")).time_step_us,
                                 rel=1e-12)


def test_a_written_model_runs(tmp_path, solver, monkeypatch):
    monkeypatch.chdir(tmp_path)
    model = Model(1.0, materials={1: ALUMINIUM})
    model.plate(30, 20, 2)
    model.actuator((15, 10, 2), ToneBurst(200, 3))
    model.sensor(1, (25, 10, 2), output="w")
    solver.load(model.write(tmp_path / "run.txt"))
    assert solver.info.model_cells == 30 * 20 * 2
    assert solver.info.time_step_us == pytest.approx(model.resolved_time_step())
    solver.run(200)
    assert np.abs(solver.sensor_data(1)).max() > 0


def test_the_layer_is_refused_where_the_load_refuses_it(tmp_path, solver, readback_program):
    # Empty layers before and after the cubes along x: the layer's limit is the cubes' extent (10).
    model = Model(1.0, materials={1: ALUMINIUM})
    cubes = np.zeros((14, 8, 2), np.uint8)
    cubes[2:12] = 1
    model.cubes = cubes
    model.actuator((7, 4, 2), ToneBurst(100, 3))
    model.sensor(1, (9, 4, 2), output="w")
    model.absorbing(9, faces="x-")
    analysis = model.write(tmp_path / "layer.txt")
    summary, _, _ = read_back(readback_program, analysis)
    assert summary["absorbing"] == {"faces": 1, "width": 9, "frequency": 0.0, "strength": 3.0, "stiffness": 0.3,
                                    "profile": 2.0}
    solver.load(analysis)
    model.absorbing(10, faces="x-")
    with pytest.raises(ValueError, match="width of 10 cells is not less than the model's 10 cubes along x"):
        model.write(tmp_path / "wide.txt")
    text = analysis.read_text()
    assert "  Width = 9\n" in text
    analysis.write_text(text.replace("  Width = 9\n", "  Width = 10\n"))
    with pytest.raises(zemra3d.ZemraError) as refused:
        solver.load(analysis)
    assert refused.value.code == 46
    model.absorbing(None)
    assert "ABSORBING" not in model.write(tmp_path / "free.txt").read_text()


ARGUMENT_ERRORS = [
    ("cell size", lambda: Model(0), ValueError, "cell_size"),
    ("time step", lambda: Model(1, -1), ValueError, "time_step"),
    ("safety", lambda: Model(1, safety=1.5), ValueError, "safety"),
    ("material number", lambda: Model(1, materials={0: ALUMINIUM}), ValueError, "material index"),
    ("material type", lambda: Model(1, materials={1: "aluminium"}), TypeError, "material 1"),
    ("material name", lambda: Material("a/b", 1, 2, 1), ValueError, "material name"),
    ("velocities", lambda: Material("a", 1, 2, 3), ValueError, "ct"),
    ("poisson", lambda: Material.from_elastic("a", 1, 1e9, 0.5), ValueError, "poisson"),
    ("cubes shape", lambda: setattr(Model(1), "cubes", np.zeros((3, 3))), ValueError, "cubes"),
    ("cubes values", lambda: setattr(Model(1), "cubes", np.full((2, 2, 2), 300)), ValueError, "cubes"),
    ("cubes type", lambda: setattr(Model(1), "cubes", np.zeros((2, 2, 2), float)), TypeError, "cubes"),
    ("plate length", lambda: Model(0.3, materials={1: ALUMINIUM}).plate(1.0, 3, 3), ValueError, "whole number of cells"),
    ("plate material", lambda: Model(1).plate(3, 3, 3, material=2), ValueError, "material 2"),
]


def plate(**kwargs):
    model = Model(1.0, 0.05, materials={1: ALUMINIUM})
    model.plate(10, 10, 2)
    return model


MODEL_ERRORS = [
    ("hole centre", lambda m: m.hole(centre=(1, 2, 3), radius=1), ValueError, "centre"),
    ("hole radius", lambda m: m.hole(centre=(1, 2), radius=0), ValueError, "radius"),
    ("hole face", lambda m: m.hole(centre=(1, 2), radius=1, depth=1, face="side"), ValueError, "face"),
    ("notch width", lambda m: m.notch((1, 1), (2, 2), width=-1), ValueError, "width"),
    ("region", lambda m: m.region("all", 1), ValueError, "selection"),
    ("region shape", lambda m: m.region(np.ones((3, 3, 3), bool), 1), ValueError, "selection"),
    ("damping", lambda m: m.damp(((0, 0, 0), (1, 1, 1)), float("nan")), ValueError, "coefficient"),
    ("actuator off the model", lambda m: m.actuator((5, 5, 4), Gaussian(1)), ValueError, "at"),
    ("actuator waveform", lambda m: m.actuator((5, 5, 2), "burst"), TypeError, "waveform"),
    ("actuator direction", lambda m: m.actuator((5, 5, 2), Gaussian(1), direction="x"), ValueError, "direction"),
    ("actuator method", lambda m: m.actuator((5, 5, 2), Gaussian(1), method="push"), ValueError, "method"),
    ("tone burst", lambda m: ToneBurst(0), ValueError, "frequency"),
    ("samples", lambda m: Samples([]), ValueError, "samples"),
    ("sensor id", lambda m: m.sensor(0, (1, 1, 2)), ValueError, "sensor_id"),
    ("sensor id twice", lambda m: [m.sensor(1, (1, 1, 2)), m.sensor(1, (1, 1, 2))], ValueError, "sensor_id"),
    ("sensor output", lambda m: m.sensor(1, (1, 1, 2), output="ux"), ValueError, "output"),
    ("sensor file", lambda m: m.sensor(1, (1, 1, 2), file="Out.txt"), ValueError, "file"),
    ("sensor file directory", lambda m: m.sensor(1, (1, 1, 2), file="a/b.txt"), ValueError, "file"),
    ("sensor format", lambda m: m.sensor(1, (1, 1, 2), fileformat="csv"), ValueError, "fileformat"),
    ("line of one kind", lambda m: m.sensor_line((0, 0, 2), (5, 0, 2)), ValueError, "count or spacing"),
    ("line too dense", lambda m: m.sensor_line((0, 0, 2), (5, 0, 2), spacing=0.3), ValueError, "spacing"),
    ("line ids", lambda m: [m.sensor(3, (1, 1, 2)), m.sensor_line((0, 0, 2), (5, 0, 2), count=3, first_id=2)],
     ValueError, "first_id"),
    ("dump output", lambda m: m.dump(1, output="u0x1"), ValueError, "output"),
    ("piezo normal", lambda m: m.piezo(1, (1, 1, 2), (2, 2), Gaussian(1), normal="q"), ValueError, "normal"),
    ("piezo too large", lambda m: m.piezo(1, (8, 8, 2), (4, 4), Gaussian(1)), ValueError, "corner \\+ size"),
    ("set of nothing", lambda m: m.set(1, nodes=np.zeros((0, 3), int)), ValueError, "at least one"),
    ("set of floats", lambda m: m.set(1, nodes=[[1.5, 2, 3]]), TypeError, "nodes"),
    ("path type", lambda m: m.write(5), TypeError, "path"),
    ("layer width", lambda m: m.absorbing(0.5), ValueError, "width"),
    ("layer faces", lambda m: m.absorbing(2, faces="x"), ValueError, "faces"),
    ("layer faces type", lambda m: m.absorbing(2, faces=3), TypeError, "faces"),
    ("layer stiffness", lambda m: m.absorbing(2, stiffness=2), ValueError, "stiffness"),
    ("layer too wide", lambda m: [m.actuator((5, 5, 2), ToneBurst(100)), m.dump(1), m.absorbing(2, faces="z+"),
                                  m.write("/tmp/never.txt")], ValueError, "width"),
    ("layer without a frequency", lambda m: [m.actuator((5, 5, 2), Gaussian(1)), m.dump(1), m.absorbing(2),
                                             m.write("/tmp/never.txt")], ValueError, "frequency"),
    ("nothing to excite", lambda m: [m.dump(1), m.write("/tmp/never.txt")], ValueError, "actuator or piezo"),
    ("solver", lambda m: [m.actuator((5, 5, 2), Gaussian(1)), m.dump(1), m.write("/tmp/never.txt", solver="cpu")],
     TypeError, "solver"),
]


@pytest.mark.parametrize("what, call, error, name", ARGUMENT_ERRORS, ids=[e[0] for e in ARGUMENT_ERRORS])
def test_constructor_errors_name_the_argument(what, call, error, name):
    with pytest.raises(error, match=name):
        call()


@pytest.mark.parametrize("what, call, error, name", MODEL_ERRORS, ids=[e[0] for e in MODEL_ERRORS])
def test_section_errors_name_the_argument(what, call, error, name):
    with pytest.raises(error, match=name):
        call(plate())


def test_a_file_name_the_analysis_cannot_take_is_refused(tmp_path):
    model = plate()
    model.actuator((5, 5, 2), Gaussian(1))
    model.dump(1)
    with pytest.raises(ValueError, match="path"):
        model.write(tmp_path / "my plate.txt")
    assert not list(tmp_path.iterdir()), "nothing half-written"
    assert model.write(tmp_path / "Plate.txt").name == "Plate.txt"
    assert (tmp_path / "plate_cubes.txt").is_file(), "the include name is lower case, as the reader reads it"
