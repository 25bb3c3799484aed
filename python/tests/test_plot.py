import os
import subprocess
import sys

import numpy as np
import pytest

import matplotlib
matplotlib.use("Agg")
import matplotlib.image  # noqa: E402

import zemra3d  # noqa: E402


def test_traces_are_drawn_against_time():
    traces = {"sensor 1": np.array([[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]), "sensor 2": np.zeros((3, 2))}
    ax = zemra3d.plot_traces(traces, time_step_us=0.5, columns=[1], names=["U", "W"])
    lines = ax.get_lines()
    assert [line.get_label() for line in lines] == ["sensor 1 W", "sensor 2 W"]
    np.testing.assert_array_equal(lines[0].get_xdata(), [0.5, 1.0, 1.5])
    np.testing.assert_array_equal(lines[0].get_ydata(), [1.0, 3.0, 5.0])
    assert ax.get_xlabel() == "time (µs)"


def test_one_array_without_a_time_step_is_drawn_against_steps():
    ax = zemra3d.plot_traces(np.array([1.0, -1.0]))
    (line,) = ax.get_lines()
    np.testing.assert_array_equal(line.get_xdata(), [1, 2])
    assert ax.get_xlabel() == "step"


def test_the_plate_example_script_writes_its_plot(tmp_path, library_path):
    from conftest import EXAMPLES

    env = dict(os.environ, ZEMRA3D_LIBRARY=str(library_path))
    result = subprocess.run([sys.executable, str(EXAMPLES / "plate" / "plate_sensors.py"), "--steps", "60",
                             "--output", str(tmp_path / "p.png")], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    image = matplotlib.image.imread(tmp_path / "p.png")
    assert image.shape[:2] == (700, 800)
    assert image[..., :3].std() > 0.05, "something was drawn"
