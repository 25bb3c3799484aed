"""Keeps the validation gallery working: the theory each script computes against independent
values, and each script's small version run end to end through zemra3d."""
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

GALLERY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(GALLERY))

import absorbing_edges  # noqa: E402
import absorbing_layer  # noqa: E402
import gallery  # noqa: E402
import lamb_waves  # noqa: E402
import point_force  # noqa: E402

CL, CT = lamb_waves.CL, lamb_waves.CT


def test_rayleigh_lamb_low_frequency_limits():
    # S0 tends to the plate velocity 2 cT sqrt(1 - cT^2/cL^2), A0 to the Kirchhoff plate's flexural
    # wave c = sqrt(w) (D / rho d)^(1/4), D = E d^3 / (12 (1 - nu^2)).
    plate = 2 * CT * np.sqrt(1 - CT ** 2 / CL ** 2)
    assert lamb_waves.phase_velocity(0.005, True) == pytest.approx(plate, rel=1e-5)
    assert lamb_waves.group_velocity(0.005, True) == pytest.approx(plate, rel=1e-4)
    nu = (CL ** 2 - 2 * CT ** 2) / (2 * (CL ** 2 - CT ** 2))
    e_over_rho = 2 * CT ** 2 * (1 + nu)
    f = 0.001
    kirchhoff = np.sqrt(2 * np.pi * f) * (e_over_rho / (12 * (1 - nu ** 2))) ** 0.25
    assert lamb_waves.phase_velocity(f, False) == pytest.approx(kirchhoff, rel=1e-3)
    # A flexural wave's group velocity is twice its phase velocity.
    assert lamb_waves.group_velocity(f, False) == pytest.approx(2 * kirchhoff, rel=2e-3)


def test_rayleigh_lamb_high_frequency_limit():
    # At high frequency-thickness both modes approach the Rayleigh wave velocity (Viktorov's
    # approximation cR = cT (0.87 + 1.12 nu) / (1 + nu)).
    nu = (CL ** 2 - 2 * CT ** 2) / (2 * (CL ** 2 - CT ** 2))
    rayleigh = CT * (0.87 + 1.12 * nu) / (1 + nu)
    for symmetric in (True, False):
        assert lamb_waves.phase_velocity(8.0, symmetric) == pytest.approx(rayleigh, rel=5e-3)


def test_burst_velocity_of_the_exact_dispersion_is_near_the_group_velocity():
    # The envelope peaks of a burst propagated through the exact dispersion relation move at the
    # group velocity of the centre frequency, up to the burst's bandwidth.
    distances = np.array([10.0, 20.0, 30.0])
    for symmetric in (True, False):
        cg = lamb_waves.group_velocity(0.5, symmetric)
        synthesized = lamb_waves.synthesized_velocity(0.5, symmetric, distances, 0.01, 30 / cg + 15)
        assert synthesized == pytest.approx(cg, rel=0.01)


def test_shaping_undoes_a_source_response():
    # Traces of the exact dispersion relation seen through a source response that integrates the
    # force (1 / iw, as S0's displacement does) and delays it: shaped, they give the velocity of
    # the plain burst again.
    f, dt, distances = 0.2, 0.02, np.array([10.0, 20.0, 30.0])
    n = 1 << 14
    freqs = np.fft.rfftfreq(n, dt)
    band = lamb_waves.main_lobe(freqs, f)
    spectrum = np.fft.rfft(lamb_waves.burst(np.arange(n) * dt, f))
    for symmetric in (True, False):
        k = np.zeros(len(freqs))
        k[band] = lamb_waves.wavenumbers(freqs[band], symmetric)
        response = np.where(band, np.exp(-2j * np.pi * freqs * 1.5) / (2j * np.pi * np.where(band, freqs, 1)), 0)
        traces = [np.fft.irfft(spectrum * response * np.exp(-1j * k * x), n)[:6000] for x in distances]
        t = (np.arange(12000) + 1) * dt
        shaped = lamb_waves.envelope_velocity(t, lamb_waves.shaped(traces, f, dt), distances)[0]
        plain = lamb_waves.synthesized_velocity(f, symmetric, distances, dt, 119.0)
        assert shaped == pytest.approx(plain, rel=2e-3)


def test_stokes_far_field_pulses():
    # Far from the source each pulse is the force history scaled by 1 / (4 pi rho c^2 r): along
    # the force only P, across it only S.
    r = 1e5
    t = np.array([point_force.T0 + r / point_force.CL, point_force.T0 + r / point_force.CT])
    along = point_force.stokes(t, np.array([0.0, 0.0, r]), 1.0)
    across = point_force.stokes(t, np.array([r, 0.0, 0.0]), 1.0)
    scale = 1 / (4 * np.pi * point_force.RHO * r)
    assert along[0, 2] == pytest.approx(scale / point_force.CL ** 2, rel=1e-3)
    assert across[1, 2] == pytest.approx(scale / point_force.CT ** 2, rel=1e-3)
    assert abs(along[0, 0]) + abs(across[0, 0]) < 1e-12 * scale


