#!/usr/bin/env python3
"""Group velocities of the A0 and S0 Lamb waves of a 1 mm aluminium plate against the
Rayleigh-Lamb dispersion relation, at several tone-burst frequencies and cells through the thickness.

    python3 validation/lamb_waves.py [--small] [--plot FILE] [--json FILE] [--work DIR]

The model is a plane-strain slice of an infinite plate: a strip one cell wide whose every node has
its v displacement held at 0 by an absolute actuator, so that it behaves like a plate uniform
across its width; its sides face cells of a "void" material rather than air (see VOID). Each run
drives the left end of the strip with a force pair on the top and bottom corners, a 5-cycle Hann
tone burst: u forces in phase excite the symmetric modes (S0), w forces in phase the
antisymmetric ones (A0). The receivers sit on both faces at several distances;
half the sum of the two faces' u (S0) or w (A0) keeps the wanted mode only, since the slice is
mirror-symmetric about its mid-plane. The group velocity is the inverse slope of a straight line
through the times of the envelope peaks (Hilbert transform) against distance. The strip is long
enough that the reflection from its far end reaches no receiver within the run.

Theory: the package's Rayleigh-Lamb solution (zemra3d.lamb) gives the phase velocity, and k(w)
differentiated the group velocity at the centre frequency. As a check of the method itself it also
propagates the same burst through the exact dispersion relation (a Fourier synthesis) and measures
that with the same envelope peaks: the difference between the two is what a finite burst's
bandwidth does to an envelope-peak velocity, independent of the solver.
"""
import shutil
import tempfile
from pathlib import Path

import numpy as np

import gallery
from zemra3d.lamb import LambPlate  # gallery has put the package on the path

RHO, CL, CT = 2.7e-3, 6.32, 3.13  # aluminium: g/mm^3, mm/µs
THICKNESS = 1.0                   # mm
# Beside the strip, in place of air: next to no mass and stiffness. The grid's outermost nodes
# stay at rest, so a cell of air between a body and them is a spring to a fixed wall; beside a
# strip one cell wide every node has such cells, which gives S0 a cut-on frequency near
# sqrt(2 rho_air c_air^2 / rho) / (2 pi dx), 25 kHz at 15 cells a millimetre (1 % slower S0 at
# 200 kHz). The faces of the plate keep the air: there it is a spring on the surface nodes only,
# a cut-on near 6 kHz.
VOID = (1e-12, 1e-6, 0.0)         # g/mm^3, mm/µs
CYCLES = 5


# --- Rayleigh-Lamb (the package's theory, in this script's MHz and mm/µs) ---------------------

PLATE = LambPlate(THICKNESS, CL * 1000, CT * 1000)


def _mode(symmetric):
    return "S0" if symmetric else "A0"


def phase_velocity(f, symmetric):
    """Phase velocity (mm/µs) of S0 or A0 at f (MHz)."""
    return PLATE.phase_velocity(f * 1000, _mode(symmetric)) / 1000


def group_velocity(f, symmetric):
    """dw/dk (mm/µs) at f (MHz)."""
    return PLATE.group_velocity(f * 1000, _mode(symmetric)) / 1000


def wavenumbers(freqs, symmetric):
    """k (rad/mm) at many frequencies (MHz)."""
    return np.asarray(PLATE.wavenumber(np.asarray(freqs) * 1000, _mode(symmetric)))


# --- the burst -----------------------------------------------------------------------------------

def burst(t, f):
    """A CYCLES-cycle sine at f (MHz) in a Hann window, t in µs."""
    duration = CYCLES / f
    inside = (t >= 0) & (t < duration)
    return np.where(inside, np.sin(2 * np.pi * f * t) * 0.5 * (1 - np.cos(2 * np.pi * t / duration)), 0.0)


def main_lobe(freqs, f):
    """The main lobe of the burst's spectrum, between its first zeros f (1 -+ 2 / CYCLES): all but
    the side lobes (-31 dB), where a receiver's spectrum holds little but rounding."""
    return np.abs(freqs - f) < 2 * f / CYCLES


def envelope_velocity(t, traces, distances):
    """Group velocity from a straight line through the envelope-peak times against distance."""
    dt = t[1] - t[0]
    peaks = np.array([gallery.peak_time(gallery.envelope(u), dt, t[0]) for u in traces])
    slope, _ = np.polyfit(distances, peaks, 1)
    return 1.0 / slope, peaks


