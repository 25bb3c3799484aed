#!/usr/bin/env python3
"""The time the Python model builder takes to write a cube list of about 10 million cubes (a
100 x 100 x 1 mm plate of 0.1 mm cells with a hole), beside the time the reader library takes to
read it (zemra3d check), alternately, several times; prints the medians, the cubes a second and
their ratio. Usage: bench/ModelBuilderBench.py [--program build/release/bin/zemra3d] [--repeats 3]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import numpy as np  # noqa: E402

from zemra3d import ALUMINIUM, Gaussian, Model  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(HERE, "..", "build", "release", "bin", "zemra3d"))
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    print(f"load average at start: {os.getloadavg()[0]:.1f}")
    writes, reads = [], []
    with tempfile.TemporaryDirectory(prefix="zemra_builder_bench_") as folder:
        for _ in range(args.repeats):
            start = time.perf_counter()
            model = Model(0.1, materials={1: ALUMINIUM})
            model.plate(100, 100, 1.0)
            model.hole(centre=(50, 50), radius=10)
            model.actuator((10, 10, 1.0), Gaussian(1.0))
            model.dump(1)
            path = model.write(os.path.join(folder, "big.txt"))
            writes.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run([args.program, "check", str(path)], check=True, stdout=subprocess.DEVNULL)
            reads.append(time.perf_counter() - start)
        cubes = int(np.count_nonzero(model.cubes))
        size = os.path.getsize(os.path.join(folder, "big_cubes.txt"))
    write, read = statistics.median(writes), statistics.median(reads)
    print(f"{cubes} cubes, cube list {size / 1e6:.0f} MB")
    print(f"builder (plate, hole, write): median {write:.2f} s ({cubes / write / 1e6:.1f} M cubes/s), "
          f"range {min(writes):.2f}-{max(writes):.2f} s")
    print(f"zemra3d check (reader, checks): median {read:.2f} s ({cubes / read / 1e6:.1f} M cubes/s)")
    print(f"builder / check: {write / read:.2f}; load average at end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
