#!/usr/bin/env python3
"""The nearest point and the deepest point of random polytopes, by
polyfeas_solve_problems (the C library, through ctypes) and by SciPy.

  bench/nearest_deepest_agreement.py LIBRARY ABI_DESCRIPTION [COUNT]

LIBRARY is libpolyfeas, ABI_DESCRIPTION the program that describes its
structures (build/tests/polyfeas_abi_description). On COUNT problems (default
1000) of the comfortable family (A ~ N(0, 1), b = A*x0 + U(0.1, 1)), with the
settings of polyfeas_optimal_settings:
  - the nearest point to x_ref = x0 + 2 N(0, 1), against the least-distance
    problem solved by scipy.optimize.nnls (Lawson and Hanson), its active
    rows then solved as equations;
  - the deepest point of the same rows on 7 columns, against
    scipy.optimize.linprog (HiGHS) on max t, A*x + norms*t <= b, its active
    rows (those of nonzero duals) then solved as equations.
It prints, for each, the share of problems whose objective agrees with
SciPy's to 1e-8 relative (to max(1, |value|)), the share whose proven gap is
within 1e-6 relative, the share proven optimal, and the time per problem of
polyfeas (one thread, one call for the whole batch), of the same problems'
feasibility batch with the same settings, and of SciPy.
"""
import ctypes
import math
import os
import sys
import time

import numpy as np
from scipy.optimize import linprog, nnls

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "certificates"))
import check_claims  # noqa: E402

ROWS, COLS = 42, 8


def problems(count, seed, cols=COLS):
    """The comfortable family on the first `cols` columns (the others 0)."""
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        A = np.zeros((ROWS, COLS))
        A[:, :cols] = rng.standard_normal((ROWS, cols))
        x0 = np.zeros(COLS)
        x0[:cols] = rng.standard_normal(cols)
        b = A @ x0 + rng.uniform(0.1, 1.0, ROWS)
        out.append((A, b, x0 + 2.0 * rng.standard_normal(COLS) * (np.arange(COLS) < cols)))
    return out


def nearest_by_scipy(A, b, x_ref):
    """min |x - x_ref| s.t. A x <= b, as least distance: y = x - x_ref with
    G y >= h, G = -A, h = A x_ref - b; u = nnls([G'; h'], e), y = -r/r_n."""
    G, h = -A, A @ x_ref - b
    E = np.vstack([G.T, h[None, :]])
    f = np.zeros(COLS + 1)
    f[-1] = 1.0
    u, _ = nnls(E, f, maxiter=2000)
    r = E @ u - f
    x = x_ref - r[:COLS] / r[COLS]
    active = u > 1e-12 * max(1.0, u.max())
    if active.any():
        Aa, ba = A[active], b[active]
        w = np.linalg.lstsq(Aa @ Aa.T, Aa @ x_ref - ba, rcond=None)[0]
        polished = x_ref - Aa.T @ w
        if np.all(A @ polished <= b + 1e-12) and np.all(w >= -1e-12):
            x = polished
    return x, 0.5 * float(np.sum((x - x_ref) ** 2))


def deepest_by_scipy(A, b):
    """max t s.t. A x + norms t <= b by HiGHS; the active rows solved as
    equations."""
    norms = np.sqrt(np.sum(A * A, axis=1))
    M = np.hstack([A, norms[:, None]])
    c = np.zeros(A.shape[1] + 1)
    c[-1] = -1.0
    res = linprog(c, A_ub=M, b_ub=b, bounds=(None, None), method="highs")
    if res.status != 0:
        return math.nan
    t = res.x[-1]
    active = res.ineqlin.marginals < -1e-12
    if active.sum() >= A.shape[1] + 1:
        solution = np.linalg.lstsq(M[active], b[active], rcond=None)[0]
        if np.all(M @ solution <= b + 1e-12):
            t = solution[-1]
    return float(t)


def relative(difference, value):
    return abs(difference) / max(1.0, abs(value))


