#!/usr/bin/env python3
"""Absorbing layers: the reflection of A0 and S0 from an ABSORBING layer at the end of a 1 mm
aluminium plate, against a reflection-free reference run, for layer widths of 0.5 to 3 wavelengths.

    python3 validation/absorbing_layer.py [--small] [--plot FILE] [--json FILE] [--work DIR]
                                          [--frequencies KHZ ...] [--widths WAVELENGTHS ...]

The plate is a plane-strain slice 10 cells through its 1 mm thickness (0.1 mm cells, time step
0.011 us), built as in lamb_waves.py: a strip one cell wide between cells of a void material, v
held at 0 on every node, driven at one end by a force pair on the top and bottom corners (u in
phase for S0, w in phase for A0) with a 5-cycle Hann burst. Half the sum of the two faces' u (S0)
or w (A0) at a receiver keeps the mode. The layer covers the strip's far end (Faces = x+, Width
in cells, the section's defaults otherwise, Frequency the burst's); the near end has a layer of
its own, the same in every run, so that no echo of the near end comes back within the window.

Each case runs twice: with the layer, and with the strip so long that its far end's echo arrives
after the window (the reference). Their difference at the receiver is the wave the layer sent
back; the reflection coefficient is the ratio of its spectral amplitude to the reference's, as
the root of the energy in the burst's band (f +- f/5), a band where the burst holds most of its
energy. The script's own method is checked on a known case (the test suite): a synthetic record
with an echo of known amplitude gives that amplitude back.
"""
import shutil
import tempfile
from pathlib import Path

import numpy as np

import gallery
import lamb_waves

RHO, CL, CT = lamb_waves.RHO, lamb_waves.CL, lamb_waves.CT
CYCLES = lamb_waves.CYCLES
VOID = lamb_waves.VOID
# Strength, Stiffness, Profile other than the section's defaults (--strength and so on).
SETTING = {}


def band(freqs, f):
    """The band the reflection is measured in: within a fifth of the centre frequency."""
    return np.abs(freqs - f) < f / CYCLES


def reflection(reflected, incident, f, dt):
    """Amplitude ratio of two records in the burst's band: the root of their spectral energies."""
    n = 1 << int(np.ceil(np.log2(4 * len(incident))))
    freqs = np.fft.rfftfreq(n, dt)
    inside = band(freqs, f)
    a, b = np.fft.rfft(reflected, n), np.fft.rfft(incident, n)
    return float(np.sqrt(np.sum(np.abs(a[inside]) ** 2) / np.sum(np.abs(b[inside]) ** 2)))


def strip(cells, cell, step, length, f, symmetric, source, receiver, layers, steps):
    """The analysis text of a strip `length` cells long; layers: the ABSORBING faces and width."""
    text = gallery.header(cell, step, [gallery.material_line(1, "aluminium", RHO, CL, CT),
                                       gallery.material_line(2, "void", *VOID)])
    text += gallery.cubes([((length, 1, cells), (0, 1, 0), 1), ((length, 1, cells), (0, 0, 0), 2),
                           ((length, 1, cells), (0, 2, 0), 2)])
    text += gallery.table(1, lamb_waves.burst(np.arange(int(np.ceil(CYCLES / f / step))) * step, f))
    text += gallery.table(2, np.zeros(steps))
    direction = "u" if symmetric else "w"
    top, bottom = cells - 1, -1
    for y in (0, 1):
        for z in (top, bottom):
            text += gallery.force((source, y, z), 1, direction)
    clamp = "ACTUATOR Shape point Position {} {} {} Input wave Table 2 Method absolute Direction v Amplitude 0 END\n"
    text += "".join(clamp.format(x, y, z) for z in range(-1, cells) for y in (0, 1) for x in range(-1, length))
    text += gallery.sensor(1, (receiver, 1, top), "u w") + gallery.sensor(2, (receiver, 1, bottom), "u w")
    faces, width, frequency = layers
    if faces:
        text += f"ABSORBING\n  Faces = {faces}\n  Width = {width}\n  Frequency = {frequency:g}\n"
        for name, value in SETTING.items():
            text += f"  {name} = {value!r}\n"
        text += "END\n"
    return text


