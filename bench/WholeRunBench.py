#!/usr/bin/env python3
"""Whole runs of zemra3d with a real source: an aluminium block of SIDE^3 nodes (default 100^3)
excited by a 5-cycle 250 kHz tone burst at the centre of its top face, STEPS steps (default 1000),
in float and in double, on each thread count pinned with taskset to as many CPUs of --cpus. Ahead
of the wavefront the field holds subnormal numbers, which a benchmark on random fields never sees.
Every program given with --program (say a build of main and a build of a branch) runs every
configuration in turn, alternating, --repeats times. Prints per configuration the median rate
(million node updates a second of the stepping loop, from the run's own step timing), all rates,
and the ratios float / double and program / first program.

Usage: bench/WholeRunBench.py [--program PATH]... [--threads 1,2] [--cpus 2,3,4,5] [--repeats 3]
                              [--steps 1000] [--side 100] [--precision single,double]"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PROGRAM = os.path.join(HERE, "..", "build", "release", "bin", "zemra3d")


def write_block(directory, side):
    """The block analysis: cubes 0..side-2 a side give side nodes a side (nodes -1..side-2)."""
    cells = side - 1
    top = cells - 1
    centre = cells // 2
    cubes = os.path.join(directory, "block_cubes.txt")
    with open(cubes, "w") as f:
        f.write(f"CUBES\nCount\t{cells ** 3}\nFormat\t0\nDATA\n")
        for z in range(cells):
            for y in range(cells):
                f.write("".join(f"{x}\t{y}\t{z}\t1\n" for x in range(cells)))
        f.write("END\nEND\n")
    analysis = os.path.join(directory, "block.txt")
    with open(analysis, "w") as f:
        f.write(f"""ANALYSIS
  CellSize = 1
  TimeStep = 0.05
  RoomTemperature = 20
END
MATERIALS
  1 0 "aluminium" 2.7e-3 6.32e6 3.13e6
END
include "block_cubes.txt"
ACTUATOR
  Shape = point
  Position = {centre} {centre} {top}
  Input = definition
  Method = force
  Direction = w
  Type = continuouswave
  Waveform = sine
  Envelope = hannwindow
  Frequency = 250
  Duration = 20
  Phase = 0
  Amplitude = 1
END
SENSOR
  ID = 1
  Shape = point
  Position = {min(top, centre + 20)} {centre} {top}
  Output = u w
  FileName = "block_sensor.txt"
END
""")
    return analysis


def run_zemra(program, analysis, steps, threads, cpus, single, out):
    """Million node updates a second of the stepping loop, from the run's JSON summary."""
    summary = os.path.join(out, "summary.json")
    command = ["taskset", "-c", ",".join(cpus[:threads]), program, "run", analysis, "--steps", str(steps),
               "--threads", str(threads), "--single" if single else "--double", "--output-dir", out,
               "--json", summary, "--quiet"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(summary) as f:
        result = json.load(f)
    step = result["timing"]["step"]
    seconds = step["count"] * step["averageMs"] / 1000.0
    return result["analysis"]["calculatedNodes"] * step["count"] / seconds / 1e6


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def parse_common(parser):
    parser.add_argument("--threads", default="1,2", help="thread counts, comma-separated")
    parser.add_argument("--cpus", default="2,3,4,5", help="CPUs to pin to; a run of T threads takes the first T")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--steps", type=int, default=1000)
    parser.add_argument("--side", type=int, default=100, help="nodes a side of the block")
    parser.add_argument("--precision", default="single,double")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", help="zemra3d to run (repeatable; default this build's)")
    parse_common(parser)
    args = parser.parse_args()
    programs = args.program or [DEFAULT_PROGRAM]
    threads = [int(t) for t in args.threads.split(",")]
    cpus = args.cpus.split(",")
    precisions = args.precision.split(",")
    if max(threads) > len(cpus):
        parser.error("--cpus names fewer CPUs than the largest thread count")

    print(f"block of {args.side}^3 nodes, {args.steps} steps, threads {threads} on CPUs {cpus}; "
          f"load average at start {load_average()}")
    rates = {}
    with tempfile.TemporaryDirectory() as scratch:
        analysis = write_block(scratch, args.side)
        order = [(p, t, s) for t in threads for s in precisions for p in range(len(programs))]
        for r in range(args.repeats):
            # Alternate the order, so that a change in the machine's load falls on all alike.
            for p, t, s in order if r % 2 == 0 else reversed(order):
                out = os.path.join(scratch, f"run{r}_{p}_{t}_{s}")
                rate = run_zemra(programs[p], analysis, args.steps, t, cpus, s == "single", out)
                rates.setdefault((p, t, s), []).append(rate)
    print(f"load average at end {load_average()}")
    median = {key: statistics.median(values) for key, values in rates.items()}
    for p, program in enumerate(programs):
        print(f"program {p}: {program}")
    print(f"{'program':>7} {'threads':>7} {'precision':>9} {'Mn/s':>8}  all")
    for (p, t, s), values in sorted(rates.items()):
        print(f"{p:>7} {t:>7} {s:>9} {median[(p, t, s)]:8.2f}  " + " ".join(f"{v:.2f}" for v in values))
    if "single" in precisions and "double" in precisions:
        for p in range(len(programs)):
            for t in threads:
                print(f"program {p}, {t} thread(s): float / double {median[(p, t, 'single')] / median[(p, t, 'double')]:.2f}")
    for p in range(1, len(programs)):
        for t in threads:
            for s in precisions:
                print(f"program {p} / program 0, {t} thread(s), {s}: {median[(p, t, s)] / median[(0, t, s)]:.2f}")


if __name__ == "__main__":
    main()
