"""The Rayleigh-Lamb theory of the fundamental waves A0 and S0 of a free, isotropic plate.

Units: frequencies in kHz, thicknesses in mm, velocities in m/s, wavenumbers in rad/mm (with kHz
and m/s, k = 2 pi f / c comes out in rad/mm). Materials of the model builder, whose velocities are
in the analysis file's mm/s, give a plate through `LambPlate.of_material`.

    plate = LambPlate(thickness=1.0, cl=6320.0, ct=3130.0)     # 1 mm aluminium
    plate.phase_velocity(250.0, "A0")                          # m/s
    plate.wavenumber(np.linspace(10, 500, 50), "S0")           # rad/mm
"""
import numpy as np

MODES = ("A0", "S0")


def _sin_over(x2, h):
    """sin(s h) / s for s^2 = x2, sinh(s h) / s for a negative x2, h at 0: real either way."""
    x2 = np.asarray(x2, dtype=np.float64)
    s = np.sqrt(np.abs(x2))
    with np.errstate(all="ignore"):
        value = np.where(x2 > 0, np.sin(s * h) / np.where(s > 0, s, 1.0), np.sinh(s * h) / np.where(s > 0, s, 1.0))
    return np.where(x2 == 0, h, value)


def _cos_of(x2, h):
    x2 = np.asarray(x2, dtype=np.float64)
    s = np.sqrt(np.abs(x2))
    with np.errstate(all="ignore"):
        return np.where(x2 >= 0, np.cos(s * h), np.cosh(s * h))


def rayleigh_lamb(c, w, symmetric, thickness, cl, ct):
    """The Rayleigh-Lamb function, zero on the dispersion curves. c: phase velocity, cl, ct: the
    bulk velocities (one unit of velocity), w: angular frequency (rad per the unit of time that
    velocities use), thickness d in the matching length unit; h = d/2, p^2 = w^2/cL^2 - k^2,
    q^2 = w^2/cT^2 - k^2, k = w/c:
        symmetric:      (q^2 - k^2)^2 cos(ph) sin(qh) + 4 k^2 p q sin(ph) cos(qh) = 0
        antisymmetric:  (q^2 - k^2)^2 sin(ph) cos(qh) + 4 k^2 p q cos(ph) sin(qh) = 0
    divided by q (symmetric) or p (antisymmetric) so that it stays real when p or q is imaginary.
    Vectorised over c and w."""
    h = thickness / 2
    c, w = np.asarray(c, dtype=np.float64), np.asarray(w, dtype=np.float64)
    k = w / c
    p2, q2 = (w / cl) ** 2 - k * k, (w / ct) ** 2 - k * k
    a = (q2 - k * k) ** 2
    if symmetric:
        return a * _cos_of(p2, h) * _sin_over(q2, h) + 4 * k * k * p2 * _sin_over(p2, h) * _cos_of(q2, h)
    return a * _sin_over(p2, h) * _cos_of(q2, h) + 4 * k * k * q2 * _cos_of(p2, h) * _sin_over(q2, h)


def _bisect(function, lo, hi, iterations=60):
    """Roots of function(c) between lo and hi (arrays, opposite signs), by bisection to rounding."""
    f_lo = function(lo)
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        f_mid = function(mid)
        left = np.sign(f_mid) == np.sign(f_lo)
        lo, f_lo = np.where(left, mid, lo), np.where(left, f_mid, f_lo)
        hi = np.where(left, hi, mid)
    return 0.5 * (lo + hi)