def measure(mode, f, widths, cells, work, threads, gap_wavelengths=0.25):
    """Reflection for each width (wavelengths of the mode) at centre frequency f (MHz)."""
    symmetric = mode == "S0"
    cell = lamb_waves.THICKNESS / cells
    step = 0.011 if cells == 10 else float(f"{0.85 * gallery.stable_step(cell, CL, CT):.3g}")
    cp, cg = lamb_waves.phase_velocity(f, symmetric), lamb_waves.group_velocity(f, symmetric)
    wavelength = cp / f / cell                      # cells
    gap = int(round(gap_wavelengths * wavelength))  # receiver to the layer
    widest = int(round(max(widths) * wavelength))
    # Long enough for the echo of the deepest layer, run 20 % slow, and the burst's length.
    t_end = (0.5 * wavelength + 2 * (gap + widest)) * cell / (0.8 * cg) + 1.6 * CYCLES / f
    steps = int(np.ceil(t_end / step))
    reach = int(np.ceil(0.5 * 1.3 * cg * t_end / cell)) + 10  # cells an echo cannot cross there and back
    # The near end's echo, and the layer's echo once more from it, come back after the window.
    source = reach
    receiver = source + int(round(0.5 * wavelength))
    column = 0 if symmetric else 1

    def run(name, length, width):
        layer = ("x+", width, f * 1000) if width else (None, 0, 0)
        text = strip(cells, cell, step, length, f, symmetric, source, receiver, layer, steps)
        result = gallery.run(text, Path(work) / name, steps, threads=threads)
        a, b = result.sensor(1), result.sensor(2)
        return 0.5 * (a[:, column] + b[:, column]), result.seconds

    incident, seconds = run(f"{mode}_{f * 1000:g}_reference", receiver + reach, 0)
    rows = []
    for w in widths:
        width = max(1, int(round(w * wavelength)))
        record, s = run(f"{mode}_{f * 1000:g}_{w:g}", receiver + gap + width, width)
        rows.append({"mode": mode, "f_khz": f * 1000, "wavelengths": w, "cells": width,
                     "wavelength_cells": wavelength, "reflection": reflection(record - incident, incident, f, step),
                     "seconds": s + seconds})
    return rows


def plot(path, rows):
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(7, 4.5), constrained_layout=True)
    for (mode, f), marker in zip(sorted({(r["mode"], r["f_khz"]) for r in rows}), "osD^v<>p"):
        points = sorted((r for r in rows if r["mode"] == mode and r["f_khz"] == f), key=lambda r: r["wavelengths"])
        ax.semilogy([r["wavelengths"] for r in points], [100 * r["reflection"] for r in points], marker=marker,
                    color="C0" if mode == "S0" else "C3", label=f"{mode}, {f:g} kHz")
    for level in (1.0, 0.3):
        ax.axhline(level, color="grey", lw=0.8, ls=":")
    ax.set_xlabel("layer width (wavelengths of the mode)")
    ax.set_ylabel("reflection (%)")
    ax.set_title("ABSORBING layer at the end of a 1 mm aluminium plate, normal incidence")
    ax.legend(fontsize=7)
    fig.savefig(gallery.figure_path(path), dpi=90)


def main():
    parser = gallery.arguments(__doc__, "one coarse case (seconds)", "absorbing_layer.png")
    parser.add_argument("--threads", type=int, help="solver threads (default: one a core)")
    parser.add_argument("--frequencies", type=float, nargs="+", help="centre frequencies in kHz (default 100 250 500)")
    parser.add_argument("--widths", type=float, nargs="+", help="widths in wavelengths (default 0.5 1 1.5 2 3)")
    parser.add_argument("--modes", nargs="+", choices=["A0", "S0"], help="modes (default both)")
    parser.add_argument("--gap", type=float, default=0.25,
                        help="wavelengths from the receiver to the layer (default 0.25)")
    for name in ("strength", "stiffness", "profile"):
        parser.add_argument(f"--{name}", type=float, help=f"the layer's {name.capitalize()} (default: the section's)")
    args = parser.parse_args()
    for name in ("strength", "stiffness", "profile"):
        if getattr(args, name) is not None:
            SETTING[name.capitalize()] = getattr(args, name)
    if args.small:
        cells, freqs, widths, modes = 4, [0.5], [0.5, 1.5], ["A0"]
    else:
        cells, freqs, widths, modes = 10, [0.1, 0.25, 0.5], [0.5, 1.0, 1.5, 2.0, 3.0], ["A0", "S0"]
    freqs = [f / 1000 for f in args.frequencies] if args.frequencies else freqs
    widths = args.widths or widths
    modes = args.modes or modes
    work = args.work or tempfile.mkdtemp(prefix="zemra_layer_")
    rows = []
    try:
        for mode in modes:
            for f in freqs:
                rows += measure(mode, f, widths, cells, work, args.threads, args.gap)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    plot(args.plot, rows)
    line = "Absorbing layer, {} cells through 1 mm, normal incidence: ".format(cells) + "; ".join(
        f"{r['mode']} {r['f_khz']:g} kHz {r['wavelengths']:g} wavelengths {100 * r['reflection']:.3f} %" for r in rows)
    gallery.save_results(args.json, "absorbing_layer", rows, line)


if __name__ == "__main__":
    main()
