#!/usr/bin/env python3
"""A million problems on a Dask cluster, each with the bits of polyfeas.solve.

Starts a LocalCluster on this machine (one single-threaded worker process per
core), makes a million random feasible problems on the workers, solves them
chunk by chunk with polyfeas.dask.solve, and brings back a summary. For a
real cluster, replace the LocalCluster line with the scheduler's address:

    client = Client("tcp://scheduler.example.org:8786")

Every worker needs polyfeas installed (pip install . on each machine, or a
shared environment).

  examples/dask_cluster.py [--problems N] [--chunk N]
"""
import argparse
import os
import time

import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import polyfeas
import polyfeas.dask


def random_matrices(block_id, sizes):
    """The A of one chunk, ~ N(0, 1), seeded by the chunk's place."""
    rng = np.random.default_rng([0, block_id[0]])
    return rng.standard_normal((sizes[block_id[0]], 42, 8))


def feasible_right_hand_sides(A, block_id):
    """b = A x0 + U(0.1, 1): x0 lies inside with room to spare."""
    rng = np.random.default_rng([1, block_id[0]])
    x0 = rng.standard_normal((len(A), 8))
    return np.einsum("kij,kj->ki", A, x0) + rng.uniform(0.1, 1.0, (len(A), 42))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=1_000_000)
    parser.add_argument("--chunk", type=int, default=20_000)
    arguments = parser.parse_args()
    total, chunk = arguments.problems, arguments.chunk

    cores = len(os.sched_getaffinity(0))
    with LocalCluster(n_workers=cores, threads_per_worker=1, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        # Each chunk's problems are made where it is solved: nothing large
        # travels between the client and the workers.
        sizes = tuple(min(chunk, total - first) for first in range(0, total, chunk))
        A = da.map_blocks(random_matrices, sizes=sizes, chunks=(sizes, (42,), (8,)),
                          dtype=np.float64)
        b = A.map_blocks(feasible_right_hand_sides, drop_axis=2, dtype=np.float64)
        fields = polyfeas.dask.solve(A, b)

        start = time.perf_counter()
        converged, steps, worst = dask.compute(fields["converged"].sum(),
                                               da.bincount(fields["steps"]),
                                               fields["max_violation"].max())
        seconds = time.perf_counter() - start
        print(f"polyfeas {polyfeas.__version__}: {total} problems on {len(client.scheduler_info()['workers'])} "
              f"workers, made and solved in {seconds:.1f} s "
              f"({seconds / total * 1e6:.2f} µs per problem)")
        print(f"  converged: {converged}; largest violation: {worst:.3g}")
        print("  iterations: " + ", ".join(f"{k}: {n}" for k, n in enumerate(steps) if n))


# Dask's worker processes import this file anew: only the main process runs.
if __name__ == "__main__":
    main()
