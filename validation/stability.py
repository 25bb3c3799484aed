#!/usr/bin/env python3
"""The largest stable time step, measured by bisection with short runs, against the one
`zemra3d check` reports (the model's own, from its assembled update) and the interior (von Neumann)
limit of the material.

    python3 validation/stability.py [--small] [--plot FILE] [--json FILE] [--work DIR]

For each material a small block with free faces (the built-in air around it) gets a one-step
force impulse on an inner node along all three axes, which excites every wavenumber the grid
carries. A run counts as unstable when the largest displacement that its sensors record in the
last quarter of the run is more than 100 times the largest in the first quarter (or when the run
stops on values that are not finite); a stable run keeps its energy, so its displacements stay of
the same size. Bisection over the time step, between half and one and a half times the reported
limit, narrows the boundary between stable and unstable runs.

Near the limit an unstable mode grows slowly (by exp(2 sqrt(e) n) after n steps for a step
(1 + e/2) times the limit), so the runs' length sets how closely growth can be seen: 2000 steps
show growth for e down to about 1e-5, far below the bisection's final width.
"""
import shutil
import tempfile
from pathlib import Path

import numpy as np

import gallery

MATERIALS = [  # name, density g/mm^3, cL and cT mm/µs
    ("steel", 7.85e-3, 5.9, 3.2),
    ("aluminium", 2.7e-3, 6.32, 3.13),
    ("lead", 11.34e-3, 2.16, 0.70),
]
CELL = 1.0
GROWTH = 100.0


def analysis(material, step, size, steps):
    name, density, cl, ct = material
    text = gallery.header(CELL, step, [gallery.material_line(1, name, density, cl, ct)])
    text += gallery.cubes_box(size, size, size)
    text += gallery.table(1, [1.0])
    inner = size // 3
    text += gallery.force((inner, inner, inner), 1, "all")
    # The source, the centre, a face, an edge and a corner.
    c, e = size // 2 - 1, size - 1
    for i, position in enumerate([(inner, inner, inner), (c, c, c), (c, c, e), (c, e, e), (e, e, e)]):  # PLACES
        text += gallery.sensor(i + 1, position, "u v w")
    return text


PLACES = ["source", "centre", "face", "edge", "corner"]


def growth(material, step, size, steps, work):
    """Largest |u| of the last quarter over that of the first quarter (inf when the run stopped
    on values that are not finite), and the sensor place with the largest |u| at the end of the
    growth seen (the last finite row)."""
    run = gallery.run(analysis(material, step, size, steps), work, steps, threads=1, allow_unstable=True, check=False)
    if run.code != 0 and "finite" not in run.stderr:
        raise RuntimeError(f"zemra3d run failed ({run.code}): {run.stderr.strip()}")
    data = [np.abs(run.sensor(i + 1)).max(axis=1) for i in range(len(PLACES))]
    finite = np.all(np.isfinite(np.vstack(data)), axis=0)
    last = int(np.flatnonzero(finite)[-1]) if finite.any() else 0
    strongest = PLACES[int(np.argmax([d[last] for d in data]))]
    if run.code != 0:
        return np.inf, strongest
    rows = np.vstack(data).max(axis=0)
    quarter = len(rows) // 4
    early, late = rows[:quarter].max(), rows[-quarter:].max()
    return (late / early if np.isfinite(late) else np.inf), strongest


def measure(material, size, steps, iterations, work):
    name = material[0]
    directory = Path(work) / name
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "probe.txt").write_text(analysis(material, 0.01, size, steps))
    reported = gallery.check_limit(directory / "probe.txt")
    probes, places = [], {}
    lo, hi = 0.5 * reported, 1.5 * reported
    for dt in (lo, hi):
        g, places[dt] = growth(material, dt, size, steps, directory)
        probes.append((dt, g))
    if not (probes[0][1] < GROWTH <= probes[1][1]):
        raise RuntimeError(f"{name}: no stable/unstable bracket at 0.5 and 1.5 times the limit: {probes}")
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        g, places[mid] = growth(material, mid, size, steps, directory)
        probes.append((mid, g))
        if g >= GROWTH:
            hi = mid
        else:
            lo = mid
    return {"material": name, "reported": reported, "formula": gallery.stable_step(CELL, material[2], material[3]),
            "stable": lo, "unstable": hi, "measured": 0.5 * (lo + hi), "ratio": 0.5 * (lo + hi) / reported,
            "grows_most_at": places[hi], "steps": steps, "cubes": size ** 3, "probes": probes}


def plot(path, results):
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(8, 4.5), constrained_layout=True)
    for i, r in enumerate(results):
        probes = sorted(r["probes"])
        x = [dt / r["reported"] for dt, _ in probes]
        y = [min(g, 1e30) for _, g in probes]
        ax.semilogy(x, y, "o-", ms=3, color=f"C{i}",
                    label=f"{r['material']}: measured {r['ratio']:.5f} x the reported {r['reported']:g} us")
    ax.axvline(1.0, color="grey", lw=0.8, ls=":")
    ax.axhline(GROWTH, color="grey", lw=0.8, ls="--")
    ax.set_xlabel("time step / limit reported by zemra3d check")
    ax.set_ylabel("growth: max |u| last / first quarter\n(runs that blew up drawn at 1e30)")
    ax.set_title(f"Stability limit by bisection ({results[0]['steps']} steps, block of {results[0]['cubes']} cubes)")
    ax.legend(fontsize=8)
    fig.savefig(gallery.figure_path(path), dpi=90)


def main():
    parser = gallery.arguments(__doc__, "a few short runs (seconds)", "stability.png")
    args = parser.parse_args()

    size, steps, iterations, materials = (8, 400, 6, MATERIALS[:2]) if args.small else (12, 2000, 16, MATERIALS)
    work = args.work or tempfile.mkdtemp(prefix="zemra_stability_")
    try:
        results = [measure(m, size, steps, iterations, work) for m in materials]
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    plot(args.plot, results)
    line = "stability: " + "; ".join(
        f"{r['material']} measured {r['stable']:.6g}..{r['unstable']:.6g} us vs check {r['reported']:g} us "
        f"({r['ratio']:.5f}, grows most at the {r['grows_most_at']})" for r in results)
    gallery.save_results(args.json, "stability", results, line)


if __name__ == "__main__":
    main()
