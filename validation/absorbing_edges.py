#!/usr/bin/env python3
"""Absorbing edges: a plate with a damping frame against the same plate without damping.

    python3 validation/absorbing_edges.py [--small] [--exponent K] [--plot FILE] [--json FILE] [--work DIR]

The plate is the bundled `damping` example: 120 x 120 x 3 aluminium cells of 1 mm whose outer frame,
10 cells wide, is a DAMPING list with coefficients growing as ((10 - d) / 10)^2 from 0.01 next to the
plate to 1 at its edge (d: cells from the edge). A 5-cycle 250 kHz Hann burst (20 µs) pushes the top
face at (40, 60) along w; w is recorded on the top face at (80, 60).

The same file runs twice in this process through the solver library: with the standard GPU solver,
which treats the frame as ordinary aluminium (its edges reflect), and with the damping solver
(coefficients times 10^K). Both runs are identical until waves reach the frame, so the direct wave is
the same; the edge reflections (path 120 mm and more, after ~38 µs) show the absorption. The
reduction factor is the largest envelope of w in the reflection window without the frame's damping
over that with it.

Energy: every 10 steps the script reads the two latest levels and the materials of every node (a SET
over the whole grid) and forms the scheme's discrete energy, kinetic (1/2) sum m |u1 - u0|^2 / dt^2
plus potential (1/2) u0 . K u1 with K u = -dx S(u) / 8 (S: the update's stencil sum with its centre
terms, m: the mean density of the node's eight cells times dx^3), which the undamped leapfrog conserves.
After the burst the undamped energy stays constant; the damped one must fall at every sample.
"""
import sys
import tempfile
from pathlib import Path

import numpy as np

import gallery

sys.path.insert(0, str(gallery.ROOT / "python"))
from zemra3d import Solver  # noqa: E402

RHO, CL, CT = 2.7e-3, 6.32, 3.13  # aluminium: g/mm^3, mm/µs
DT_US = 0.05
BURST_US = 20.0
EVERY = 10                      # steps between energy samples


# Model positions are shifted by this much so that every node of the SET has natural coordinates
# (set points are read as natural numbers; the halo reaches two nodes below the lowest cube).
SHIFT = 2


