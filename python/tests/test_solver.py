import os
import threading

import numpy as np
import pytest

import zemra3d
from conftest import EXAMPLES, analysis_variant, run_program

PLATE = EXAMPLES / "plate" / "plate.txt"
SETS = EXAMPLES / "sets" / "sets.txt"


@pytest.mark.parametrize("double", [True, False])
def test_plate_run_gives_the_sensor_files_of_the_program(solver, zemra3d_program, tmp_path, double):
    out = tmp_path / "out"
    precision = "--double" if double else "--single"
    run_program(zemra3d_program, "run", PLATE, "--steps", 250, "--batch", 100, precision, "--quiet",
                "--output-dir", out, cwd=tmp_path)

    solver.choose_solver("cpu", threads=2)
    info = solver.load(PLATE, double=double)
    assert info.double_precision == double
    assert solver.run(250, batch=100) == 250
    for sensor in (1, 2, 3):
        data = solver.sensor_data(sensor)
        assert data.dtype == (np.float64 if double else np.float32)
        written = zemra3d.read_sensor(out / f"plate_sensor{sensor}.txt")
        assert written.names == ["U", "W"]
        assert data.shape == (250, 2)
        np.testing.assert_array_equal(data.astype(np.float64), written.values)
    assert np.abs(solver.sensor_data(1)).max() > 0, "the wave reached the first sensor"


def test_analysis_information_follows_the_file(solver):
    info = solver.load(PLATE)
    assert info.double_precision
    assert info.cell_size == 1.0
    assert info.time_step_us == pytest.approx(0.05)
    assert info.model_cells == 120 * 120 * 3
    assert info.calculated_nodes <= info.all_nodes
    assert all(n >= c for n, c in zip(info.grid, (121, 121, 4)))
    assert solver.info == info
    solver.clean_up()
    assert solver.info.model_cells == -1


def test_sensor_data_is_a_copy_that_later_calls_leave_alone(solver):
    solver.load(PLATE)
    solver.run(120)
    first = solver.sensor_data(1)
    kept = first.copy()
    solver.clear_sensor(1)
    solver.run(30)
    np.testing.assert_array_equal(first, kept)
    assert solver.sensor_data(1).shape == (30, 2)
    assert solver.benchmark().step.count == 150


def test_sensor_data_accumulates_over_batches(solver):
    solver.load(PLATE)
    solver.run(40, batch=7)
    whole = solver.sensor_data(2)
    assert whole.shape == (40, 2)


def test_a_stop_asked_for_by_the_progress_callback_ends_the_run(solver):
    solver.load(PLATE)
    seen = []

    def progress(done, total, average_ms):
        seen.append((done, total))
        assert average_ms > 0
        return done == 37

    assert solver.run(100, batch=10, progress=progress) == 37
    assert solver.last_error[0] == 28
    assert seen == [(n, 100) for n in range(1, 38)]
    assert solver.sensor_data(1).shape[0] == 37
    # The next batch starts again from where the stop left the model.
    assert solver.iterate(5) == 5
    assert solver.sensor_data(1).shape[0] == 42


def test_a_stop_within_one_batch_returns_the_steps_done(solver):
    solver.load(PLATE)
    assert solver.iterate(50, progress=lambda done, total, ms: done >= 3) == 3


def test_an_exception_in_the_progress_callback_stops_and_is_raised(solver):
    solver.load(PLATE)

    def progress(done, total, average_ms):
        if done == 4:
            raise RuntimeError("user callback failed")

    with pytest.raises(RuntimeError, match="user callback failed"):
        solver.run(20, progress=progress)
    assert solver.sensor_data(1).shape[0] == 4


@pytest.mark.parametrize("double", [True, False])
def test_set_values_written_are_read_back(solver, double):
    solver.load(SETS, double=double)
    dtype = np.float64 if double else np.float32
    coords = solver.get_set(1, ["cx", "cy", "cz"])
    assert coords.shape == (48, 3)
    np.testing.assert_array_equal(coords[:5], [[18, 18, 7], [19, 18, 7], [20, 18, 7], [21, 18, 7], [18, 19, 7]])
    np.testing.assert_array_equal(solver.get_set(1, "u0"), np.zeros((48, 1)))

    moved = np.arange(48 * 3, dtype=np.float64).reshape(48, 3) / 7.0
    solver.put_set(1, "auavaw", moved)
    back = solver.get_set(1, ["u0", "v0", "w0"])
    assert back.dtype == dtype
    np.testing.assert_array_equal(back, moved.astype(dtype))
    np.testing.assert_array_equal(solver.get_set(1, "u1"), np.zeros((48, 1)), "only the current level changes")

    density = np.linspace(7e-3, 8e-3, 48)
    solver.put_set(1, "rh", density)  # one column: a flat array is accepted
    np.testing.assert_array_equal(solver.get_set(1, "rh")[:, 0], density.astype(dtype))


