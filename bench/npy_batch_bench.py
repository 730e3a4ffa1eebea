#!/usr/bin/env python3
"""The tool's --batch-npy against the C library's polyfeas_solve_batch on the
same problems and thread counts.

usage: npy_batch_bench.py POLYFEAS_TOOL LIBPOLYFEAS [--problems N] [--rounds R] [--threads T,...]

e.g.   bench/npy_batch_bench.py build/cli/polyfeas build/lib/libpolyfeas.so

N comfortable problems (100,000 by default) are saved as A.npy and b.npy in a
temporary folder. The tool's time is the wall time of the whole command
`polyfeas --batch-npy A.npy b.npy -o RESULTS.npy --threads T` (start, reading
the mapped files, solving, writing the records to a new file); the library's is
the time of the one call polyfeas_solve_batch(N, ..., T) on the same problems,
already in its layout in memory. The best of R rounds of each; threads 1 and
0 (every core) by default. The records the tool wrote are checked, bit for
bit, against the library's results.
"""
import argparse
import ctypes
import os
import subprocess
import tempfile
import time

import numpy as np

ROWS, COLS = 42, 8


class Result(ctypes.Structure):
    _fields_ = [("lambda_", ctypes.c_double * COLS), ("optval", ctypes.c_double),
                ("gap", ctypes.c_double), ("steps", ctypes.c_int32), ("converged", ctypes.c_int32),
                ("max_violation", ctypes.c_double), ("certified_feasible", ctypes.c_int32),
                ("certificate", ctypes.c_double * ROWS), ("infeasible_radius", ctypes.c_double),
                ("verdict", ctypes.c_int32), ("stop_reason", ctypes.c_int32)]


RECORD = [("lambda", "<f8", (8,)), ("optval", "<f8"), ("gap", "<f8"), ("steps", "<i4"),
          ("converged", "<i4"), ("max_violation", "<f8"), ("certified_feasible", "<i4"),
          ("certificate", "<f8", (42,)), ("infeasible_radius", "<f8"), ("verdict", "<i4"),
          ("stop_reason", "<i4")]


def comfortable_problems(count, seed=20261225):
    rng = np.random.default_rng(seed)
    A = rng.normal(size=(count, ROWS, COLS))
    x0 = rng.uniform(-1.0, 1.0, size=(count, COLS))
    b = np.einsum("kij,kj->ki", A, x0) + rng.uniform(0.1, 1.0, size=(count, ROWS))
    return A, b


def best_of(rounds, run, before=lambda: None):
    times = []
    for _ in range(rounds):
        before()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tool")
    parser.add_argument("library")
    parser.add_argument("--problems", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", default="1,0")
    args = parser.parse_args()

    library = ctypes.CDLL(os.path.abspath(args.library))
    library.polyfeas_solve_batch.argtypes = [ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
                                             ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    aligned = np.dtype(RECORD, align=True)
    assert aligned.itemsize == ctypes.sizeof(Result), "the records' fields are the result's"

    A, b = comfortable_problems(args.problems)
    A_library = np.ascontiguousarray(A.transpose(0, 2, 1))  # column-major within each problem
    results = np.zeros(args.problems, dtype=aligned)
    with tempfile.TemporaryDirectory() as folder:
        A_path, b_path, out_path = (os.path.join(folder, n) for n in ("A.npy", "b.npy", "out.npy"))
        np.save(A_path, A)
        np.save(b_path, b)
        print(f"{args.problems} comfortable problems, best of {args.rounds}")
        print(f"{'threads':>8} {'library s':>10} {'µs/problem':>11} {'tool s':>8} {'µs/problem':>11} "
              f"{'tool/library':>13}")
        for threads in (int(t) for t in args.threads.split(",")):
            def solve_in_library():
                code = library.polyfeas_solve_batch(args.problems, A_library.ctypes.data,
                                                     b.ctypes.data, None, results.ctypes.data,
                                                     threads)
                assert code == 0

            def solve_in_tool():
                subprocess.run([args.tool, "--batch-npy", A_path, b_path, "-o", out_path,
                                "--threads", str(threads)], check=True)

            library_time = best_of(args.rounds, solve_in_library)
            # Each run writes a new file, as a pipeline's step does: truncating
            # the last run's would add the freeing of its pages.
            tool_time = best_of(args.rounds, solve_in_tool,
                                lambda: os.path.exists(out_path) and os.unlink(out_path))
            written = np.load(out_path)
            for name in written.dtype.names:
                same = np.ascontiguousarray(written[name]).tobytes() == np.ascontiguousarray(results[name]).tobytes()
                assert same, f"the tool's {name} differs from the library's"
            per = 1e6 / args.problems
            print(f"{threads:>8} {library_time:>10.3f} {library_time * per:>11.2f} {tool_time:>8.3f} "
                  f"{tool_time * per:>11.2f} {tool_time / library_time:>13.2f}")


if __name__ == "__main__":
    main()
