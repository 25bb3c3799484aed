#!/usr/bin/env python3
"""The cost of the look at the whole field for values that are not finite, beside the steps it
watches: the plate example loaded through the Python package, batches of --every steps (the
interval zemra3d run uses), each followed by one look, timed one after the other so that a change
in the machine's load falls on both alike; prints the medians and the look's share of a batch.
Usage: bench/FieldCheckCostBench.py [--analysis FILE] [--solver cpu|gpu|damping] [--threads N]
[--batches 20] [--every 50] [--single]"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import zemra3d  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--analysis", default=os.path.join(HERE, "..", "examples", "plate", "plate.txt"))
    parser.add_argument("--solver", default="cpu", choices=["cpu", "gpu", "damping"])
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--batches", type=int, default=20)
    parser.add_argument("--every", type=int, default=50)
    parser.add_argument("--single", action="store_true")
    args = parser.parse_args()

    with zemra3d.Solver(use_cuda=args.solver != "cpu") as solver:
        if args.solver == "cpu":
            solver.choose_solver("cpu", threads=args.threads or None)
        else:
            solver.choose_solver(args.solver, exponent=2 if args.solver == "damping" else 0)
        solver.load(args.analysis, double=not args.single)
        print(f"{args.analysis}: {solver.info.calculated_nodes} calculated nodes, solver {args.solver}, "
              f"{'single' if args.single else 'double'} precision; load {os.getloadavg()[0]:.1f}")
        steps, looks = [], []
        for _ in range(args.batches):
            start = time.perf_counter()
            solver.iterate(args.every)
            steps.append(time.perf_counter() - start)
            start = time.perf_counter()
            found = solver.check_field()
            looks.append(time.perf_counter() - start)
            assert found.non_finite == 0, found
        shares = [look / batch for look, batch in zip(looks, steps)]
        print(f"batch of {args.every} steps: median {1e3 * statistics.median(steps):.2f} ms; "
              f"one look: median {1e3 * statistics.median(looks):.3f} ms")
        print(f"the look's share of its batch: median {100 * statistics.median(shares):.3f} % "
              f"(largest {100 * max(shares):.3f} %)")


if __name__ == "__main__":
    main()
