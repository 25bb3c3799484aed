import numpy as np
import pytest

from zemra3d.lamb import LambPlate, rayleigh_lamb

# Aluminium as the examples write it (mm/s there, m/s here), and a steel.
ALUMINIUM = LambPlate(1.0, 6320.0, 3130.0)
STEEL = LambPlate(2.0, 5900.0, 3200.0)


def poisson(plate):
    r = (plate.ct / plate.cl) ** 2
    return (1 - 2 * r) / (2 * (1 - r))


def rayleigh_velocity(plate):
    """The root of Rayleigh's equation (2 - x)^2 = 4 sqrt(1 - x) sqrt(1 - x cT^2/cL^2), x = (c/cT)^2,
    by bisection between 0.5 and 1 (its root for Poisson ratios from 0 to 0.5 lies in 0.76 ... 0.92)."""
    r = (plate.ct / plate.cl) ** 2
    lo, hi = 0.5, 1.0 - 1e-15
    for _ in range(200):
        x = 0.5 * (lo + hi)
        if (2 - x) ** 2 - 4 * np.sqrt(1 - x) * np.sqrt(1 - x * r) < 0:
            lo = x
        else:
            hi = x
    return plate.ct * np.sqrt(0.5 * (lo + hi))


@pytest.mark.parametrize("plate", [ALUMINIUM, STEEL], ids=["aluminium", "steel"])
def test_published_points_of_the_rayleigh_lamb_relation(plate):
    # Exact results of the Rayleigh-Lamb frequency equation for A0 and S0 as published in
    # K. F. Graff, Wave Motion in Elastic Solids (Dover, 1991), chapter 8 (waves in plates), and
    # J. D. Achenbach, Wave Propagation in Elastic Solids (North-Holland, 1973), chapter 6:
    # - the Lame mode: at c = sqrt(2) cT the term (q^2 - k^2)^2 vanishes, and the symmetric
    #   equation leaves cos(qh) = 0 with q = k, i.e. kd = pi: S0 passes through c = sqrt(2) cT at
    #   f d = cT / sqrt(2) (below the first symmetric cut-off f d = min(cT, cL/2), so on S0);
    # - S0 starts at the plate velocity 2 cT sqrt(1 - cT^2/cL^2);
    # - A0 starts as the flexural wave of a thin plate, c = sqrt(w) (D / rho d)^(1/4) with
    #   D = E d^3 / (12 (1 - nu^2)), and its group velocity is twice that;
    # - at high frequency-thickness both approach the Rayleigh wave velocity.
    d = plate.thickness
    lame = plate.ct / np.sqrt(2) / d  # kHz for velocities in m/s and d in mm
    assert plate.phase_velocity(lame, "S0") == pytest.approx(np.sqrt(2) * plate.ct, rel=1e-9)

    assert plate.phase_velocity(0.01, "S0") == pytest.approx(2 * plate.ct * np.sqrt(1 - (plate.ct / plate.cl) ** 2),
                                                             rel=1e-8)
    nu = poisson(plate)
    e_over_rho = 2 * plate.ct ** 2 * (1 + nu)  # (m/s)^2
    f = 0.2 / d  # kHz: f d = 0.2 kHz mm, where the thin-plate terms (kd)^2 leave 1e-4 in c and 2e-4 in cg
    w = 2 * np.pi * f * 1e3                     # rad/s
    flexural = np.sqrt(w) * (e_over_rho * (d * 1e-3) ** 2 / (12 * (1 - nu ** 2))) ** 0.25
    assert plate.phase_velocity(f, "A0") == pytest.approx(flexural, rel=1e-4)
    assert plate.group_velocity(f, "A0") == pytest.approx(2 * flexural, rel=5e-4)

    cr = rayleigh_velocity(plate)
    for mode in ("A0", "S0"):
        assert plate.phase_velocity(40000 / d, mode) == pytest.approx(cr, rel=1e-6)


