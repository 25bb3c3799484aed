import shutil

import numpy as np
import pytest

import zemra3d
from conftest import EXAMPLES


def test_the_section_says_what_it_was_given():
    assert zemra3d.absorbing_section(["x-", "x+", "y-"], 60) == "ABSORBING\n  Faces = x- x+ y-\n  Width = 60\nEND\n"
    text = zemra3d.absorbing_section("all", 8, frequency=250, strength=3, stiffness=0.3, profile=2)
    assert text.splitlines()[1:-1] == ["  Faces = all", "  Width = 8", "  Frequency = 250.0", "  Strength = 3.0",
                                       "  Stiffness = 0.3", "  Profile = 2.0"]


@pytest.mark.parametrize("faces, width, extra", [
    (["x"], 4, {}), ([], 4, {}), ("x- w+", 4, {}), (["x-"], 0, {}), (["x-"], 40000, {}), (["x-"], 2.5, {}),
    (["x-"], 4, {"frequency": 0}), (["x-"], 4, {"stiffness": 1.5}), (["x-"], 4, {"strength": -1}),
])
def test_values_the_reader_would_refuse_are_refused_here(faces, width, extra):
    with pytest.raises(ValueError):
        zemra3d.absorbing_section(faces, width, **extra)


def test_a_plate_with_the_section_runs_and_absorbs(solver, tmp_path):
    # The plate example with its edges absorbing: after the burst has reached them, the sensor
    # nearest an edge records less than without the layer.
    plate = tmp_path / "plate"
    shutil.copytree(EXAMPLES / "plate", plate)
    text = (plate / "plate.txt").read_text()
    (plate / "layered.txt").write_text(text + zemra3d.absorbing_section("x- x+ y- y+", 15))
    records = {}
    for name in ("plate.txt", "layered.txt"):
        solver.load(str(plate / name), double=False)
        solver.run(1200, batch=400)
        records[name] = solver.sensor_data(3)
    late = slice(800, 1200)
    assert np.abs(records["layered.txt"][late]).max() < 0.7 * np.abs(records["plate.txt"][late]).max()
    # The update reaches one node further a step: until anything from the source (44 nodes from
    # the layer) has been there and come back to the sensor (4 nodes before it), nothing differs.
    assert np.array_equal(records["layered.txt"][:44], records["plate.txt"][:44])
