#!/usr/bin/env python3
"""Runs the plate example through the zemra3d Python package and plots what its three sensors
recorded (in-plane u and out-of-plane w displacement at 10, 25 and 40 mm from the source).

    python3 examples/plate/plate_sensors.py [--steps 1200] [--output plate_sensors.png]

Needs the zemra3d package with its plot extra (pip install './python[plot]' in the checkout, or
'zemra3d[plot]' wherever the package comes from); run from a checkout or an unpacked Windows zip it
also finds the package beside the examples.
"""
import argparse
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
try:
    import zemra3d
except ImportError:  # the package's source beside the examples, not installed
    sys.path.insert(0, str(HERE.parents[1] / "python"))
    try:
        import zemra3d
    except ImportError as error:
        sys.exit(f"plate_sensors.py needs the zemra3d package ({error}): pip install 'zemra3d[plot]'")

try:
    import matplotlib
except ImportError:
    sys.exit("plate_sensors.py draws with matplotlib, which is missing: pip install 'zemra3d[plot]'")

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SENSORS = {1: 10, 2: 25, 3: 40}  # id: distance from the source in mm


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=1200, help="time steps to run (0.05 us each)")
    parser.add_argument("--output", default="plate_sensors.png", help="PNG file to write")
    args = parser.parse_args()

    def progress(done, total, average_ms):
        if done % 100 == 0 or done == total:
            print(f"\r{done}/{total} steps, {average_ms:.2f} ms a step", end="", file=sys.stderr, flush=True)

    with zemra3d.Solver() as solver:
        info = solver.load(HERE / "plate.txt")
        solver.run(args.steps, batch=100, progress=progress)
        print(file=sys.stderr)
        traces = {sensor: solver.sensor_data(sensor) for sensor in SENSORS}

    figure, axes = plt.subplots(len(traces), 1, sharex=True, figsize=(8, 7), constrained_layout=True)
    for ax, (sensor, data) in zip(axes, traces.items()):
        zemra3d.plot_traces({f"sensor {sensor}, {SENSORS[sensor]} mm:": data}, time_step_us=info.time_step_us,
                            names=["u", "w"], ax=ax)
        if ax is not axes[-1]:
            ax.set_xlabel("")
    figure.suptitle(f"Plate example: 5-cycle 250 kHz tone burst, {args.steps} steps")
    figure.savefig(args.output, dpi=100)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
