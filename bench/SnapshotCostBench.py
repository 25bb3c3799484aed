#!/usr/bin/env python3
"""The run-time cost of ParaView snapshots: the plate example run by zemra3d without snapshots and
with one every 100 steps, alternately, several times; prints the median wall time of each and
their ratio. Usage: bench/SnapshotCostBench.py [--program build/release/bin/zemra3d] [--repeats 5]
[--steps 1200] [--every 100] [--threads N]"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_once(program, analysis, steps, threads, out, extra):
    summary = os.path.join(out, "summary.json")
    command = [program, "run", analysis, "--steps", str(steps), "--output-dir", out, "--json", summary, "--quiet"]
    if threads:
        command += ["--threads", str(threads)]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command + extra, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(summary) as f:
        result = json.load(f)
    return wall, cpu, result["seconds"], result.get("snapshots", {}).get("seconds", 0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(HERE, "..", "build", "release", "bin", "zemra3d"))
    parser.add_argument("--analysis", default=os.path.join(HERE, "..", "examples", "plate", "plate.txt"))
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--steps", type=int, default=1200)
    parser.add_argument("--every", type=int, default=100)
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()

    times = {"none": [], "snapshots": []}
    loops = {"none": [], "snapshots": []}
    cpus = {"none": [], "snapshots": []}
    writing = []  # seconds spent writing snapshots, within each run with them
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(args.repeats):
            # Alternate, so that a change in the machine's load falls on both alike.
            for kind in ("none", "snapshots") if r % 2 == 0 else ("snapshots", "none"):
                out = os.path.join(scratch, f"{kind}{r}")
                extra = ["--snapshots", str(args.every)] if kind == "snapshots" else []
                wall, cpu, loop, spent = run_once(args.program, args.analysis, args.steps, args.threads, out, extra)
                times[kind].append(wall)
                cpus[kind].append(cpu)
                loops[kind].append(loop)
                if kind == "snapshots":
                    writing.append(spent / loop)
        snapshot_dir = os.path.join(scratch, "snapshots0", "snapshots")
        files = sorted(os.listdir(snapshot_dir))
        size = sum(os.path.getsize(os.path.join(snapshot_dir, f)) for f in files if f.endswith(".vti"))
    for kind in times:
        print(f"{kind:10s} wall median {statistics.median(times[kind]):.3f} s (all: "
              + ", ".join(f"{t:.3f}" for t in times[kind]) + f"); run loop median {statistics.median(loops[kind]):.3f} s; "
              f"processor time (user + system) median {statistics.median(cpus[kind]):.3f} s (all: "
              + ", ".join(f"{t:.3f}" for t in cpus[kind]) + ")")
    print(f"{len(files) - 1} snapshots of {size / (len(files) - 1) / 1e6:.2f} MB each")
    # Within one run the load of the machine falls alike on the steps and on the snapshots.
    print("snapshot writing within the runs with snapshots: median "
          f"{100 * statistics.median(writing):.2f} % of the run loop (all: " + ", ".join(f"{100 * w:.2f}" for w in writing)
          + f"), i.e. a ratio of {1 / (1 - statistics.median(writing)):.3f}")
    print(f"ratio with/without snapshots every {args.every} steps: wall "
          f"{statistics.median(times['snapshots']) / statistics.median(times['none']):.3f}, run loop "
          f"{statistics.median(loops['snapshots']) / statistics.median(loops['none']):.3f}, processor time "
          f"{statistics.median(cpus['snapshots']) / statistics.median(cpus['none']):.3f}")


if __name__ == "__main__":
    main()
