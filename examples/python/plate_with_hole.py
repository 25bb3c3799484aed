#!/usr/bin/env python3
"""A guided-wave study from Python: a 1 mm aluminium plate with a hole, an A0 tone burst, a line of
sensors, and the pictures an engineer looks at.

    python3 examples/python/plate_with_hole.py [--output DIR] [--small] [--threads N]

Builds the plate from arrays (zemra3d.Model), excites A0 with a pair of point forces in phase along
w on the top and bottom faces (the pair keeps the plate's mid-plane symmetry, so S0 stays out),
runs it with the CPU solver, and writes into DIR (default plate_with_hole_out):
  plate.txt, plate_cubes.txt   the analysis the builder wrote
  run.h5                       every sensor's samples, the materials and two snapshots (HDF5)
  bscan.png                    the line of sensors between the source and the hole over time
  wavefield.png                w on the top face after the burst has passed the hole
  dispersion.png               the line's 2-D FFT with the Rayleigh-Lamb A0 and S0 curves
--small runs a coarse version (0.5 mm cells, 2 through the thickness) in seconds, for CI.

The plate's four sides absorb, as the cut edges of a larger plate would (model.absorbing: an
ABSORBING layer 15 mm deep, 2.3 A0 wavelengths at 200 kHz; 10 mm, 1.5 wavelengths, in the small
version): the line sees the burst and the hole's echo, and the map takes the whole record.

The solver library is found through ZEMRA3D_LIBRARY or in build/release/bin of this checkout.
"""
import argparse
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
try:
    import zemra3d
except ImportError:  # run from a source checkout without installing the package
    sys.path.insert(0, str(HERE.parents[1] / "python"))
    import zemra3d

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from zemra3d import ALUMINIUM, LambPlate, Model, ToneBurst  # noqa: E402

# Full and small versions: cell (mm), plate (mm), source, hole centre and radius, sensor line
# (start and end x at the source's y) and its spacing, the absorbing layer's depth, all in mm;
# frequency (kHz).
VERSIONS = {
    False: dict(cell=0.25, length=200.0, width=200.0, source=(40.0, 100.0), hole=(120.0, 100.0), radius=5.0,
                line=(50.0, 110.0), spacing=0.5, frequency=200.0, layer=15.0),
    True: dict(cell=0.5, length=80.0, width=80.0, source=(15.0, 40.0), hole=(60.0, 40.0), radius=4.0,
               line=(20.0, 50.0), spacing=1.0, frequency=200.0, layer=10.0),
}
THICKNESS = 1.0  # mm
CYCLES = 5


def build(v):
    model = Model(v["cell"], materials={1: ALUMINIUM}, safety=0.8)
    model.plate(v["length"], v["width"], THICKNESS)
    model.hole(centre=v["hole"], radius=v["radius"])
    model.absorbing(v["layer"])  # the four sides
    burst = ToneBurst(v["frequency"], cycles=CYCLES)
    for z in (0.0, THICKNESS):  # bottom and top face, in phase: A0 alone
        model.actuator((v["source"][0], v["source"][1], z), burst, direction="w")
    y = v["source"][1]
    line = model.sensor_line((v["line"][0], y, THICKNESS), (v["line"][1], y, THICKNESS), spacing=v["spacing"],
                             output="uw")
    return model, line, burst


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="plate_with_hole_out", help="directory for the files and pictures")
    parser.add_argument("--small", action="store_true", help="a coarse version that runs in seconds")
    parser.add_argument("--threads", type=int, help="solver threads (default: one a core)")
    args = parser.parse_args()
    v = VERSIONS[args.small]
    out = Path(args.output)
    out.mkdir(parents=True, exist_ok=True)

    model, line, burst = build(v)
    plate = LambPlate.of_material(ALUMINIUM, THICKNESS)
    group = plate.group_velocity(v["frequency"], "A0") / 1000  # mm/µs
    # The burst reaches the hole, its echo comes back past the whole line.
    to_hole = v["hole"][0] - v["source"][0]
    window = (to_hole + v["hole"][0] - v["radius"] - v["line"][0]) / group + 1.5 * burst.duration
    snapshot_at = (to_hole + v["radius"] + 4 * v["cell"] * 10) / group + 0.5 * burst.duration
    dt = model.resolved_time_step()
    steps, snapshot_step = int(np.ceil(window / dt)), int(round(snapshot_at / dt))
    analysis = model.write(out / "plate.txt")
    print(f"plate {v['length']:g} x {v['width']:g} x {THICKNESS:g} mm, {model.shape[0]} x {model.shape[1]} x "
          f"{model.shape[2]} cells of {v['cell']:g} mm, {np.count_nonzero(model.cubes)} cubes; hole of radius "
          f"{v['radius']:g} mm; {len(line.ids)} sensors; {steps} steps of {dt:.4g} us "
          f"({window:.1f} us); absorbing edges ({v['layer']:g} mm layer along the four sides)")

    started = time.monotonic()
    with zemra3d.Solver() as solver:
        if args.threads:
            solver.choose_solver("cpu", threads=args.threads)
        solver.load(analysis)
        solver.run(snapshot_step, batch=500)
        passed = solver.snapshot()  # the whole field after the burst has passed the hole
        solver.run(steps - snapshot_step, batch=500)
        last = solver.snapshot(plane="z", coordinate=model.cells(THICKNESS))
        zemra3d.write_hdf5(out / "run.h5", solver, snapshots=[passed, last], analysis=analysis)
        bscan = solver.sensor_line(line, "w")
    seconds = time.monotonic() - started

    figure = zemra3d.plot_bscan(bscan, title=f"A0 at {v['frequency']:g} kHz between the source and the hole")
    figure.savefig(out / "bscan.png", dpi=110)
    figure = plt.figure(figsize=(8, 5), constrained_layout=True)
    zemra3d.plot_wavefield(passed, "W0", ax=figure.add_subplot(), clip=0.99)
    figure.savefig(out / "wavefield.png", dpi=110)
    fmap = zemra3d.dispersion_map(bscan)
    figure = zemra3d.plot_dispersion(fmap, plate, f_max=2.5 * v["frequency"],
                                     title=f"Dispersion map of the line, {THICKNESS:g} mm aluminium")
    figure.savefig(out / "dispersion.png", dpi=110)
    plt.close("all")

    f, k = fmap.ridge(*fmap.band(-6))
    error = k / plate.wavenumber(f, "A0") - 1
    print(f"ran in {seconds:.1f} s; the map's ridge lies {100 * error.min():+.1f} to {100 * error.max():+.1f} % "
          f"off the A0 wavenumber at {f[0]:.0f}-{f[-1]:.0f} kHz ({model.shape[2]} cells through the thickness)")
    print(f"wrote {out / 'run.h5'}, {out / 'bscan.png'}, {out / 'wavefield.png'}, {out / 'dispersion.png'}")


if __name__ == "__main__":
    main()
