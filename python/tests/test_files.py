import numpy as np
import pytest

import zemra3d
from conftest import analysis_variant

MAT_SENSOR = ('FileName = "plate_sensor1.txt"', 'FileName = "plate_sensor1.mat"\n  FileFormat = mat')
MAT_DUMP = ('FileName = "plate_dump.txt"\nEND',
            'FileName = "plate_dump.txt"\nEND\n\nDUMP\n  ID = 2\n  Output = u0 v0 w0\n'
            '  FileName = "plate_dump.mat"\n  FileFormat = mat\nEND')


def write(path, text):
    path.write_bytes(text.encode("ascii"))
    return path


def test_text_sensor_numbers_in_both_notations(tmp_path):
    f = write(tmp_path / "s.txt", "U\tW\n0\t-0\n1.5\t3.e+010\n9.9999999999999995e-007\t+1.5000000000000000e+000\n"
                                  "0.10000000149011612\t-2.2500000000000000e+000\n")
    sensor = zemra3d.read_sensor(f)
    assert sensor.names == ["U", "W"]
    np.testing.assert_array_equal(sensor.values, [[0, 0], [1.5, 3e10], [1e-6, 1.5], [float(np.float32(0.1)), -2.25]])
    assert np.signbit(sensor.values[0, 1])


@pytest.mark.parametrize("text, names, shape", [
    ("U\tV\tW\tM\n", ["U", "V", "W", "M"], (0, 4)),        # saved before any step
    ("1\t2\r\n3\t4\r\n", None, (2, 2)),                       # appended: no header; CR LF line ends
    ("W\r\n-1.25\r\n", ["W"], (1, 1)),
])
def test_text_sensor_headers_and_shapes(tmp_path, text, names, shape):
    sensor = zemra3d.read_sensor(write(tmp_path / "s.txt", text))
    assert sensor.names == names
    assert sensor.values.shape == shape


def test_a_dump_is_not_a_sensor_file(tmp_path):
    with pytest.raises(ValueError, match="not a sensor file"):
        zemra3d.read_sensor(write(tmp_path / "d.txt", "x\ty\tz\tf\tU0\n1\t2\t3\t1\t0.5\n"))


def test_text_dump_rows(tmp_path):
    dump = zemra3d.read_dump(write(tmp_path / "d.txt", "x\ty\tz\tf\tU0\tW2\n1\t2\t3\t1\t0.5\t-1\n4\t5\t6\t0\t0\t2.e+010\n"))
    assert dump.names == ["U0", "W2"]
    np.testing.assert_array_equal(dump.coords, [[1, 2, 3], [4, 5, 6]])
    np.testing.assert_array_equal(dump.flags, [1, 0])
    np.testing.assert_array_equal(dump.values, [[0.5, -1], [0, 2e10]])


def test_mat_sensor_file_holds_what_the_solver_recorded(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    solver.load(analysis_variant("plate", tmp_path, [MAT_SENSOR]))
    solver.run(140)
    solver.save_sensor(1)
    sensor = zemra3d.read_sensor(tmp_path / "plate_sensor1.mat")
    assert sensor.names is None
    np.testing.assert_array_equal(sensor.values, solver.sensor_data(1))
    assert zemra3d.read_sensor(tmp_path / "plate_sensor1.mat", variable="plate_sensor1").values.shape == (140, 2)
    with pytest.raises(KeyError):
        zemra3d.read_sensor(tmp_path / "plate_sensor1.mat", variable="other")


def test_text_and_mat_dumps_of_one_state_agree(solver, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    solver.load(analysis_variant("plate", tmp_path, [MAT_DUMP]))
    solver.run(100)
    solver.dump(1)
    solver.dump(2)
    text = zemra3d.read_dump(tmp_path / "plate_dump.txt")
    mat = zemra3d.read_dump(tmp_path / "plate_dump.mat")
    assert mat.names is None
    assert len(text.values) == solver.info.calculated_nodes
    np.testing.assert_array_equal(mat.coords, text.coords)
    np.testing.assert_array_equal(mat.flags, text.flags)
    np.testing.assert_array_equal(mat.values, text.values)
    assert set(np.unique(mat.flags)) == {0, 1}
    assert mat.flags.sum() == 120 * 120 * 3, "one flag a cube of the plate"
    assert np.abs(mat.values).max() > 0

    solver.dump(2, plane="x", coordinate=60, coords_name=None, values_name="dispU")
    only_values = zemra3d.read_dump(tmp_path / "plate_dump.mat", values_name="dispU")
    assert only_values.coords is None
    np.testing.assert_array_equal(only_values.values, text.values[text.coords[:, 0] == 60])
    with pytest.raises(KeyError):
        zemra3d.read_dump(tmp_path / "plate_dump.mat")
