#!/usr/bin/env python3
"""A point force in a large steel block against the exact solution for a point force in an
unbounded elastic medium (Stokes' solution, Aki & Richards eq. 4.23).

    python3 validation/point_force.py [--small] [--plot FILE] [--json FILE] [--work DIR]

A gaussian force pulse along z acts on the centre node of a cube of steel; receivers lie at 45°
between the force and the x axis at two distances, so that each records both the P pulse (in
the radial component) and the S pulse (in the transverse one). The block is made just large
enough that no reflection from its faces reaches a receiver before the comparison window ends.
The full version runs two cell sizes to show how the misfit falls with resolution; --small runs
one coarse block in a few seconds.

Discrete source: the solver adds a table sample s_n to the node's displacement after step n + 1,
which is a force F(n dt) = rho dx^3 s_n / dt^2 on that node; sensor row k is the field at
(k + 1) dt.
"""
import shutil
import tempfile
from pathlib import Path

import numpy as np

import gallery

RHO, CL, CT = 7.85e-3, 5.9, 3.2  # steel: g/mm^3, mm/µs
SIGMA = 0.25                     # µs: width of the gaussian force pulse
T0 = 4 * SIGMA                   # µs: its centre


def force_history(t):
    """The unit force pulse, cut off where its table ends (2 T0) exactly as the run cuts it."""
    t = np.asarray(t, dtype=float)
    return np.where((t >= 0) & (t < 2 * T0), np.exp(-(t - T0) ** 2 / (2 * SIGMA ** 2)), 0.0)


def stokes(t, position, scale):
    """Displacement (N x 3) at `position` (mm from the source) for the force history
    scale * force_history along z: the near-field, far-field P and far-field S terms."""
    r = float(np.linalg.norm(position))
    g = np.asarray(position, dtype=float) / r
    ta, tb = r / CL, r / CT
    # Near field: integral over tau from r/cL to r/cT of tau F(t - tau), by fine midpoint sums.
    n = 4000
    tau = ta + (tb - ta) * (np.arange(n) + 0.5) / n
    near = (force_history(t[:, None] - tau[None, :]) * tau[None, :]).sum(axis=1) * (tb - ta) / n
    fp, fs = force_history(t - ta), force_history(t - tb)
    j = 2  # force along z
    u = np.empty((len(t), 3))
    for i in range(3):
        d = 1.0 if i == j else 0.0
        u[:, i] = ((3 * g[i] * g[j] - d) * near / r ** 3 + g[i] * g[j] * fp / (CL ** 2 * r)
                   - (g[i] * g[j] - d) * fs / (CT ** 2 * r))
    return u * scale / (4 * np.pi * RHO)


def layout(cell, distances):
    """Receiver offsets (cells along x and z), the block's half size (cells) and the end of the
    comparison window (µs) such that a P wave reflected at the nearest face (image source) reaches
    no receiver before it."""
    offsets = [max(1, round(r / np.sqrt(2) / cell)) for r in distances]
    t_end = T0 + max(offsets) * cell * np.sqrt(2) / CT + 4 * SIGMA
    half = 1
    while True:
        first = min(np.hypot(2 * half - d, d) * cell / CL for d in offsets)
        if first > t_end:
            return offsets, half, t_end
        half += 1


def simulate(cell, distances, work, threads):
    step = round(0.75 * gallery.stable_step(cell, CL, CT), 6)
    offsets, half, t_end = layout(cell, distances)
    steps = int(np.ceil(t_end / step))
    samples = force_history(np.arange(int(np.ceil(2 * T0 / step))) * step)
    c = half - 1  # the centre node of 2 * half cubes (nodes -1 .. 2 half - 1)
    text = gallery.header(cell, step, [gallery.material_line(1, "steel", RHO, CL, CT)])
    text += gallery.cubes_box(2 * half, 2 * half, 2 * half)
    text += gallery.table(1, samples)
    text += gallery.force((c, c, c), 1, "w")
    for i, d in enumerate(offsets):
        text += gallery.sensor(i + 1, (c + d, c, c + d), "u v w")
    result = gallery.run(text, Path(work) / f"cell{cell:g}", steps, threads=threads)
    t = (np.arange(steps) + 1) * step
    receivers = []
    for i, d in enumerate(offsets):
        numeric = result.sensor(i + 1)
        position = np.array([d, 0, d]) * cell
        # Unit table sample = a force rho dx^3 / dt^2.
        exact = stokes(t, position, RHO * cell ** 3 / step ** 2)
        receivers.append(compare(t, position, numeric, exact))
    return {"cell": cell, "step": step, "cubes": (2 * half) ** 3, "steps": steps, "seconds": result.seconds,
            "t": t, "receivers": receivers}


