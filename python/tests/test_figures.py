import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import zemra3d  # noqa: E402
from zemra3d import DistanceTime, Field, LambPlate, Traces  # noqa: E402

PLATE = LambPlate(1.0, 6320.0, 3130.0)


def line():
    distances = np.arange(0, 30, 0.5)
    time = np.arange(1, 801) * 0.05
    k = PLATE.wavenumber(250.0, "A0")
    c = PLATE.phase_velocity(250.0, "A0") / 1000
    t = time[None, :] - 2 - distances[:, None] / c
    values = np.sin(2 * np.pi * 0.25 * t) * np.exp(-((t - 8) / 4) ** 2)
    assert k > 0
    return DistanceTime(values, distances, time, "W")


def test_each_plot_draws_into_the_axes_given_and_returns_its_figure(tmp_path):
    figure, axes = plt.subplots(2, 2, figsize=(10, 8))
    bscan = line()
    hole = np.ones((8, 6, 2), np.uint8)
    hole[3:5, 2:4, :] = 0
    values = np.random.default_rng(1).normal(size=(9, 7, 3, 3))
    field = Field(values, ["U0", "V0", "W0"], (0, 0, 0), 0.5, material=hole, step=10, time=0.5)
    traces = Traces(np.zeros((4, 2)), [0.1, 0.2, 0.3, 0.4], ["U", "W"], 3, (1, 2, 3), 0.5)
    assert zemra3d.plot_bscan(bscan, ax=axes[0, 0]) is figure
    assert zemra3d.plot_wavefield(field, ax=axes[0, 1]) is figure
    assert zemra3d.plot_dispersion(bscan, PLATE, ax=axes[1, 0], f_max=500) is figure
    assert zemra3d.plot_traces(traces, ax=axes[1, 1]) is axes[1, 1]
    figure.savefig(tmp_path / "all.png")
    assert (tmp_path / "all.png").read_bytes()[:4] == b"\x89PNG"
    for new in (zemra3d.plot_bscan(bscan), zemra3d.plot_wavefield(field), zemra3d.plot_dispersion(bscan)):
        assert new is not figure and len(new.axes) == 2, "the plot and its colour bar"
    plt.close("all")


def test_the_bscan_shows_the_line_over_time_and_distance():
    bscan = line()
    figure = zemra3d.plot_bscan(bscan)
    image = figure.axes[0].get_images()[0]
    np.testing.assert_array_equal(image.get_array(), bscan.values)
    left, right, bottom, top = image.get_extent()
    assert left == pytest.approx(0.025) and right == pytest.approx(40.025)
    assert bottom == pytest.approx(-0.25) and top == pytest.approx(29.75)
    assert figure.axes[0].get_xlabel() == "time (µs)"
    low, high = image.get_clim()
    assert low == -high and high == pytest.approx(np.quantile(np.abs(bscan.values), 0.995))
    plt.close("all")


def test_the_wavefield_greys_out_what_is_not_the_body():
    hole = np.ones((8, 6, 2), np.uint8)
    hole[3:5, 2:4, :] = 0
    values = np.arange(9 * 7 * 3 * 1, dtype=float).reshape(9, 7, 3, 1)
    field = Field(values, ["W0"], (0, 0, 0), 0.5, material=hole, step=10, time=0.5)
    figure = zemra3d.plot_wavefield(field)
    shown = figure.axes[0].get_images()[0].get_array()
    top = values[:, :, 2, 0].T
    # The node at the middle of the 2 x 2 hole touches no cube; every other node touches one.
    assert np.ma.is_masked(shown[3, 4]) or np.isnan(shown.data[3, 4])
    mask = np.isnan(np.ma.filled(shown.astype(float), np.nan))
    assert mask.sum() == 1
    np.testing.assert_array_equal(np.ma.filled(shown.astype(float), np.nan)[~mask], top[~mask])
    assert "0.5 µs" in figure.axes[0].get_title()
    with pytest.raises(ValueError, match="z must"):
        zemra3d.plot_wavefield(field, z=5)
    plt.close("all")


@pytest.mark.parametrize("axis", ["wavenumber", "velocity"])
def test_the_dispersion_map_carries_the_lamb_curves(axis):
    figure = zemra3d.plot_dispersion(line(), PLATE, axis=axis, f_max=500)
    ax = figure.axes[0]
    curves = {l.get_label(): l for l in ax.get_lines()}
    assert set(curves) == {"A0, Rayleigh-Lamb", "S0, Rayleigh-Lamb"}
    f = curves["A0, Rayleigh-Lamb"].get_xdata()
    expected = PLATE.wavenumber(f, "A0") if axis == "wavenumber" else PLATE.phase_velocity(f, "A0")
    np.testing.assert_allclose(curves["A0, Rayleigh-Lamb"].get_ydata(), expected)
    assert ax.get_xlabel() == "frequency (kHz)"
    assert ax.get_ylabel() == ("wavenumber (rad/mm)" if axis == "wavenumber" else "phase velocity (m/s)")
    plt.close("all")


def test_plots_refuse_what_they_cannot_draw():
    with pytest.raises(TypeError, match="DistanceTime"):
        zemra3d.plot_bscan(np.zeros((3, 3)))
    with pytest.raises(TypeError, match="Field"):
        zemra3d.plot_wavefield(np.zeros((3, 3, 3)))
    with pytest.raises(ValueError, match="axis"):
        zemra3d.plot_dispersion(line(), axis="slowness")