def shaped(traces, f, dt):
    """The traces with the burst's own spectrum: each receiver's spectrum times the burst's
    magnitude and divided by the first receiver's. A force drives each mode with a frequency response
    of its own (a displacement is about the time integral of the force for S0, a steeper
    function of frequency for A0), which tilts the spectrum and, for a dispersive mode, moves an
    envelope peak noticeably; this undoes the tilt and keeps every phase the plate added."""
    n = 1 << int(np.ceil(np.log2(4 * len(traces[0]))))
    b = np.fft.rfft(burst(np.arange(n) * dt, f))
    band = main_lobe(np.fft.rfftfreq(n, dt), f)
    spectra = [np.fft.rfft(u, n) for u in traces]
    scale = np.where(band, np.abs(b) / np.where(band, np.abs(spectra[0]), 1.0), 0.0)
    return [np.fft.irfft(s * scale, n)[: 2 * len(traces[0])] for s in spectra]


def synthesized_velocity(f, symmetric, distances, dt, t_end):
    """The envelope-peak velocity of the same burst propagated through the exact dispersion relation."""
    n = 1 << int(np.ceil(np.log2(4 * t_end / dt)))
    t = np.arange(n) * dt
    spectrum = np.fft.rfft(burst(t, f))
    freqs = np.fft.rfftfreq(n, dt)
    band = main_lobe(freqs, f)
    k = np.zeros(len(freqs))
    k[band] = wavenumbers(freqs[band], symmetric)
    traces = []
    for x in distances:
        traces.append(np.fft.irfft(np.where(band, spectrum * np.exp(-1j * k * x), 0), n)[: int(t_end / dt)])
    return envelope_velocity(t[: int(t_end / dt)], traces, distances)[0]


# --- the runs -----------------------------------------------------------------------------------

def simulate(cells, f, symmetric, distances, work, threads):
    cell = THICKNESS / cells
    step = float(f"{0.8 * gallery.stable_step(cell, CL, CT):.3g}")
    cg = group_velocity(f, symmetric)
    duration = CYCLES / f
    # The window holds the whole burst at the farthest receiver even when it runs 15 % slow; the
    # strip is long enough that the burst's front, returning from the far end 10 % fast, arrives later.
    t_end = max(distances) / (0.85 * cg) + duration
    length = 0.5 * (1.1 * cg * t_end + max(distances)) + 2 * THICKNESS
    nx = int(np.ceil(length / cell))
    steps = int(np.ceil(t_end / step))
    top, bottom = cells - 1, -1
    text = gallery.header(cell, step, [gallery.material_line(1, "aluminium", RHO, CL, CT),
                                       gallery.material_line(2, "void", *VOID)])
    # The strip is the cube row y = 1 (node layers y = 0 and 1), between rows of void.
    text += gallery.cubes([((nx, 1, cells), (0, 1, 0), 1), ((nx, 1, cells), (0, 0, 0), 2),
                           ((nx, 1, cells), (0, 2, 0), 2)])
    text += gallery.table(1, burst(np.arange(int(np.ceil(duration / step))) * step, f))
    text += gallery.table(2, np.zeros(steps))
    direction = "u" if symmetric else "w"
    for y in (0, 1):
        for z in (top, bottom):
            text += gallery.force((-1, y, z), 1, direction)
    clamp = "ACTUATOR Shape point Position {} {} {} Input wave Table 2 Method absolute Direction v Amplitude 0 END\n"
    text += "".join(clamp.format(x, y, z) for z in range(-1, cells) for y in (0, 1) for x in range(-1, nx))
    nodes = [max(0, round(d / cell)) - 1 for d in distances]
    for i, x in enumerate(nodes):
        text += gallery.sensor(2 * i + 1, (x, 1, top), "u w")
        text += gallery.sensor(2 * i + 2, (x, 1, bottom), "u w")
    name = f"{'S0' if symmetric else 'A0'}_{f * 1000:g}kHz_{cells}cells"
    result = gallery.run(text, Path(work) / name, steps, threads=threads)
    column = 0 if symmetric else 1
    traces, leaks = [], []
    for i in range(len(nodes)):
        a, b = result.sensor(2 * i + 1), result.sensor(2 * i + 2)
        traces.append(0.5 * (a[:, column] + b[:, column]))
        leaks.append(np.abs(0.5 * (a[:, column] - b[:, column])).max() / np.abs(traces[-1]).max())
    t = (np.arange(2 * steps) + 1) * step
    exact_distances = (np.array(nodes) + 1) * cell
    measured, peaks = envelope_velocity(t, shaped(traces, f, step), exact_distances)
    return {"mode": "S0" if symmetric else "A0", "f_khz": f * 1000, "cells": cells, "cell": cell, "step": step,
            "steps": steps, "cubes": 3 * nx * cells, "seconds": result.seconds, "theory": cg, "measured": measured,
            "error": measured / cg - 1, "other_mode": float(max(leaks)),
            "distances": exact_distances.tolist(), "peaks": peaks.tolist(), "t_end": t_end}


