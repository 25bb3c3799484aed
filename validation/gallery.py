"""What the validation scripts share: writing analysis files, running `zemra3d`, reading its
sensor files, and a few signal helpers.

Lengths are in mm, times in µs, velocities in mm/µs and densities in g/mm^3 inside the scripts;
analysis files take velocities in mm/s, so `material_line` multiplies by 1e6.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
try:
    from zemra3d import read_sensor
except ImportError:  # a source checkout: the package lives in python/
    sys.path.insert(0, str(ROOT / "python"))
    from zemra3d import read_sensor


def program():
    """The `zemra3d` program: ZEMRA3D_PROGRAM, else this checkout's Release build."""
    path = Path(os.environ.get("ZEMRA3D_PROGRAM") or ROOT / "build" / "release" / "bin" / "zemra3d")
    if not path.is_file():
        sys.exit(f"zemra3d not found at {path}: build it (cmake --build --preset release --target zemra3d) "
                 "or set ZEMRA3D_PROGRAM")
    return path


def material_line(index, name, density, cl, ct):
    """A format-0 material: density g/mm^3, velocities mm/µs."""
    return f'  {index} 0 "{name}" {density!r} {cl * 1e6!r} {ct * 1e6!r}\n'


def header(cell_mm, step_us, materials):
    return (f"ANALYSIS\n  CellSize = {cell_mm!r}\n  TimeStep = {step_us!r}\nEND\n"
            "MATERIALS\n" + "".join(materials) + "END\n")


def cubes_box(nx, ny, nz, material=1):
    """A CUBES section filling cubes 0..nx-1, 0..ny-1, 0..nz-1 (nodes -1..n-1 along each axis)."""
    return cubes([((nx, ny, nz), (0, 0, 0), material)])


def cubes(boxes):
    """A CUBES section of boxes ((nx, ny, nz), (x0, y0, z0), material); cube (x, y, z) has its
    corner of largest coordinates at node (x, y, z)."""
    count = sum(n[0] * n[1] * n[2] for n, _, _ in boxes)
    parts = [f"CUBES\n  Count {count}\n  Format 0\n  DATA\n"]
    for (nx, ny, nz), (x0, y0, z0), material in boxes:
        xs = " ".join(map(str, range(x0, x0 + nx))).split(" ")
        for z in range(z0, z0 + nz):
            for y in range(y0, y0 + ny):
                tail = f" {y} {z} {material}\n"
                parts.append(tail.join(xs) + tail)
    parts.append("  END\nEND\n")
    return "".join(parts)


def table(table_id, samples):
    body = "\n".join(repr(float(s)) for s in samples)
    return f"TABLE\n  ID {table_id}\n  Count {len(samples)}\n  DATA\n{body}\n  END\nEND\n"


def force(position, table_id, direction="w", amplitude=1.0, method="force", factors=None):
    """A point actuator driven by a table. `factors` maps u/v/w to factors."""
    x, y, z = position
    text = (f"ACTUATOR\n  Shape point\n  Position {x} {y} {z}\n  Input wave\n  Table {table_id}\n"
            f"  Method {method}\n  Direction {direction}\n  Amplitude {amplitude!r}\n")
    for letter, value in (factors or {}).items():
        text += f"  Factor{letter.upper()} {value!r}\n"
    return text + "END\n"


def sensor(sensor_id, position, output="u v w"):
    x, y, z = position
    return (f"SENSOR\n  ID {sensor_id}\n  Shape point\n  Position {x} {y} {z}\n  Output {output}\n"
            f'  FileName "s{sensor_id}.txt"\nEND\n')


class Run:
    """What one `zemra3d run` left: its exit code, messages, summary and sensor files."""

    def __init__(self, directory, code, stderr, summary, seconds):
        self.directory, self.code, self.stderr, self.summary, self.seconds = directory, code, stderr, summary, seconds

    def sensor(self, sensor_id):
        """Rows = steps (row k is the field after step k + 1), columns = the sensor's outputs."""
        return read_sensor(self.directory / f"s{sensor_id}.txt").values


def run(analysis, directory, steps, threads=None, allow_unstable=False, check=True):
    """Writes `analysis` to DIRECTORY/analysis.txt and runs it for `steps` steps there."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / "analysis.txt"
    path.write_text(analysis)
    command = [str(program()), "run", str(path), "--steps", str(steps), "--batch", str(min(steps, 1000)),
               "--output-dir", str(directory), "--json", str(directory / "summary.json"), "--quiet"]
    if threads:
        command += ["--threads", str(threads)]
    if allow_unstable:
        command.append("--allow-unstable")
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True)
    seconds = time.monotonic() - started
    summary_path = directory / "summary.json"
    summary = json.loads(summary_path.read_text()) if summary_path.exists() else None
    if check and done.returncode != 0:
        raise RuntimeError(f"zemra3d run failed ({done.returncode}): {done.stderr.strip()}")
    return Run(directory, done.returncode, done.stderr, summary, seconds)


def check_limit(path):
    """The largest stable time step (µs) that `zemra3d check` reports for the analysis file."""
    done = subprocess.run([str(program()), "check", str(path)], capture_output=True, text=True)
    match = re.search(r"largest stable time step ([0-9.eE+-]+) us", done.stdout)
    if done.returncode != 0 or not match:
        raise RuntimeError(f"zemra3d check failed ({done.returncode}): {done.stdout}{done.stderr}")
    return float(match.group(1))


def stable_step(cell, cl, ct):
    """The interior stability limit of the update (µs for mm and mm/µs), restated independently
    from the von Neumann analysis: the largest of 12 (l+2m) a - 8 (l+m) a^2 over a in [0, 1]
    gives m_max, and dt_max = 2 dx sqrt(rho / m_max)."""
    l2m, m = cl * cl, ct * ct  # (lambda + 2 mu) / rho and mu / rho
    lm = l2m - m
    a = min(1.0, 3 * l2m / (4 * lm)) if lm > 0 else 1.0
    return 2 * cell / np.sqrt(12 * l2m * a - 8 * lm * a * a)


def peak_time(values, dt, t0=0.0):
    """Time of the largest value of a sampled curve (first sample at t0), refined by a parabola."""
    k = int(np.argmax(values))
    shift = 0.0
    if 0 < k < len(values) - 1:
        left, centre, right = values[k - 1], values[k], values[k + 1]
        den = left - 2 * centre + right
        if den != 0:
            shift = 0.5 * (left - right) / den
    return t0 + (k + shift) * dt


def envelope(signal):
    from scipy.signal import hilbert
    return np.abs(hilbert(signal))


def save_results(path, name, figures, line):
    """Prints the README line and, with a path, keeps the figures as JSON."""
    print(line)
    if path:
        Path(path).write_text(json.dumps({"name": name, "figures": figures, "line": line}, indent=1) + "\n")


def figure_path(path):
    import matplotlib
    matplotlib.use("Agg")
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    return path


def arguments(doc, small_help, plot):
    """The options every script takes: --small, --plot, --json, --work."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--small", action="store_true", help=small_help + ", for CI")
    parser.add_argument("--plot", default=plot, help="PNG file to write")
    parser.add_argument("--json", help="also write the figures to this JSON file")
    parser.add_argument("--work", help="keep the analysis and sensor files in this directory")
    return parser
