"""Ctrl-C during a run: a real SIGINT to a child process that runs the plate, with and without a
progress callback. The run must end within 2 s of the signal with KeyboardInterrupt, keep every
step it did (the sensors hold exactly those rows) and leave the solver usable."""
import os
import select
import signal
import subprocess
import sys
import time

import pytest

from conftest import EXAMPLES

CHILD = r"""
import signal, sys, time
import zemra3d

mode, library, plate = sys.argv[1:]
solver = zemra3d.Solver(library, use_cuda=False)
solver.choose_solver("cpu", threads=1 if "callback" in mode else 2)
solver.load(plate)
told = []

def progress(done, total, average_ms):
    if not told:
        told.append(print("started", flush=True))
    if mode == "slow callback":
        time.sleep(0.002)  # the signal most likely lands while this runs

try:
    if mode == "iterate":
        print("started", flush=True)
        solver.iterate(10**7)
    elif mode == "run":
        print("started", flush=True)
        solver.run(10**7, batch=500)
    else:
        solver.run(10**7, batch=1000, progress=progress)
except KeyboardInterrupt as error:
    rows = solver.sensor_data(1).shape[0]
    default_again = signal.getsignal(signal.SIGINT) is signal.default_int_handler
    print("interrupted", solver.steps_done, rows, default_again, flush=True)
    solver.run(10)
    print("then", solver.sensor_data(1).shape[0], flush=True)
    sys.exit(0)
print("not interrupted", flush=True)
sys.exit(3)
"""


def read_line(process, timeout):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().split() if ready else None


@pytest.mark.parametrize("mode", ["callback", "slow callback", "iterate", "run"])
def test_sigint_stops_the_run_within_two_seconds_and_keeps_the_steps(fresh_library, mode):
    process = subprocess.Popen([sys.executable, "-c", CHILD, mode, str(fresh_library), str(EXAMPLES / "plate" / "plate.txt")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert read_line(process, 120) == ["started"], process.stderr.read()
        time.sleep(0.5)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        line = read_line(process, 30)
        waited = time.monotonic() - sent
        assert line is not None and line[0] == "interrupted", (line, process.stderr.read() if line else "")
        assert waited < 2.0, f"{waited:.2f} s from SIGINT to the end of the run"
        steps, rows, default_again = int(line[1]), int(line[2]), line[3]
        assert 0 < steps < 10**7
        assert rows == steps, "the sensor holds exactly the steps done"
        assert default_again == "True", "Python's own handler is back after the run"
        assert read_line(process, 60) == ["then", str(steps + 10)]
        assert process.wait(60) == 0, process.stderr.read()
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()


def test_a_keyboard_interrupt_raised_in_the_callback_stops_after_that_step(solver):
    solver.load(EXAMPLES / "plate" / "plate.txt")

    def progress(done, total, average_ms):
        if done == 7:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as raised:
        solver.run(300, batch=100, progress=progress)
    assert solver.steps_done == 7
    assert solver.sensor_data(1).shape[0] == 7
    if sys.version_info >= (3, 11):
        assert "stopped after 7 of 300 steps" in "".join(raised.value.__notes__)


def test_a_library_failure_mid_run_keeps_the_steps_done(solver, tmp_path, monkeypatch):
    solver.load(EXAMPLES / "plate" / "plate.txt")

    def progress(done, total, average_ms):
        if done == 150:
            solver._record.contents.stopRequested = 1  # as a monitor would: the library reports code 28

    with pytest.raises(Exception) as raised:
        solver.run(300, batch=100, progress=progress)
    assert getattr(raised.value, "code", None) == 28
    assert solver.steps_done == 150