def determinant(plate, f_khz, c):
    """|det| of the 4 x 4 boundary-condition matrix of a plate in plane strain, written from the
    Helmholtz potentials phi = A cos(py) + B sin(py), psi = C cos(qy) + D sin(qy) (times e^ikx):
    sigma_yy / mu = -(q^2 - k^2) phi - 2 i k psi' and sigma_xy / mu = 2 i k phi' - (q^2 - k^2) psi
    vanish at y = +-h. Its zeros are the roots of both families at once."""
    w = 2 * np.pi * f_khz / 1000  # rad/µs; velocities in mm/µs, lengths in mm
    cl, ct, h = plate.cl / 1000, plate.ct / 1000, plate.thickness / 2
    k = w / c
    p, q = np.sqrt(complex((w / cl) ** 2 - k * k)), np.sqrt(complex((w / ct) ** 2 - k * k))
    a = q * q - k * k
    rows = []
    for y in (h, -h):
        cp, sp, cq, sq = np.cos(p * y), np.sin(p * y), np.cos(q * y), np.sin(q * y)
        rows.append([-a * cp, -a * sp, 2j * k * q * sq, -2j * k * q * cq])
        rows.append([-2j * k * p * sp, 2j * k * p * cp, -a * cq, -a * sq])
    return abs(np.linalg.det(np.array(rows)))


@pytest.mark.parametrize("plate", [ALUMINIUM, STEEL], ids=["aluminium", "steel"])
@pytest.mark.parametrize("mode", ["A0", "S0"])
def test_curves_are_roots_of_the_boundary_conditions(plate, mode):
    # An independent restatement of the theory: the stress-free faces as a 4 x 4 determinant of the
    # potentials' amplitudes, complex where p or q is imaginary, evaluated at the package's roots.
    freqs = np.array([20.0, 150.0, 400.0, 900.0, 1800.0, 3000.0]) / plate.thickness
    speeds = plate.phase_velocity(freqs, mode) / 1000
    for f, c in zip(freqs, speeds):
        at = determinant(plate, f, c)
        beside = min(determinant(plate, f, c * (1 + s)) for s in (-1e-3, 1e-3))
        assert at < 1e-6 * beside, (f, c)


def test_curves_follow_the_family_below_the_first_cut_off():
    f = np.linspace(1.0, 2500.0, 400)
    a0, s0 = ALUMINIUM.phase_velocity(f, "A0"), ALUMINIUM.phase_velocity(f, "S0")
    assert np.all(np.diff(a0) > 0), "A0 speeds up from 0 towards the Rayleigh velocity"
    assert np.all(np.diff(s0) < 0), "S0 slows down from the plate velocity"
    assert np.all(a0 < s0)
    w = 2 * np.pi * f / 1000
    for mode, c in (("A0", a0), ("S0", s0)):
        values = rayleigh_lamb(c / 1000, w, mode == "S0", 1.0, 6.32, 3.13)
        scale = np.abs(rayleigh_lamb(c / 1000 * 1.001, w, mode == "S0", 1.0, 6.32, 3.13))
        assert np.all(np.abs(values) < 1e-8 * scale)
    k = ALUMINIUM.wavenumber(f, "A0")
    np.testing.assert_allclose(k, 2 * np.pi * f / a0)
    assert ALUMINIUM.wavelength(250.0, "A0") == pytest.approx(ALUMINIUM.phase_velocity(250.0, "A0") / 250.0)


def test_scalars_arrays_and_zero():
    assert isinstance(ALUMINIUM.phase_velocity(100.0, "S0"), float)
    assert ALUMINIUM.phase_velocity(np.array([[0.0, 100.0]]), "A0").shape == (1, 2)
    assert ALUMINIUM.phase_velocity(0.0, "A0") == 0.0
    assert ALUMINIUM.phase_velocity(0.0, "S0") == pytest.approx(ALUMINIUM.plate_velocity)
    assert ALUMINIUM.wavenumber(0.0, "S0") == 0.0


@pytest.mark.parametrize("call, message", [
    (lambda: LambPlate(0, 6320, 3130), "thickness"),
    (lambda: LambPlate(1, -1, 3130), "cl"),
    (lambda: LambPlate(1, 6320, float("nan")), "ct"),
    (lambda: LambPlate(1, 3000, 3130), "ct"),
    (lambda: ALUMINIUM.phase_velocity(100, "A1"), "mode"),
    (lambda: ALUMINIUM.phase_velocity(-5, "A0"), "frequencies"),
    (lambda: ALUMINIUM.group_velocity(0, "A0"), "positive"),
])
def test_errors_name_the_argument(call, message):
    with pytest.raises(ValueError, match=message):
        call()