def test_field_check_names_a_value_that_is_not_finite_outside_every_sensor(solver):
    solver.load(SETS)
    clean = solver.check_field()
    assert (clean.non_finite, clean.values, clean.largest, clean.first) == (0, 3 * solver.info.calculated_nodes, 0.0,
                                                                             None)
    moved = np.full((48, 3), 0.25)
    moved[5] = [np.nan, 1.5, np.inf]
    solver.put_set(1, "auavaw", moved)
    found = solver.check_field()
    assert (found.non_finite, found.values, found.largest) == (2, clean.values, 1.5)
    assert found.first == tuple(int(c) for c in solver.get_set(1, ["cx", "cy", "cz"])[5])


ERRORS = [
    ("unknown sensor", lambda s: s.sensor_data(99), 23),
    ("save unknown sensor", lambda s: s.save_sensor(99), 23),
    ("clear unknown sensor", lambda s: s.clear_sensor(99), 23),
    ("unknown dump", lambda s: s.dump(99), 24),
    ("unknown set", lambda s: s.get_set(7, "u0"), 30),
    ("bad column", lambda s: s.get_set(1, "RH"), 31),
    ("read-only column", lambda s: s.put_set(1, "cx", np.zeros(48)), 31),
    ("wrong count", lambda s: s.put_set(1, "au", np.zeros(47)), 32),
    ("too many threads", lambda s: s.choose_solver("cpu", threads=65), 35),
]


@pytest.mark.parametrize("what, call, code", ERRORS, ids=[e[0] for e in ERRORS])
def test_library_failures_raise_with_their_code(solver, what, call, code):
    solver.load(SETS)
    with pytest.raises(zemra3d.ZemraError) as raised:
        call(solver)
    assert raised.value.code == code
    assert "[Exception thrown" not in raised.value.message
    if code == 32:
        assert raised.value.message == "Wrong number of set elements (48 expected)."


def test_failures_without_a_model_or_an_initialized_library(fresh_library, tmp_path):
    closed = zemra3d.Solver(fresh_library, initialize=False)
    with pytest.raises(zemra3d.ZemraError) as raised:
        closed.load(PLATE)
    assert raised.value.code == 6
    closed.initialize(use_cuda=False)
    closed.choose_solver("cpu", threads=1)
    with pytest.raises(zemra3d.ZemraError) as raised:
        closed.iterate(3)
    assert raised.value.code == 11
    bad = tmp_path / "bad.txt"
    bad.write_text("ANALYSIS\n  CellSize = one\nEND\n")
    with pytest.raises(zemra3d.ZemraError) as raised:
        closed.load(bad)
    assert raised.value.code >= 100
    assert "bad.txt" in raised.value.message


BAD_ARGUMENTS = [
    ("sensor id as text", lambda s: s.sensor_data("1"), TypeError),
    ("sensor id as float", lambda s: s.sensor_data(1.0), TypeError),
    ("sensor id as bool", lambda s: s.sensor_data(True), TypeError),
    ("sensor id beyond int32", lambda s: s.sensor_data(2**40), ValueError),
    ("file name None", lambda s: s.load(None), TypeError),
    ("file name number", lambda s: s.load(12), TypeError),
    ("negative steps", lambda s: s.iterate(-1), ValueError),
    ("fractional steps", lambda s: s.iterate(2.5), TypeError),
    ("zero batch", lambda s: s.run(10, batch=0), ValueError),
    ("progress not callable", lambda s: s.iterate(5, progress=3), TypeError),
    ("two values for one column", lambda s: s.put_set(1, "au", np.zeros((48, 2))), ValueError),
    ("flat values for two columns", lambda s: s.put_set(1, "auav", np.zeros(96)), ValueError),
    ("text values", lambda s: s.put_set(1, "au", ["a"] * 48), TypeError),
    ("complex values", lambda s: s.put_set(1, "au", np.zeros(48, complex)), TypeError),
    ("boolean values", lambda s: s.put_set(1, "au", np.ones(48, bool)), TypeError),
    ("columns as number", lambda s: s.get_set(1, 5), TypeError),
    ("column of three letters", lambda s: s.get_set(1, ["rhu"]), ValueError),
    ("unknown plane", lambda s: s.dump(1, plane="w"), ValueError),
    ("unknown solver", lambda s: s.choose_solver("fpga"), ValueError),
]


