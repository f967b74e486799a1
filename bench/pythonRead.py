"""Reading a .sol into numpy with the flexon module, side by side with the C++ reader on the same file.

Usage (from the build directory, which holds python/ and bench/pythonRead):
    PYTHONPATH=python python3 ../bench/pythonRead.py [--nodes 10000] [--frames 300] [--file x.sol] [--runs 5]

Without --file a solution of that many nodes and frames is generated, as the solver writes it (six significant
digits, a 2D lattice a tenth of whose nodes move), and removed afterwards. Each side reads the whole file once a run, from the page cache;
the fastest run counts, by wall-clock and by CPU time. The Python side is `for f in open_solution(path)` taking every frame's positions and
velocities as (N, 3) arrays; the C++ side is bench/pythonRead, SolutionReader handing out every record.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import flexon


def write_solution(path, nodes, frames, step=0.015):
    """A 2D lattice's run as the solver writes it ("%g", six digits): a tenth of the nodes move, the rest stay at
    their lattice places at rest, as in a network pulled at one edge."""
    random = np.random.default_rng(1)
    base = np.stack([np.arange(nodes) % 100, np.arange(nodes) // 100], axis=1).astype(float)
    moving = np.arange(nodes) % 10 == 0
    with open(path, "w") as out:
        out.write("start_time 0\nend_time %g\nstep %g\nnode_count %d\norigin_node_count %d\n" % (
            step * frames, step, nodes, nodes))
        out.write(" " + " ".join(str(i) for i in range(nodes)) + "\n")
        out.write("link_count %d" % (nodes - 1))
        out.write("".join("\n%d %d" % (i, i + 1) for i in range(nodes - 1)))
        for k in range(frames):
            x = base + moving[:, None] * random.normal(0, 0.05, base.shape)
            v = moving[:, None] * random.normal(0, 0.01, base.shape)
            rows = ["\n%d %g %g 0 %g %g 0" % (i, x[i, 0], x[i, 1], v[i, 0], v[i, 1]) for i in range(nodes)]
            out.write("\n\nframe %g" % (step * k))
            out.write("".join(rows))
        out.write("\n")


def python_read(path):
    sol = flexon.open_solution(path)
    count = 0
    for frame in sol:
        count += frame.positions.shape[0] + frame.velocities.shape[0]
    return len(sol)


def cpp_seconds(program, path):
    """One read by the C++ side: its (wall, CPU) seconds."""
    env = dict(os.environ, FLEXON_BENCH_SOL_FILE=str(path))
    done = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=1"],
                          env=env, capture_output=True, text=True, check=True)
    report = json.loads(done.stdout)
    run = [b for b in report["benchmarks"] if b.get("run_type") == "iteration"][0]
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[run["time_unit"]]
    return run["real_time"] * unit, run["cpu_time"] * unit


def python_seconds(path):
    """One read by the module: its (wall, CPU) seconds and the frame count."""
    wall, cpu = time.perf_counter(), time.process_time()
    frames = python_read(path)
    return time.perf_counter() - wall, time.process_time() - cpu, frames


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=10000)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--file")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--program", default=str(pathlib.Path("bench") / "pythonRead"),
                        help="the C++ side (default: bench/pythonRead in the working directory)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = args.file
        if not path:
            path = os.path.join(folder, "bench.sol")
            write_solution(path, args.nodes, args.frames)
        size = os.path.getsize(path)
        python_read(path)  # into the page cache
        # The two sides take turns, so a busy spell of a shared machine falls on both; the fastest run counts.
        cpp, python = [float("inf")] * 2, [float("inf")] * 2
        for _ in range(args.runs):
            cpp = [min(a, b) for a, b in zip(cpp, cpp_seconds(args.program, path))]
            wall, cpu, frames = python_seconds(path)
            python = [min(python[0], wall), min(python[1], cpu)]
        print("file: %.1f MB, %d frames; fastest of %d runs" % (size / 1e6, frames, args.runs))
        for name, index in (("wall", 0), ("CPU", 1)):
            print("%-4s C++ SolutionReader %.3f s (%.0f MB/s), Python open_solution %.3f s (%.0f MB/s): %.2fx" % (
                name, cpp[index], size / 1e6 / cpp[index], python[index], size / 1e6 / python[index],
                cpp[index] / python[index]))

if __name__ == "__main__":
    sys.exit(main())