def compare(t, position, numeric, exact):
    r = float(np.linalg.norm(position))
    radial = position / r
    transverse = np.array([radial[2], 0.0, -radial[0]])
    misfit = np.sqrt(((numeric - exact) ** 2).sum() / (exact ** 2).sum())
    dt = t[1] - t[0]
    split = T0 + 0.5 * (r / CL + r / CT)  # between the two pulses

    def pick(u, direction, early):
        signal = u @ direction
        window = (t < split) if early else (t >= split)
        signal = np.where(window, np.abs(signal), 0.0)
        return gallery.peak_time(signal, dt, t[0])

    # Shift of the numeric trace against the exact one that fits best (whole samples).
    lags = range(-3, 4)
    best = min(lags, key=lambda k: ((np.roll(numeric, k, axis=0)[3:-3] - exact[3:-3]) ** 2).sum())
    return {"r": r, "misfit": float(misfit), "lag_steps": int(best),
            "p_theory": T0 + r / CL, "s_theory": T0 + r / CT,
            "p_exact": pick(exact, radial, True), "p_numeric": pick(numeric, radial, True),
            "s_exact": pick(exact, transverse, False), "s_numeric": pick(numeric, transverse, False),
            "numeric": numeric, "exact": exact, "radial": radial, "transverse": transverse}


def plot(path, runs):
    import matplotlib.pyplot as plt
    finest = runs[-1]
    receivers = finest["receivers"]
    fig, axes = plt.subplots(len(receivers), 1, figsize=(8, 3.2 * len(receivers)), sharex=True,
                             constrained_layout=True)
    for ax, rc in zip(np.atleast_1d(axes), receivers):
        for direction, name, colour in ((rc["radial"], "radial (P)", "C0"), (rc["transverse"], "transverse (S)", "C3")):
            ax.plot(finest["t"], rc["exact"] @ direction, color=colour, lw=2.5, alpha=0.35, label=f"{name}, exact")
            ax.plot(finest["t"], rc["numeric"] @ direction, color=colour, lw=1, label=f"{name}, zemra3d")
        for key in ("p_theory", "s_theory"):
            ax.axvline(rc[key], color="grey", lw=0.8, ls=":")
        ax.set_title(f"r = {rc['r']:.2f} mm: misfit {100 * rc['misfit']:.1f} %")
        ax.set_ylabel("displacement (mm)")
        ax.legend(fontsize=8, loc="upper right")
    np.atleast_1d(axes)[-1].set_xlabel("time (µs); dotted: T0 + r/cL and T0 + r/cT")
    fig.suptitle(f"Point force in steel, cell {finest['cell']} mm, gaussian pulse sigma {SIGMA} µs")
    fig.savefig(gallery.figure_path(path), dpi=90)


def main():
    parser = gallery.arguments(__doc__, "one coarse run (seconds)", "point_force.png")
    parser.add_argument("--threads", type=int, help="solver threads (default: one a core)")
    args = parser.parse_args()

    cells, distances = ([0.5], (2.5, 5.0)) if args.small else ([0.5, 0.25], (5.0, 10.0))
    work = args.work or tempfile.mkdtemp(prefix="zemra_point_force_")
    try:
        runs = [simulate(cell, distances, work, args.threads) for cell in cells]
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    plot(args.plot, runs)

    figures = []
    for run in runs:
        for rc in run["receivers"]:
            figures.append({key: rc[key] for key in ("r", "misfit", "lag_steps", "p_theory", "p_exact", "p_numeric",
                                                     "s_theory", "s_exact", "s_numeric")}
                           | {"cell": run["cell"], "step": run["step"], "cubes": run["cubes"],
                              "steps": run["steps"], "seconds": run["seconds"]})
    parts = []
    for f in figures:
        parts.append(f"cell {f['cell']:g} mm, r {f['r']:.2f} mm: P {f['p_numeric']:.3f} us "
                     f"(exact {f['p_exact']:.3f}), S {f['s_numeric']:.3f} us (exact {f['s_exact']:.3f}), "
                     f"misfit {100 * f['misfit']:.1f} %")
    gallery.save_results(args.json, "point_force", figures, "point force: " + "; ".join(parts))


if __name__ == "__main__":
    main()
