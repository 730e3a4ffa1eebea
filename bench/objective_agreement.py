#!/usr/bin/env python3
"""Linear objectives of random bounded polytopes, by polyfeas.solve_batch
and by scipy.optimize.linprog (HiGHS).

  PYTHONPATH=build/python bench/objective_agreement.py [COUNT]

On COUNT problems (default 1000) of 42 rows and 8 columns: the box
|lambda_j| <= u_j (u ~ U(0.5, 3)) and 26 rows N(0, 1) with b = A*x0 +
U(0.05, 1), x0 inside the box, and c ~ N(0, 1), with the preset optimal. It
prints the share of problems whose objective agrees with linprog's to 1e-8
relative (to max(1, |value|)), the share whose proven bound lies at or below
linprog's optimum, the share whose proven gap is within 1e-6 relative, the
share proven optimal (lambda proven feasible as well), the iterations run,
and the verdicts of the problems not proven optimal.
"""
import sys

import numpy as np
from scipy.optimize import linprog

import polyfeas


def bounded_problems(count, seed=34):
    rng = np.random.default_rng(seed)
    A, b = np.zeros((count, 42, 8)), np.zeros((count, 42))
    c = rng.standard_normal((count, 8))
    for k in range(count):
        u = rng.uniform(0.5, 3.0, 8)
        A[k, :8], A[k, 8:16] = np.eye(8), -np.eye(8)
        b[k, :8] = b[k, 8:16] = u
        x0 = rng.uniform(-0.3, 0.3, 8) * u
        rows = rng.standard_normal((26, 8))
        A[k, 16:], b[k, 16:] = rows, rows @ x0 + rng.uniform(0.05, 1.0, 26)
    return A, b, c


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    A, b, c = bounded_problems(count)
    batch = polyfeas.solve_batch(A, b, c=c, optimal=True)
    reference = np.array([linprog(c[k], A_ub=A[k], b_ub=b[k], bounds=[(None, None)] * 8,
                                  method="highs").fun for k in range(count)])
    scale = np.maximum(1.0, np.abs(reference))
    agreement = np.abs(batch.objective - reference) / scale
    gap = (batch.objective - batch.objective_bound) / np.maximum(1.0, np.abs(batch.objective))
    print(f"{count} bounded random LPs (8 box pairs and 26 random rows), preset optimal")
    print(f"objective within 1e-8 of linprog's: {np.mean(agreement <= 1e-8):.1%} "
          f"(largest difference {agreement.max():.1e})")
    print(f"proven bound at or below linprog's optimum (+1e-9): "
          f"{np.mean(batch.objective_bound <= reference + 1e-9 * scale):.1%}")
    print(f"proven gap within 1e-6: {np.mean(gap <= 1e-6):.1%}")
    print(f"verdict optimal: {np.mean(batch.verdict == 'optimal'):.1%}")
    steps, counts = np.unique(batch.steps, return_counts=True)
    print("iterations:", ", ".join(f"{s}: {n}" for s, n in zip(steps, counts)))
    rest = batch.verdict != "optimal"
    if rest.any():
        verdicts, counts = np.unique(batch.verdict[rest], return_counts=True)
        print("not optimal:", ", ".join(f"{v} {n}" for v, n in zip(verdicts, counts)),
              f"(largest max_violation {batch.max_violation[rest].max():.1e})")


if __name__ == "__main__":
    main()