def test_stable_step_restatement():
    # Both branches of the limit: lambda <= 2 mu (steel) gives dx / sqrt(cL^2 + 2 cT^2), lambda > 2 mu
    # (lead) (2 sqrt 2 / 3) dx sqrt(cL^2 - cT^2) / cL^2.
    assert gallery.stable_step(1.0, 5.9, 3.2) == pytest.approx(1 / np.sqrt(5.9 ** 2 + 2 * 3.2 ** 2))
    lead = 2 * np.sqrt(2) / 3 * np.sqrt(2.16 ** 2 - 0.7 ** 2) / 2.16 ** 2
    assert gallery.stable_step(1.0, 2.16, 0.7) == pytest.approx(lead)


def run_small(script, tmp_path):
    png, figures = tmp_path / f"{script}.png", tmp_path / f"{script}.json"
    done = subprocess.run([sys.executable, str(GALLERY / f"{script}.py"), "--small", "--plot", str(png),
                           "--json", str(figures)], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    result = json.loads(figures.read_text())
    assert done.stdout.strip() == result["line"]
    return result["figures"]


def test_point_force_small(tmp_path):
    for f in run_small("point_force", tmp_path):
        assert f["lag_steps"] == 0
        assert f["misfit"] < 0.2
        assert f["p_numeric"] == pytest.approx(f["p_exact"], abs=0.05)
        assert f["s_numeric"] == pytest.approx(f["s_exact"], abs=0.1)


def test_lamb_waves_small(tmp_path):
    figures = run_small("lamb_waves", tmp_path)
    assert {f["mode"] for f in figures} == {"S0", "A0"}
    for f in figures:
        assert f["other_mode"] < 1e-9  # the mid-plane symmetry separates the modes
        assert abs(f["error"]) < (0.01 if f["mode"] == "S0" else 0.06)


def test_stability_small(tmp_path):
    for f in run_small("stability", tmp_path):
        assert f["stable"] < f["unstable"]
        # The model's own limit lies below the interior one and between the last stable and the first
        # unstable run of the bisection, on its safe side by at most the iteration's tolerance.
        assert f["reported"] < f["formula"]
        assert f["stable"] * (1 - 1e-3) <= f["reported"] <= f["unstable"]


def test_absorbing_edges_energy_operator_is_symmetric():
    # The discrete energy is conserved only for a symmetric K: u . S(w) = w . S(u) for any cell
    # materials, with the fields at rest on the box's outer nodes.
    rng = np.random.default_rng(3)
    shape = (5, 6, 7)
    lam, mu = rng.uniform(1, 3, shape), rng.uniform(0.5, 1.5, shape)
    u, w = rng.uniform(-1, 1, (3,) + shape), rng.uniform(-1, 1, (3,) + shape)
    for f in (u, w):
        f[:, [0, -1], :, :] = 0
        f[:, :, [0, -1], :] = 0
        f[:, :, :, [0, -1]] = 0
    inner = (slice(None), slice(1, -1), slice(1, -1), slice(1, -1))
    a = np.sum(u[inner] * absorbing_edges.stencil(w, lam, mu))
    b = np.sum(w[inner] * absorbing_edges.stencil(u, lam, mu))
    assert a == pytest.approx(b, rel=1e-12)
    # A uniform shift moves nothing: S has its centre terms.
    shift = np.ones((3,) + shape)
    assert np.abs(absorbing_edges.stencil(shift, lam, mu)).max() < 1e-12


def test_absorbing_edges_small(tmp_path):
    f = run_small("absorbing_edges", tmp_path)
    assert f["undampedEnergySpread"] < 1e-5  # the measure is the scheme's conserved energy
    assert f["dampedEnergyMonotoneEvery5us"]
    assert not f["undampedEnergyMonotone"]
    assert f["dampedEnergyRemaining"] < 0.5
    assert f["reductionFactor"] > 1


def test_absorbing_layer_reflection_of_a_known_echo():
    # An echo of amplitude R(f) = 0.05 (f / f0)^2, delayed and passed through A0's dispersion, against
    # the burst: the measure is the root of the band's mean of R^2 weighted by the burst's spectrum.
    f, dt, n = 0.25, 0.011, 1 << 15
    t = np.arange(n) * dt
    incident = lamb_waves.burst(t, f)
    freqs = np.fft.rfftfreq(n, dt)
    spectrum = np.fft.rfft(incident)
    inside = absorbing_layer.band(freqs, f)
    k = np.zeros(len(freqs))
    k[inside] = lamb_waves.wavenumbers(freqs[inside], False)
    r = 0.05 * (freqs / f) ** 2
    echo = np.fft.irfft(spectrum * r * np.exp(-1j * k * 12.0), n)
    weights = np.abs(spectrum[inside]) ** 2
    expected = np.sqrt(np.sum(weights * r[inside] ** 2) / np.sum(weights))
    assert absorbing_layer.reflection(echo, incident, f, dt) == pytest.approx(expected, rel=0.02)
    # A plain scaled copy gives its scale back.
    assert absorbing_layer.reflection(0.003 * incident, incident, f, dt) == pytest.approx(0.003, rel=1e-9)


def test_absorbing_layer_small(tmp_path):
    f = run_small("absorbing_layer", tmp_path)
    by_width = {r["wavelengths"]: r["reflection"] for r in f}
    # The free end would send nearly all of it back; the layer takes most, more when wider.
    assert by_width[1.5] < by_width[0.5] < 0.2
    assert by_width[1.5] < 0.02
