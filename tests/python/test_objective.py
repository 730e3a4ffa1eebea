"""Linear objectives c in solve, solve_batch and polyfeas.dask: boxes whose
optimum is exact, the batch's records with the bits of single solves (with
and without c), and the refusals of c."""
import numpy as np
import pytest

import polyfeas
from conftest import FIELDS, OBJECTIVE_FIELDS, bits

OPTIMAL = {"optimal": True}


def boxes(count, cols, seed):
    """|lambda_j| <= u_j and rows that cut no corner of the box, with an
    objective c of small integers: the optimum -sum |c_j| u_j is exact."""
    rng = np.random.default_rng(seed)
    u = rng.integers(1, 5, (count, cols)).astype(float)
    c = rng.integers(-4, 5, (count, cols)).astype(float)
    rows = rng.uniform(-1.0, 1.0, (count, 42 - 2 * cols, cols))
    A = np.concatenate([np.broadcast_to(np.eye(cols), (count, cols, cols)),
                        np.broadcast_to(-np.eye(cols), (count, cols, cols)), rows], axis=1)
    b = np.concatenate([u, u, np.einsum("kij,kj->ki", np.abs(rows), u) + 1.0
                        + rng.uniform(0.0, 1.0, (count, 42 - 2 * cols))], axis=1)
    return A, b, c, -np.sum(np.abs(c) * u, axis=1)


def same_bits(got, expected, what):
    for field in FIELDS + OBJECTIVE_FIELDS + ("verdict", "stop_reason"):
        g, e = getattr(got, field), getattr(expected, field)
        assert np.array_equal(bits(g), bits(e)) if field not in ("verdict", "stop_reason") \
            else g == e, f"{what} {field}: {g!r} != {e!r}"


class Row:
    """Problem k of a batch, read like a single result."""

    def __init__(self, batch, k):
        self.batch, self.k = batch, k

    def __getattr__(self, field):
        return getattr(self.batch, field)[self.k]


@pytest.mark.parametrize("cols", [8, 5])
def test_optima_bounds_and_verdicts_of_boxes(cols):
    A, b, c, optimum = boxes(30, cols, seed=cols)
    batch = polyfeas.solve_batch(A, b, c=c, **OPTIMAL)
    scale = np.maximum(1.0, np.abs(optimum))
    assert np.all(np.abs(batch.objective - optimum) <= 1e-8 * scale)
    assert np.all(batch.objective_bound <= optimum)
    assert np.all(optimum - batch.objective_bound <= 1e-6 * scale)
    assert set(batch.verdict) == {"optimal"}


def test_batch_records_have_the_bits_of_single_solves_with_and_without_c():
    A, b, c, _ = boxes(24, 8, seed=1)
    for threads in (1, 3):
        with_c = polyfeas.solve_batch(A, b, threads=threads, c=c, **OPTIMAL)
        without = polyfeas.solve_batch(A, b, threads=threads, **OPTIMAL)
        for k in range(len(A)):
            same_bits(Row(with_c, k), polyfeas.solve(A[k], b[k], c[k], **OPTIMAL), f"problem {k}")
            same_bits(Row(without, k), polyfeas.solve(A[k], b[k], **OPTIMAL), f"problem {k}, no c")
    assert np.all(without.objective == 0.0) and np.all(without.objective_bound == 0.0)
    assert np.all(np.isinf(without.objective_bound_radius)) and "optimal" not in set(without.verdict)


def test_dask_chunks_have_the_bits_of_the_batch():
    da = pytest.importorskip("dask.array")
    import polyfeas.dask
    A, b, c, _ = boxes(20, 6, seed=2)
    fields = polyfeas.dask.solve(da.from_array(A, chunks=(7, 42, 6)), da.from_array(b, chunks=(7, 42)),
                                 c=da.from_array(c, chunks=(5, 6)), **OPTIMAL)
    batch = polyfeas.solve_batch(A, b, c=c, **OPTIMAL)
    for field in OBJECTIVE_FIELDS + ("lambda_",):
        assert np.array_equal(bits(fields[field].compute()), bits(getattr(batch, field))), field


A1, B1, C1, _ = boxes(2, 8, seed=3)


@pytest.mark.parametrize("call, message", [
    (lambda: polyfeas.solve(A1[0], B1[0], C1[0][:7]), r"^c must have shape \(8,\) or \(8, 1\), not \(7,\)"),
    (lambda: polyfeas.solve(A1[0], B1[0], np.where(np.arange(8) == 2, np.nan, C1[0])),
     r"^c must hold finite numbers, not NaN or Inf$"),
    (lambda: polyfeas.solve(A1[0], B1[0], np.full(8, -np.inf)), r"^c must hold finite numbers"),
    (lambda: polyfeas.solve_batch(A1, B1, c=C1[0]), r"^c must have shape \(N, 8\), not \(8,\)"),
    (lambda: polyfeas.solve_batch(A1, B1, c=C1[:1]), r"^c must have shape \(N, 8\), not \(1, 8\)"),
    (lambda: polyfeas.solve_batch(A1, B1, c=np.where(C1 == C1[1, 4], np.inf, C1)),
     r"^c must hold finite numbers"),
])
def test_bad_objectives_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()
