#!/usr/bin/env python3
"""Where a Dask batch's problems are made: on the client or on the workers.

Times, in µs per problem (median of 3 rounds, every field brought back),
one solve_batch on one thread in this process, then polyfeas.dask.solve on
a LocalCluster of single-threaded workers with the same number of problems
made here and sent (da.from_array), and made on the workers (da.random).

  PYTHONPATH=build/python /usr/bin/python3 bench/dask_placement.py [--problems N]
      [--chunk N] [--workers N]
"""
import argparse
import time

import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import polyfeas
import polyfeas.dask


def median_seconds(run, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return sorted(times)[rounds // 2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=40_000)
    parser.add_argument("--chunk", type=int, default=10_000)
    parser.add_argument("--workers", type=int, default=4)
    arguments = parser.parse_args()
    total, chunk = arguments.problems, arguments.chunk

    rng = np.random.default_rng(0)
    A = rng.standard_normal((total, 42, 8))
    b = A.sum(axis=2) + 1
    per_problem = lambda seconds: f"{seconds / total * 1e6:.2f} µs per problem"
    print("solve_batch, 1 thread:", per_problem(median_seconds(
        lambda: polyfeas.solve_batch(A, b, threads=1))))

    def solved(A, b):
        dask.compute(*polyfeas.dask.solve(A, b).values())

    def made_on_workers():
        A = da.random.standard_normal((total, 42, 8), chunks=(chunk, 42, 8))
        solved(A, A.sum(axis=2) + 1)

    with LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                      dashboard_address=None) as cluster, Client(cluster):
        made_on_workers()  # the workers import polyfeas once, before the timing
        print(f"dask, {arguments.workers} workers, made on the client:", per_problem(median_seconds(
            lambda: solved(da.from_array(A, chunks=(chunk, 42, 8)),
                           da.from_array(b, chunks=(chunk, 42))))))
        print(f"dask, {arguments.workers} workers, made on the workers:",
              per_problem(median_seconds(made_on_workers)))


# Dask's worker processes import this file anew: only the main process runs.
if __name__ == "__main__":
    main()