def plot(path, results, freqs, resolutions):
    import matplotlib.pyplot as plt
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5), constrained_layout=True)
    grid = np.linspace(0.02, 1.3, 300)
    for symmetric, colour in ((True, "C0"), (False, "C3")):
        name = "S0" if symmetric else "A0"
        left.plot(grid * 1000, 2 * np.pi * np.gradient(grid, wavenumbers(grid, symmetric)), color=colour, lw=1.5,
                  label=f"{name}, Rayleigh-Lamb")
        for marker, cells in zip("osD^v", resolutions):
            points = [r for r in results if r["mode"] == name and r["cells"] == cells]
            left.plot([r["f_khz"] for r in points], [r["measured"] for r in points], marker, color=colour,
                      mfc="none", label=f"{name}, zemra3d, {cells} cells")
        for f, ls in zip(freqs, ("-", "--", ":")):
            points = sorted((r for r in results if r["mode"] == name and r["f_khz"] == f * 1000),
                            key=lambda r: r["cells"])
            right.plot([r["cells"] for r in points], [100 * r["error"] for r in points], ls, marker="o",
                       color=colour, label=f"{name}, {f * 1000:g} kHz")
    left.set_xlabel("frequency (kHz)")
    left.set_ylabel("group velocity (mm/µs)")
    left.set_title(f"{THICKNESS:g} mm aluminium plate, {CYCLES}-cycle bursts")
    left.legend(fontsize=7)
    for bound in (-2, 2):
        right.axhline(bound, color="grey", lw=0.8, ls=":")
    right.axhline(0, color="grey", lw=0.5)
    right.set_xticks(resolutions, [str(c) for c in resolutions])
    right.set_xlabel("cells through the thickness")
    right.set_ylabel("group velocity error (%)")
    right.set_title("error against Rayleigh-Lamb")
    right.legend(fontsize=7)
    fig.savefig(gallery.figure_path(path), dpi=90)


def main():
    parser = gallery.arguments(__doc__, "a few coarse runs (seconds)", "lamb_waves.png")
    parser.add_argument("--threads", type=int, help="solver threads (default: one a core)")
    parser.add_argument("--cells", type=int, nargs="+", help="cells through the thickness (default 5 10 15)")
    parser.add_argument("--frequencies", type=float, nargs="+", help="centre frequencies in kHz (default 200 500 1000)")
    args = parser.parse_args()

    if args.small:
        resolutions, freqs, distances = [4], [0.5], [6.0, 9.0, 12.0]
    else:
        resolutions, freqs, distances = [5, 10, 15], [0.2, 0.5, 1.0], [10.0, 17.5, 25.0, 32.5, 40.0]
    resolutions = args.cells or resolutions
    freqs = [f / 1000 for f in args.frequencies] if args.frequencies else freqs
    work = args.work or tempfile.mkdtemp(prefix="zemra_lamb_")
    results = []
    try:
        for cells in resolutions:
            for f in freqs:
                for symmetric in (True, False):
                    results.append(simulate(cells, f, symmetric, distances, work, args.threads))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    # The same envelope method on the burst propagated through the exact dispersion relation: its
    # difference from the group velocity is the method's own bias, and the measured velocity against
    # it is the scheme's own error.
    for r in results:
        r["synthesized"] = synthesized_velocity(r["f_khz"] / 1000, r["mode"] == "S0", np.array(r["distances"]),
                                                r["step"], r["t_end"])
        r["scheme_error"] = r["measured"] / r["synthesized"] - 1
    plot(args.plot, results, freqs, resolutions)

    finest = [r for r in results if r["cells"] == max(resolutions)]
    parts = [f"{r['mode']} {r['f_khz']:g} kHz {r['measured']:.3f} mm/us vs {r['theory']:.3f} "
             f"({100 * r['error']:+.2f} %; exact burst {100 * (r['synthesized'] / r['theory'] - 1):+.2f} %)"
             for r in finest]
    worst = {cells: max(abs(r["error"]) for r in results if r["cells"] == cells) for cells in resolutions}
    own = {(cells, mode): [100 * r["scheme_error"] for r in results if r["cells"] == cells and r["mode"] == mode]
           for cells in resolutions for mode in ("S0", "A0")}
    line = (f"Lamb waves, {max(resolutions)} cells through 1 mm: " + "; ".join(parts) + ". Largest |error| by cells: "
            + ", ".join(f"{c}: {100 * e:.2f} %" for c, e in worst.items()) + ". The scheme's own error (against the "
            "exact burst) by cells: " + ", ".join(f"{c} {m} {min(v):+.2f}...{max(v):+.2f} %" for (c, m), v in own.items()))
    gallery.save_results(args.json, "lamb_waves", results, line)


if __name__ == "__main__":
    main()
