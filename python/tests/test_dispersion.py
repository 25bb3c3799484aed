import warnings

import numpy as np
import pytest

import zemra3d
from zemra3d import ALUMINIUM, DistanceTime, Material, Model, Samples
from zemra3d.dispersion import dispersion_map
from zemra3d.lamb import LambPlate


def burst(t, f, cycles):
    """A Hann-windowed sine of f (kHz) and `cycles` periods, t in µs."""
    duration = cycles * 1000 / f
    inside = (t >= 0) & (t < duration)
    return np.where(inside, np.sin(2 * np.pi * f / 1000 * t) * 0.5 * (1 - np.cos(2 * np.pi * t / duration)), 0.0)


def test_a_plane_wave_peaks_at_its_frequency_and_wavenumber():
    # A burst without dispersion: k = 2 pi f / c at every frequency of its band; one travelling back
    # shows at -k.
    c, f0 = 3000.0, 200.0  # m/s, kHz
    distances = np.arange(0, 60, 0.5)
    time = np.arange(1, 1201) * 0.05
    values = np.array([burst(time - 5 - x / (c / 1000), f0, 8) for x in distances])
    line = DistanceTime(values, distances, time, "W")
    fmap = dispersion_map(line)
    f, k = fmap.ridge(170, 230)
    np.testing.assert_allclose(k, 2 * np.pi * f / c, rtol=2e-3)
    low, high = fmap.band(-6)
    assert 170 < low < f0 < high < 230
    back = DistanceTime(values[::-1], distances, time, "W")
    f, k = dispersion_map(back).ridge(170, 230, forward=False)
    np.testing.assert_allclose(k, 2 * np.pi * f / c, rtol=2e-3)
    amplitude = dispersion_map(back).amplitude
    forward = dispersion_map(back).wavenumbers > 0
    assert amplitude[:, forward].max() < 1e-2 * amplitude[:, ~forward].max()
    velocity = fmap.phase_velocities()
    j = np.argmin(np.abs(fmap.wavenumbers - 2 * np.pi * 200 / c))
    i = np.argmin(np.abs(fmap.frequencies - 200))
    assert velocity[i, j] == pytest.approx(c, rel=0.02)


@pytest.mark.parametrize("change, message", [
    (lambda d, t, v: (np.r_[d[:-1], d[-1] + 0.1], t, v), "evenly spaced"),
    (lambda d, t, v: (d, np.r_[t[:-1], t[-1] + 0.01], v), "evenly sampled"),
    (lambda d, t, v: (d[:3], t, v[:3]), "at least 4"),
])
def test_uneven_lines_are_refused(change, message):
    d, t = np.arange(10.0), np.arange(1, 51) * 0.1
    d, t, v = change(d, t, np.zeros((10, 50)))
    with pytest.raises(ValueError, match=message):
        dispersion_map(DistanceTime(v, d, t, "W"))


VOID = Material("void", 1e-12, 1.0, 0.0)  # beside the strip: next to no mass and stiffness


def test_the_ridge_of_a_simulated_a0_wave_follows_rayleigh_lamb(solver, tmp_path, monkeypatch):
    """A plane-strain strip of a 1 mm aluminium plate, 10 cells through the thickness, one cell wide
    between cells of void, v held at 0 on every node; a 5-cycle 300 kHz burst from a force pair
    in phase along w on the top and bottom corners of its end excites A0 alone (the slice is
    symmetric about its mid-plane, and A1 starts at 1.56 MHz mm). The ridge of the line's map
    against the package's A0 curve, over the band within 10 dB of the peak."""
    monkeypatch.chdir(tmp_path)
    cells, f0, length, t_end = 10, 300.0, 60.0, 35.0
    dx = 1.0 / cells
    model = Model(dx, materials={1: ALUMINIUM, 2: VOID})
    nx = int(round(length / dx))
    cubes = np.full((nx, 3, cells), 2, np.uint8)
    cubes[:, 1, :] = 1
    model.cubes = cubes
    dt = model.resolved_time_step()
    force = Samples(burst(np.arange(int(np.ceil(5000 / f0 / dt))) * dt, f0, 5))
    for y in (1, 2):
        for z in (0, cells):
            model.actuator((0.0, y * dx, z * dx), force, direction="w")
    steps = int(np.ceil(t_end / dt))
    rest = Samples(np.zeros(steps))
    for x in range(nx + 1):
        for y in (1, 2):
            for z in range(cells + 1):
                model.actuator((x * dx, y * dx, z * dx), rest, direction="v", method="absolute", amplitude=0.0)
    line = model.sensor_line((8.0, 2 * dx, 1.0), (32.0, 2 * dx, 1.0), spacing=0.3, output="w")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zemra3d.UnitWarning)  # the void is meant to be next to nothing
        solver.load(model.write(tmp_path / "strip.txt"))
    assert solver.run(steps, batch=1000) == steps

    fmap = dispersion_map(solver.sensor_line(line, "w"))
    low, high = fmap.band(-10)
    assert low < 0.8 * f0 and high > 1.2 * f0
    f, k = fmap.ridge(low, high)
    theory = LambPlate.of_material(ALUMINIUM, 1.0).wavenumber(f, "A0")
    error = k / theory - 1
    assert np.abs(error).max() < 0.02, error
    # No energy in S0: its wavenumbers (a third of A0's here) stay more than 40 dB down.
    s0 = LambPlate.of_material(ALUMINIUM, 1.0).wavenumber(f0, "S0")
    row = np.argmin(np.abs(fmap.frequencies - f0))
    at = np.argmin(np.abs(fmap.wavenumbers - s0))
    assert fmap.amplitude[row, at] < 1e-2 * fmap.amplitude[row].max()