class Plate:
    """Plate of n x n x h cells with a damping frame `band` cells wide; source and sensor on the
    top face, on the middle line, at fractions 1/3 and 2/3 of the plate. Coordinates here are
    those of the plate; the analysis file shifts them by SHIFT."""

    def __init__(self, small):
        if small:
            self.n, self.h, self.band, self.steps = 60, 2, 8, 1400
        else:
            self.n, self.h, self.band, self.steps = 120, 3, 10, 3000
        self.source = (self.n // 3, self.n // 2, self.h - 1)
        self.sensor = (2 * self.n // 3, self.n // 2, self.h - 1)
        # The box of nodes the SET spans: every node with an entry (-2..n along x and y, -2..h along z).
        self.box = (self.n + 3, self.n + 3, self.h + 3)

    def coefficient(self, x, y):
        edge = min(x, y, self.n - 1 - x, self.n - 1 - y)
        return round(((self.band - edge) / self.band) ** 2, 4) if edge < self.band else 0.0

    def analysis(self):
        n, h = self.n, self.h
        cubes, damping = [], []
        for z in range(h):
            for y in range(n):
                for x in range(n):
                    c = self.coefficient(x, y)
                    record = f"{x + SHIFT} {y + SHIFT} {z + SHIFT} 1"
                    (damping if c else cubes).append(record + (f" {c}" if c else ""))
        nx, ny, nz = self.box
        points = [f"{x} {y} {z}" for z in range(nz) for y in range(ny) for x in range(nx)]
        sx, sy, sz = (c + SHIFT for c in self.source)
        rx, ry, rz = (c + SHIFT for c in self.sensor)
        return (gallery.header(1.0, DT_US, [gallery.material_line(1, "aluminium", RHO, CL, CT)])
                + f"CUBES\n  Count {len(cubes)}\n  Format 0\n  DATA\n" + "\n".join(cubes) + "\n  END\nEND\n"
                + f"DAMPING\n  Count {len(damping)}\n  DATA\n" + "\n".join(damping) + "\n  END\nEND\n"
                + f"ACTUATOR\n  Shape point\n  Position {sx} {sy} {sz}\n  Input definition\n  Method force\n"
                  f"  Direction w\n  Type continuouswave\n  Waveform sine\n  Envelope hannwindow\n"
                  f"  Frequency 250\n  Duration {BURST_US}\n  Phase 0\nEND\n"
                + f"SENSOR\n  ID 1\n  Shape point\n  Position {rx} {ry} {rz}\n  Output w\n"
                  f'  FileName "s1.txt"\nEND\n'
                + f"SET\n  ID 1\n  Count {len(points)}\n  DATA\n" + "\n".join(points) + "\n  END\nEND\n"
                + f"SET\n  ID 2\n  Count 1\n  DATA\n{rx} {ry} {rz}\n  END\nEND\n")


def stencil(fields, lam, mu):
    """The update's stencil sum S (with its centre terms) at the inner nodes of the box: fields
    (3, nz, ny, nx), materials (nz, ny, nx) stored at the node of each cell's largest corner."""
    def at(a, b, c, array):
        nz, ny, nx = array.shape
        return array[1 + c:nz - 1 + c, 1 + b:ny - 1 + b, 1 + a:nx - 1 + a]

    u, v, w = fields
    s = np.zeros((3,) + at(0, 0, 0, u).shape)
    own = [at(0, 0, 0, f) for f in fields]
    for sx in (-1, 1):
        for sy in (-1, 1):
            for sz in (-1, 1):
                a, b, c = (sx + 1) // 2, (sy + 1) // 2, (sz + 1) // 2
                l, m = at(a, b, c, lam), at(a, b, c, mu)
                p, q, lp, lm = 2 * (l + 2 * m), 2 * m, l + m, l - m
                s[0] += (p * (at(sx, 0, 0, u) - own[0]) + q * (at(0, sy, 0, u) - own[0]) + q * (at(0, 0, sz, u) - own[0])
                         + sx * sy * (lp * (at(sx, sy, 0, v) - own[1]) + lm * (at(0, sy, 0, v) - at(sx, 0, 0, v)))
                         + sx * sz * (lp * (at(sx, 0, sz, w) - own[2]) + lm * (at(0, 0, sz, w) - at(sx, 0, 0, w))))
                s[1] += (p * (at(0, sy, 0, v) - own[1]) + q * (at(0, 0, sz, v) - own[1]) + q * (at(sx, 0, 0, v) - own[1])
                         + sx * sy * (lp * (at(sx, sy, 0, u) - own[0]) + lm * (at(sx, 0, 0, u) - at(0, sy, 0, u)))
                         + sy * sz * (lp * (at(0, sy, sz, w) - own[2]) + lm * (at(0, 0, sz, w) - at(0, sy, 0, w))))
                s[2] += (p * (at(0, 0, sz, w) - own[2]) + q * (at(0, sy, 0, w) - own[2]) + q * (at(sx, 0, 0, w) - own[2])
                         + sy * sz * (lp * (at(0, sy, sz, v) - own[1]) + lm * (at(0, sy, 0, v) - at(0, 0, sz, v)))
                         + sx * sz * (lp * (at(sx, 0, sz, u) - own[0]) + lm * (at(sx, 0, 0, u) - at(0, 0, sz, u))))
    return s


class Energy:
    """The discrete energy of the scheme between the two latest levels of a loaded solver."""

    def __init__(self, solver, box, dx, dt):
        self.solver, self.box, self.dx, self.dt = solver, box, dx, dt
        nx, ny, nz = box
        materials = solver.get_set(1, "rhmuld")
        self.rho, self.mu, self.lam = (materials[:, k].reshape(nz, ny, nx) for k in range(3))
        rho_sum = sum(self.rho[1 + c:nz - 1 + c, 1 + b:ny - 1 + b, 1 + a:nx - 1 + a]
                      for a in (0, 1) for b in (0, 1) for c in (0, 1))
        self.mass = rho_sum / 8 * dx ** 3

    def __call__(self):
        nx, ny, nz = self.box
        levels = self.solver.get_set(1, "u0v0w0u1v1w1")
        newer = levels[:, 0:3].T.reshape(3, nz, ny, nx)
        older = levels[:, 3:6].T.reshape(3, nz, ny, nx)
        inner = (slice(None), slice(1, -1), slice(1, -1), slice(1, -1))
        velocity = (newer[inner] - older[inner]) / self.dt
        kinetic = 0.5 * np.sum(self.mass * velocity ** 2)
        potential = 0.5 * np.sum(newer[inner] * (-self.dx * stencil(older, self.lam, self.mu) / 8))
        return kinetic + potential


def run(path, plate, kind, exponent=0):
    """Steps the analysis; returns w at the sensor point per step and the energy every EVERY steps.
    The point is read through set 2: with an exponent other than 0 the damping solver's sensors
    record damping sums."""
    with Solver() as solver:
        solver.choose_solver(kind, exponent=exponent)
        solver.load(str(path), double=True)
        energy = Energy(solver, plate.box, 1.0, DT_US * 1e-6)
        w, energies = [], []
        for step in range(1, plate.steps + 1):
            solver.iterate(1)
            w.append(solver.get_set(2, "w0")[0, 0])
            if step % EVERY == 0:
                energies.append(energy())
    return np.asarray(w), np.asarray(energies)


def main():
    parser = gallery.arguments(__doc__, "a 60 x 60 x 2 plate with an 8-cell frame", "docs/validation_absorbing_edges.png")
    parser.add_argument("--exponent", type=int, default=7, help="damping exponent K (coefficients times 10^K)")
    args = parser.parse_args()
    plate = Plate(args.small)
    work = Path(args.work) if args.work else Path(tempfile.mkdtemp(prefix="absorbing_edges_"))
    work.mkdir(parents=True, exist_ok=True)
    path = work / "plate.txt"
    path.write_text(plate.analysis())

    plain_w, plain_e = run(path, plate, "gpu")
    damped_w, damped_e = run(path, plate, "damping", args.exponent)

    t = (np.arange(len(plain_w)) + 1) * DT_US
    te = (np.arange(len(plain_e)) + 1) * EVERY * DT_US
    # The window of the edge reflections: the shortest path over an edge (source -> edge -> sensor,
    # 120 mm for the full plate) at A0's group velocity of ~3.2 mm/µs, and not before the direct
    # burst has passed (its slowest part at ~2.5 mm/µs).
    sx, rx = plate.source[0], plate.sensor[0]
    path = min(sx + rx, 2 * plate.n - sx - rx)
    start = max(path / 3.2, BURST_US + (rx - sx) / 2.5)
    window = t >= start
    plain_peak = float(gallery.envelope(plain_w)[window].max())
    damped_peak = float(gallery.envelope(damped_w)[window].max())
    direct = float(gallery.envelope(plain_w)[~window].max())
    factor = plain_peak / damped_peak
    # The first reflections alone: the 25 µs after the window opens (a 20 µs burst and its spread).
    first = window & (t < start + 25)
    first_factor = float(gallery.envelope(plain_w)[first].max() / gallery.envelope(damped_w)[first].max())
    after = te > BURST_US
    steps_down = np.diff(damped_e[after])
    monotone = bool(np.all(steps_down < 0))
    # Where it does rise: how often, and the largest rise relative to the energy there.
    rises = int(np.sum(steps_down >= 0))
    largest_rise = float(np.max(np.maximum(steps_down, 0) / damped_e[after][1:]))
    # The same over every 100 steps (5 µs).
    coarse = damped_e[after][::100 // EVERY]
    coarse_monotone = bool(np.all(np.diff(coarse) < 0))
    np.savez(work / "traces.npz", t=t, te=te, plain_w=plain_w, damped_w=damped_w, plain_e=plain_e,
             damped_e=damped_e)
    plain_spread = float((plain_e[after].max() - plain_e[after].min()) / plain_e[after].max())
    remaining = float(damped_e[-1] / damped_e[after][0])

    figures = {"exponent": args.exponent, "reflectionWindowStartUs": start, "directPeak": direct,
               "undampedReflectionPeak": plain_peak, "dampedReflectionPeak": damped_peak, "reductionFactor": factor,
               "firstReflectionReductionFactor": first_factor,
               "dampedEnergyMonotone": monotone, "dampedEnergyRises": rises,
               "dampedEnergyLargestRise": largest_rise, "dampedEnergyMonotoneEvery5us": coarse_monotone,
               "dampedEnergyRemaining": remaining,
               "undampedEnergySpread": plain_spread,
               "undampedEnergyMonotone": bool(np.all(np.diff(plain_e[after]) < 0))}
    line = (f"exponent {args.exponent}: edge reflection at the sensor {plain_peak:.3g} without and {damped_peak:.3g} "
            f"with the damping frame (reduction factor {factor:.1f}, {first_factor:.1f} for the first reflections; "
            f"direct wave {direct:.3g}); energy after the burst: damped "
            f"{'falls at every sample' if monotone else f'rises at {rises} of {len(steps_down)} samples (by up to {100 * largest_rise:.2g} %)'}"
            f"{', falls every 5 µs' if coarse_monotone else ''} "
            f"({100 * remaining:.2f} % left at {te[-1]:.0f} µs), undamped stays within {100 * plain_spread:.2g} %")
    gallery.save_results(args.json, "absorbing_edges", figures, line)

    if args.plot:
        import matplotlib.pyplot as plt
        gallery.figure_path(args.plot)
        fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 7))
        top.plot(t, plain_w, lw=0.8, label="frame as ordinary aluminium (standard solver)")
        top.plot(t, damped_w, lw=0.8, label=f"damping frame, exponent {args.exponent} (damping solver)")
        top.axvspan(start, t[-1], color="0.9", zorder=0, label="edge reflections")
        top.set_xlabel("time (µs)")
        top.set_ylabel("w at the sensor (mm)")
        top.set_title(f"Edge reflection reduced {factor:.1f} times")
        top.legend(fontsize=8, loc="upper right")
        bottom.semilogy(te, plain_e / plain_e.max(), label="without damping")
        bottom.semilogy(te, damped_e / plain_e.max(), label="with the damping frame")
        bottom.axvline(BURST_US, color="0.5", ls=":", label="end of the burst")
        bottom.set_xlabel("time (µs)")
        bottom.set_ylabel("discrete energy (relative)")
        bottom.legend(fontsize=8)
        fig.tight_layout()
        fig.savefig(args.plot, dpi=110)
    return 0 if factor > 1 else 1


if __name__ == "__main__":
    sys.exit(main())
