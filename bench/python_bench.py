#!/usr/bin/env python3
"""polyfeas from Python against scipy.optimize.linprog (HiGHS), per problem.

On the benchmarks' comfortable family (the fixed, seeded set that
polyfeas_compare --write-problems writes), one run of:
  - scipy.optimize.linprog(method="highs"), one call per problem;
  - polyfeas.solve in a Python loop;
  - polyfeas.solve_batch on one thread and on every core, the set repeated;
  - polyfeas.dask.solve on a LocalCluster of one single-threaded worker
    process per core, the set repeated, inputs already on the workers;
  - what the binding adds to a call of polyfeas_solve: polyfeas.solve against
    the bare C call on the same problem, repeated.
Times are medians over rounds, in microseconds per problem.

  python_bench.py PROBLEM_FILE [--rounds N] [--no-dask] [--ratios]

--ratios times only linprog and solve_batch and prints each batch's ratio
as a line "N x linprog: ..." (scripts/bench.sh --floor).
"""
import argparse
import os
import statistics
import time

import numpy as np

import polyfeas

COMFORTABLE = 0
# What solve_batch should reach against linprog, on 1 thread and on every core.
RATIO_GOALS = (200, 2000)


def comfortable_problems(path):
    """The comfortable family of a problem file: per problem the family, A (column-major), b."""
    records = np.fromfile(path, dtype="<f8").reshape(-1, 1 + 336 + 42)
    records = records[records[:, 0] == COMFORTABLE]
    A = records[:, 1:337].reshape(-1, 8, 42).transpose(0, 2, 1).copy()
    b = records[:, 337:].copy()
    return A, b


def median_seconds(run, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def per_problem_us(run, count, rounds):
    return median_seconds(run, rounds) / count * 1e6


def linprog_us(A, b, rounds):
    from scipy.optimize import linprog
    zero = np.zeros(8)

    def solve_all():
        for k in range(len(A)):
            outcome = linprog(zero, A_ub=A[k], b_ub=b[k], bounds=(None, None), method="highs")
            assert outcome.status == 0
    return per_problem_us(solve_all, len(A), rounds)


def loop_us(A, b, rounds):
    def solve_all():
        for k in range(len(A)):
            polyfeas.solve(A[k], b[k])
    return per_problem_us(solve_all, len(A), rounds)


def batch_us(A, b, threads, repeats, rounds):
    A_many, b_many = np.tile(A, (repeats, 1, 1)), np.tile(b, (repeats, 1))
    return per_problem_us(lambda: polyfeas.solve_batch(A_many, b_many, threads=threads),
                          len(A_many), rounds)


def dask_us(A, b, workers, repeats, rounds):
    import dask
    import dask.array as da
    import distributed

    import polyfeas.dask
    started = time.perf_counter()
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        start_s = time.perf_counter() - started
        # A chunk per worker: fewer, larger tasks cost the scheduler least.
        chunk = -(-len(A) * repeats // workers)
        A_many = da.from_array(np.tile(A, (repeats, 1, 1)), chunks=(chunk, 42, 8))
        b_many = da.from_array(np.tile(b, (repeats, 1)), chunks=(chunk, 42))
        A_many, b_many = client.persist([A_many, b_many])
        distributed.wait([A_many, b_many])
        fields = polyfeas.dask.solve(A_many, b_many)
        seconds = median_seconds(lambda: dask.compute(fields), rounds)
    return seconds / (len(A) * repeats) * 1e6, start_s, chunk


def binding_cost_us(A, b, repeats):
    """Per problem: polyfeas.solve's time less the C call's, on the same problem."""
    costs, c_times = [], []
    for k in range(len(A)):
        A_k, b_k = A[k], b[k]
        c_seconds = polyfeas._polyfeas._seconds_per_c_solve(A_k, b_k, repeats)
        start = time.perf_counter()
        for _ in range(repeats):
            polyfeas.solve(A_k, b_k)
        python_seconds = (time.perf_counter() - start) / repeats
        costs.append((python_seconds - c_seconds) * 1e6)
        c_times.append(c_seconds * 1e6)
    return statistics.median(costs), statistics.median(c_times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("problems")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--ratios", action="store_true")
    arguments = parser.parse_args()
    rounds = arguments.rounds
    A, b = comfortable_problems(arguments.problems)
    cores = len(os.sched_getaffinity(0))
    print(f"polyfeas {polyfeas.__version__}: {len(A)} comfortable problems, {cores} cores, "
          f"median of {rounds} rounds, µs per problem")

    reference = linprog_us(A, b, max(1, rounds // 2))
    batches = [("polyfeas.solve_batch, 1 thread", batch_us(A, b, 1, 50, rounds)),
               (f"polyfeas.solve_batch, {cores} threads", batch_us(A, b, 0, 1000, rounds))]
    if arguments.ratios:
        for (name, us), goal in zip(batches, RATIO_GOALS):
            ratio = reference / us
            verdict = "met" if ratio >= goal else "not met"
            print(f"{ratio:.0f} x linprog: {name} ({us:.3f} µs per problem, linprog "
                  f"{reference:.1f}; goal >= {goal}x: {verdict})")
        return
    rows = [("scipy.optimize.linprog (HiGHS)", reference),
            ("polyfeas.solve, Python loop", loop_us(A, b, rounds))] + batches
    notes = []
    if not arguments.no_dask:
        repeats = 1200
        us, start_s, chunk = dask_us(A, b, cores, repeats, rounds)
        rows.append((f"polyfeas.dask.solve, LocalCluster {cores} processes", us))
        notes.append(f"LocalCluster start: {start_s:.1f} s; {len(A) * repeats} problems "
                     f"in chunks of {chunk}, already on the workers; the results brought back")
    for name, us in rows:
        ratio = "" if name.startswith("scipy") else f"  {reference / us:8.0f}x linprog"
        print(f"  {name:<48} {us:10.3f}{ratio}")
    cost, c_call = binding_cost_us(A, b, 2000)
    print(f"  binding's own cost per polyfeas.solve call: {cost:.3f} µs "
          f"(the C call polyfeas_solve alone: {c_call:.3f} µs)")
    for note in notes:
        print("  " + note)


# Dask's worker processes import this file anew: only the main process runs.
if __name__ == "__main__":
    main()