class LambPlate:
    """A free plate of thickness `thickness` (mm) of an isotropic material with longitudinal and
    transverse velocities `cl` and `ct` (m/s)."""

    def __init__(self, thickness, cl, ct):
        for name, value in (("thickness", thickness), ("cl", cl), ("ct", ct)):
            if not np.isfinite(value) or value <= 0:
                raise ValueError(f"{name} must be a positive number, got {value!r}")
        if ct >= cl:
            raise ValueError(f"ct ({ct} m/s) must be below cl ({cl} m/s)")
        self.thickness, self.cl, self.ct = float(thickness), float(cl), float(ct)

    @classmethod
    def of_material(cls, material, thickness):
        """The plate of a builder `Material` (velocities in mm/s) of `thickness` mm."""
        return cls(thickness, material.cl / 1000.0, material.ct / 1000.0)

    @property
    def plate_velocity(self):
        """S0's low-frequency limit 2 cT sqrt(1 - cT^2/cL^2) (m/s)."""
        return 2 * self.ct * np.sqrt(1 - (self.ct / self.cl) ** 2)

    # Inside: mm, µs, mm/µs and MHz, where the velocities are of order one.
    def _function(self, c, w, symmetric):
        return rayleigh_lamb(c, w, symmetric, self.thickness, self.cl / 1000.0, self.ct / 1000.0)

    def _scan(self, f, symmetric):
        """The slowest root below cL at each frequency f (MHz, positive), from a scan of c."""
        cl = self.cl / 1000.0
        grid = np.concatenate([np.geomspace(1e-4 * cl, 0.05 * cl, 200, endpoint=False),
                               np.linspace(0.05 * cl, 0.999 * cl, 1500)])
        w = 2 * np.pi * f[:, None]
        with np.errstate(all="ignore"):  # cosh overflows far below the root at low frequencies
            values = self._function(grid[None, :], w, symmetric)
        finite = np.isfinite(values[:, :-1]) & np.isfinite(values[:, 1:])
        change = finite & (np.sign(values[:, :-1]) != np.sign(values[:, 1:]))
        if not change.any(axis=1).all():
            missing = f[~change.any(axis=1)][0] * 1000
            raise ValueError(f"no {'S0' if symmetric else 'A0'} root at {missing:g} kHz")
        first = np.argmax(change, axis=1)
        with np.errstate(all="ignore"):
            return _bisect(lambda c: self._function(c, w[:, 0], symmetric), grid[first], grid[first + 1])

    def phase_velocity(self, frequency, mode="A0"):
        """Phase velocity (m/s) of `mode` ("A0" or "S0") at `frequency` (kHz, scalar or array). At
        0 kHz: 0 for A0, the plate velocity for S0."""
        symmetric = _symmetric(mode)
        f = np.asarray(frequency, dtype=np.float64)
        if (f < 0).any() or not np.isfinite(f).all():
            raise ValueError("frequencies must be finite and not negative")
        flat = f.reshape(-1) / 1000.0
        c = np.full(flat.shape, self.plate_velocity / 1000.0 if symmetric else 0.0)
        positive = flat > 0
        if positive.any():
            c[positive] = self._scan(flat[positive], symmetric)
        c = c.reshape(f.shape) * 1000.0
        return float(c) if c.ndim == 0 else c

    def wavenumber(self, frequency, mode="A0"):
        """Wavenumber (rad/mm) of `mode` at `frequency` (kHz): 2 pi f / c."""
        f = np.asarray(frequency, dtype=np.float64)
        c = np.asarray(self.phase_velocity(f, mode))
        with np.errstate(all="ignore"):
            k = np.where(f > 0, 2 * np.pi * f / np.where(c > 0, c, 1.0), 0.0)
        return float(k) if k.ndim == 0 else k

    def group_velocity(self, frequency, mode="A0", relative_step=1e-3):
        """Group velocity (m/s) dw/dk of `mode` at `frequency` (kHz, positive), by a central
        difference of k(f)."""
        f = np.asarray(frequency, dtype=np.float64)
        if (f <= 0).any():
            raise ValueError("group velocities need positive frequencies")
        lo, hi = f * (1 - relative_step), f * (1 + relative_step)
        k_lo, k_hi = np.asarray(self.wavenumber(lo, mode)), np.asarray(self.wavenumber(hi, mode))
        v = 2 * np.pi * (hi - lo) / (k_hi - k_lo)
        return float(v) if v.ndim == 0 else v

    def wavelength(self, frequency, mode="A0"):
        """Wavelength (mm) of `mode` at `frequency` (kHz, positive)."""
        return 2 * np.pi / np.asarray(self.wavenumber(frequency, mode))


def _symmetric(mode):
    if mode not in MODES:
        raise ValueError(f"mode must be 'A0' or 'S0', not {mode!r}")
    return mode == "S0"
