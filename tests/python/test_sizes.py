"""Problems smaller than 42x8: the bits of the problem padded by hand, results
shaped as the caller's problem and proven on its rows, sizes out of range refused."""
import os
import pickle
import sys
import types

import numpy as np
import pytest

import polyfeas
from conftest import SIZES, SIZE_IDS, assert_batch_is_single_solves, bits, sized_problems

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "certificates"))
from check_claims import false_claims  # noqa: E402

def padded(A, b):
    """The problem padded by hand to 42x8: rows 0 x <= 1, zero columns."""
    A_padded, b_padded = np.zeros((42, 8)), np.ones(42)
    A_padded[:A.shape[0], :A.shape[1]] = A
    b_padded[:len(b)] = b
    return A_padded, b_padded


def max_violation(A, b, x):
    """The largest entry of A x - b, each row summed over the padded problem's
    eight columns in order, in plain double arithmetic."""
    A_padded, _ = padded(A, b)
    x = list(x) + [0.0] * (8 - len(x))
    largest = -np.inf
    for i in range(len(b)):
        row = float(A_padded[i, 0]) * x[0]
        for j in range(1, 8):
            row = row + float(A_padded[i, j]) * x[j]
        largest = max(largest, row - float(b[i]))
    return largest


class Claims:
    """A result as the exact checker reads it: the library's full arrays."""

    def __init__(self, result, verdicts={"unknown": 0, "feasible": 1, "infeasible": 2}):
        self.lambda_ = list(result.lambda_) + [0.0] * (8 - len(result.lambda_))
        self.certificate = list(result.certificate) + [0.0] * (42 - len(result.certificate))
        self.certified_feasible = int(result.certified_feasible)
        self.infeasible_radius = float(result.infeasible_radius)
        self.verdict = verdicts[result.verdict]
        self.converged = int(result.converged)
        self.stop_reason = ["converged", "feasible", "infeasible", "max_iters"].index(
            result.stop_reason)


@pytest.mark.parametrize("stop", [0, 1], ids=["stop off", "stop on"])
@pytest.mark.parametrize("rows,cols", SIZES, ids=SIZE_IDS)
def test_results_have_the_padded_problems_bits_and_speak_of_the_callers_rows(rows, cols, stop):
    As, bs = sized_problems(6, rows, cols, seed=rows * 100 + cols)
    for k, (A, b) in enumerate(zip(As, bs)):
        got = polyfeas.solve(A, b.reshape(rows, 1) if k % 3 == 2 else b, stop_when_infeasible=stop)
        assert got.lambda_.shape == (cols,) and got.certificate.shape == (rows,)
        # The padded problem runs as many iterations, the early stop being the caller's rows'.
        expected = polyfeas.solve(*padded(A, b), max_iters=got.steps if stop else 25)
        assert np.array_equal(bits(got.lambda_), bits(expected.lambda_[:cols])), k
        for field in ("optval", "gap", "steps", "converged"):
            assert bits(getattr(got, field)) == bits(getattr(expected, field)), (k, field)
        assert bits(got.max_violation) == bits(max_violation(A, b, got.lambda_)), k
        A_columns = list(A.ravel(order="F"))
        settings = types.SimpleNamespace(infeasible_radius_goal=1e6, stop_when_infeasible=stop,
                                         stop_when_feasible=0, feasible_margin_goal=0.0)
        wrong = false_claims(A_columns, list(b), Claims(got), settings, rows, cols)
        assert not wrong, (k, wrong)
        assert got.verdict == ("infeasible" if k % 2 else "feasible"), k


@pytest.mark.parametrize("rows,cols", SIZES, ids=SIZE_IDS)
def test_batches_have_the_bits_of_single_solves_and_keep_their_shape(rows, cols):
    A, b = sized_problems(70, rows, cols, seed=7)
    batch = polyfeas.solve_batch(A, b, threads=2)
    assert batch.lambda_.shape == (70, cols) and batch.certificate.shape == (70, rows)
    assert_batch_is_single_solves(batch, A, b)
    assert pickle.loads(pickle.dumps(batch)) == batch
    one = pickle.loads(pickle.dumps(batch[3]))
    assert one == batch[3] and one.lambda_.shape == (cols,) and one.certificate.shape == (rows,)


ONE = np.ones((30, 5))
REFUSED = {
    "no rows": (dict(A=np.ones((0, 5)), b=np.ones(0)), r"^A must have shape \(42, 8\), not \(0, 5\); "
                r"it may have fewer rows or columns, \(m, n\) with 1 <= m <= 42 and 1 <= n <= 8$"),
    "43 rows": (dict(A=np.ones((43, 8)), b=np.ones(43)), r"^A must have shape \(42, 8\), not \(43, 8\);"),
    "no columns": (dict(A=np.ones((30, 0)), b=np.ones(30)), r"^A must have shape \(42, 8\), not \(30, 0\);"),
    "9 columns": (dict(A=np.ones((30, 9)), b=np.ones(30)), r"^A must have shape \(42, 8\), not \(30, 9\);"),
    "b of 42 for 30 rows": (dict(A=ONE, b=np.ones(42)),
                            r"^b must have shape \(30,\) or \(30, 1\), not \(42,\), for A of shape \(30, 5\)$"),
}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_sizes_out_of_range_are_refused(case):
    arguments, message = REFUSED[case]
    with pytest.raises(ValueError, match=message):
        polyfeas.solve(**arguments)


def test_batch_sizes_out_of_range_are_refused():
    with pytest.raises(ValueError, match=r"^A must have shape \(N, 42, 8\), not \(2, 30, 9\); it may "
                                         r"have fewer rows or columns, \(N, m, n\)"):
        polyfeas.solve_batch(np.ones((2, 30, 9)), np.ones((2, 30)))
    with pytest.raises(ValueError, match=r"^b must have shape \(N, 30\) or \(N, 30, 1\), not \(2, 42\), "
                                         r"for A of shape \(2, 30, 5\)$"):
        polyfeas.solve_batch(np.ones((2, 30, 5)), np.ones((2, 42)))