@pytest.mark.parametrize("what, call, error", BAD_ARGUMENTS, ids=[b[0] for b in BAD_ARGUMENTS])
def test_bad_arguments_raise_before_the_library_is_called(solver, what, call, error):
    solver.load(SETS)
    with pytest.raises(zemra3d.ZemraError):
        solver.sensor_data(99)
    record = solver._record.contents
    state = record.state, record.currentFile
    with pytest.raises(error):
        call(solver)
    # A call that reached the library would have replaced the last error.
    assert solver.last_error == (23, "Specified sensor does not exist.")
    assert (record.state, record.currentFile) == state


def test_devices_declared_on_the_host_are_listed(fresh_library, monkeypatch):
    monkeypatch.setenv("ZEMRA3D_HOST_DEVICES", "A:3.5:13:732000:6144:65536:1024")
    s = zemra3d.Solver(fresh_library, use_cuda=True)
    assert s.devices() == [zemra3d.Device(0, 3, 5, 624, 714, 6144, "A")]
    assert s.device(5) == zemra3d.Device(-1, -1, -1, -1, -1, -1, "<none>")


@pytest.mark.parametrize("reset", ["refused choice", "initialize"])
def test_a_multi_device_plan_reset_after_its_choice_is_named_when_the_load_fails(fresh_library, monkeypatch, reset):
    monkeypatch.setenv("ZEMRA3D_HOST_DEVICES", "A:3.5:2:732000:512:65536:1024;A:3.5:2:732000:512:65536:1024")
    with zemra3d.Solver(fresh_library, use_cuda=True) as s:
        s.choose_solver("multi", devices=2)
        if reset == "initialize":
            s.initialize()
        else:
            with pytest.raises(zemra3d.ZemraError):
                s.choose_solver("cpu", threads=65)
        with pytest.raises(zemra3d.ZemraError) as failure:
            s.load(SETS)
        # The library's code and text stay; the message says why.
        assert failure.value.code == 38
        assert failure.value.message.startswith("Not enough CUDA devices ready to use. The devices are there, but ")
        assert ("initialize()" if reset == "initialize" else "refused choose_solver('cpu', ...)") in str(failure.value)
        s.choose_solver("multi", devices=2)
        assert s.load(SETS).calculated_nodes > 0


def test_dump_writes_the_named_file(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    solver.load(PLATE)
    solver.run(20)
    solver.dump(1, plane="z", coordinate=2)
    dump = zemra3d.read_dump(tmp_path / "plate_dump.txt")
    assert dump.names == ["U0", "V0", "W0"]
    assert set(dump.coords[:, 2]) == {2}
    assert len(dump.values) >= 120 * 120


def test_a_stop_requested_from_another_thread_ends_the_batch(solver):
    solver.load(PLATE)

    def progress(done, total, average_ms):
        if done == 5:
            helper = threading.Thread(target=solver.request_stop)
            helper.start()
            helper.join()

    assert solver.run(50, batch=20, progress=progress) == 5


@pytest.mark.skipif(not hasattr(zemra3d.solver.os, "sched_setaffinity"), reason="needs an affinity mask")
def test_the_default_thread_count_follows_the_affinity_mask(solver, monkeypatch):
    chosen = []
    monkeypatch.setattr(solver._lib, "cuZEMRA3DSolver_ChooseSolver", lambda *args: chosen.append(args))
    everything = os.sched_getaffinity(0)
    first = min(everything)
    try:
        # What taskset -c FIRST does to a program.
        os.sched_setaffinity(0, {first})
        assert zemra3d.solver.usable_cpus() == 1
        solver.choose_solver("cpu")
        if len(everything) >= 2:
            os.sched_setaffinity(0, {first, sorted(everything)[1]})
            solver.choose_solver("cpu")
    finally:
        os.sched_setaffinity(0, everything)
    assert [args[1] for args in chosen] == [1, 2][:len(chosen)]
    assert len(chosen) == min(2, len(everything))
    solver.choose_solver("cpu")
    assert chosen[-1][1] == min(len(everything), 64)
