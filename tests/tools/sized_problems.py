"""Problems smaller than 42x8, for the tests of every interface that takes them."""
import numpy as np

# The sizes each interface is tested with: one row, one column, both, and
# sizes between.
SIZES = [(1, 1), (1, 8), (42, 1), (10, 8), (30, 5), (42, 3)]


def sized_problems(count, rows, cols, seed):
    """count problems of rows x cols, A (count, rows, cols) and b (count, rows):
    feasible with margins and, every other one, infeasible by a row and its
    negation (by 0 x <= -1 where there is one row)."""
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((count, rows, cols))
    b = np.einsum("kij,kj->ki", A, rng.standard_normal((count, cols)))
    b += rng.uniform(0.1, 1.0, (count, rows))
    if rows == 1:
        A[1::2], b[1::2] = 0.0, -1.0
    else:
        A[1::2, 1] = -A[1::2, 0]
        b[1::2, 1] = -b[1::2, 0] - 0.5
    return A, b