class Batch:
    """The problems as polyfeas_problem records, kept alive."""

    def __init__(self, items, nearest, deepest):
        double_p = ctypes.POINTER(ctypes.c_double)
        self.keep = []
        self.records = (check_claims.Problem * len(items))()
        cols = COLS - 1 if deepest else COLS
        for k, (A, b, x_ref) in enumerate(items):
            A_col = (ctypes.c_double * (ROWS * COLS))(*np.asfortranarray(A).ravel(order="F"))
            b_c = (ctypes.c_double * ROWS)(*b)
            x_c = (ctypes.c_double * COLS)(*x_ref)
            self.keep += [A_col, b_c, x_c]
            self.records[k] = check_claims.Problem(
                ROWS, cols, ctypes.cast(A_col, double_p), ROWS, ctypes.cast(b_c, double_p), None,
                ctypes.cast(x_c, double_p) if nearest else None, None, 1 if deepest else 0)

    def solve(self, library, settings):
        results = (check_claims.Result * len(self.records))()
        start = time.perf_counter()
        code = library.lib.polyfeas_solve_problems(len(self.records), self.records,
                                                   ctypes.byref(settings), results, 1)
        elapsed = time.perf_counter() - start
        assert code == 0, code
        return list(results), elapsed


def main():
    library_path, abi = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    check_claims.Settings, check_claims.Result = check_claims.public_structs(abi)
    library = check_claims.Library(library_path)
    library.lib.polyfeas_solve_problems.argtypes = [
        ctypes.c_size_t, ctypes.POINTER(check_claims.Problem),
        ctypes.POINTER(check_claims.Settings), ctypes.POINTER(check_claims.Result), ctypes.c_int]
    settings = library.optimal_settings()
    items = problems(count, 20270104)
    seven = problems(count, 20270105, COLS - 1)

    print("%d problems of the comfortable family, the preset optimal" % count)
    for kind in ("nearest", "deepest"):
        batch_items = items if kind == "nearest" else seven
        results, ours = Batch(batch_items, kind == "nearest", kind == "deepest").solve(
            library, settings)
        _, feasibility = Batch(batch_items, False, False).solve(library, settings)
        agree = gaps = optimal = 0
        worst = 0.0
        start = time.perf_counter()
        for (A, b, x_ref), result in zip(batch_items, results):
            if kind == "nearest":
                _, reference = nearest_by_scipy(A, b, x_ref)
                gap = result.objective - result.objective_bound
            else:
                reference = deepest_by_scipy(A[:, :COLS - 1], b)
                gap = result.objective_bound - result.objective
            difference = relative(result.objective - reference, reference)
            worst = max(worst, difference) if math.isfinite(difference) else math.inf
            agree += difference <= 1e-8
            gaps += gap <= 1e-6 * max(1.0, abs(result.objective))
            optimal += result.verdict == check_claims.OPTIMAL
        theirs = time.perf_counter() - start
        steps = sorted(r.steps for r in results)
        print("%-8s iterations: median %d, 90th percentile %d, most %d; stopped at max_iters: %d"
              % (kind, steps[len(steps) // 2], steps[9 * len(steps) // 10], steps[-1],
                 sum(r.stop_reason == check_claims.STOP_MAX_ITERS for r in results)))
        print("%-8s agree with SciPy to 1e-8: %5.1f%% (worst %.2e); proven gap <= 1e-6: %5.1f%%; "
              "optimal: %5.1f%%" % (kind, 100.0 * agree / count, worst, 100.0 * gaps / count,
                                    100.0 * optimal / count))
        print("%-8s µs per problem: polyfeas %.2f, its feasibility batch %.2f (%.2fx), SciPy %.1f "
              "(%.0fx polyfeas)" % (kind, 1e6 * ours / count, 1e6 * feasibility / count,
                                    ours / feasibility, 1e6 * theirs / count, theirs / ours))


if __name__ == "__main__":
    main()
