#!/usr/bin/env python3
"""The absorbing example's top face at four times, with its ABSORBING layer and without it.

    python3 examples/absorbing/absorbing_wavefield.py [--output absorbing_wavefield.png]

Runs examples/absorbing/absorbing.txt twice through the Python package (the CPU solver, single
precision): as it is, and with its ABSORBING section left out, so that its cut edges are free
edges. Reads w on every node of the top face (set 1) at 20, 40, 60 and 80 us and draws it.
"""
import argparse
import re
import shutil
import sys
import tempfile
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python"))
import zemra3d  # noqa: E402

SIDE, WIDTH, TIMES_US, STEP_US = 160, 24, (20, 40, 60, 80), 0.05


def wavefields(path):
    """w of the top face's nodes at TIMES_US, as images (NaN where the hole has no node)."""
    fields = []
    with zemra3d.Solver() as solver:
        solver.load(str(path), double=False)
        done = 0
        for t in TIMES_US:
            steps = int(round(t / STEP_US))
            solver.run(steps - done, batch=200)
            done = steps
            values = solver.get_set(1, "cxcyw0")
            image = np.full((SIDE, SIDE), np.nan)
            image[values[:, 1].astype(int), values[:, 0].astype(int)] = values[:, 2]
            fields.append(image)
    return fields


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="absorbing_wavefield.png")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="zemra_absorbing_"))
    try:
        for name in ("absorbing_cubes.txt", "absorbing_top.txt"):
            shutil.copy(HERE / name, work / name)
        text = (HERE / "absorbing.txt").read_text()
        (work / "with.txt").write_text(text)
        (work / "without.txt").write_text(re.sub(r"\nABSORBING\n.*?\nEND\n", "\n", text, flags=re.S))
        runs = {"free cut edges": wavefields(work / "without.txt"),
                "ABSORBING layer, 24 cells": wavefields(work / "with.txt")}
    finally:
        shutil.rmtree(work, ignore_errors=True)

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    scale = 0.25 * max(np.nanmax(np.abs(f)) for fields in runs.values() for f in fields)
    fig, axes = plt.subplots(2, len(TIMES_US), figsize=(3 * len(TIMES_US), 6.4), constrained_layout=True)
    for row, (title, fields) in zip(axes, runs.items()):
        for ax, t, w in zip(row, TIMES_US, fields):
            image = ax.imshow(w, origin="lower", cmap="RdBu_r", vmin=-scale, vmax=scale, extent=(0, SIDE, 0, SIDE))
            ax.add_patch(plt.Circle((100, 80), 8, fill=False, color="k", lw=0.8))
            if "layer" in title:
                ax.add_patch(plt.Rectangle((WIDTH, WIDTH), SIDE - 2 * WIDTH, SIDE - 2 * WIDTH, fill=False, ls="--",
                                           color="k", lw=0.8))
            ax.set_title(f"{title}\n{t} us", fontsize=9)
            ax.set_xticks([])
            ax.set_yticks([])
    fig.colorbar(image, ax=axes, shrink=0.6, label="w on the top face (clipped at a quarter of the peak)")
    fig.savefig(args.output, dpi=80)
    print(args.output)


if __name__ == "__main__":
    main()
