"""What the Python tests share: random problems, and comparison by bits."""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from sized_problems import SIZES, sized_problems  # noqa: E402,F401

FIELDS = ("lambda_", "optval", "gap", "steps", "converged", "max_violation",
          "certified_feasible", "certificate", "infeasible_radius")
# The fields given by name, after those above.
NAMED_FIELDS = ("verdict", "stop_reason")
# Those of a linear objective, after those above.
OBJECTIVE_FIELDS = ("objective", "objective_bound", "objective_bound_radius")


def random_problems(count, seed):
    """Comfortable, tight (half the margins ~1e-9) and infeasible problems, in turn."""
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((count, 42, 8))
    margins = rng.uniform(0.1, 1.0, (count, 42))
    margins[1::3, :21] *= 1e-8
    b = np.einsum("kij,kj->ki", A, rng.standard_normal((count, 8))) + margins
    # A contradictory pair of rows: a'x <= b0 and -a'x <= -b0 - 1.
    A[2::3, 1] = -A[2::3, 0]
    b[2::3, 1] = -b[2::3, 0] - 1.0
    return A, b


SIZE_IDS = ["%dx%d" % size for size in SIZES]


def bits(values):
    """The bits of float64 values, every NaN alike (which NaN survives is not fixed)."""
    values = np.asarray(values, dtype=np.float64)
    return np.where(np.isnan(values), np.int64(0x7FF8000000000000), values.view(np.int64))


def assert_same_bits(got, expected, what=""):
    for field in FIELDS + OBJECTIVE_FIELDS:
        g, e = np.asarray(getattr(got, field)), np.asarray(getattr(expected, field))
        assert g.shape == e.shape, f"{what} {field}: shape {g.shape} != {e.shape}"
        assert np.array_equal(bits(g), bits(e)), f"{what} {field}: {g!r} != {e!r}"
    for field in NAMED_FIELDS:
        g, e = getattr(got, field), getattr(expected, field)
        assert g == e, f"{what} {field}: {g} != {e}"


def assert_batch_is_single_solves(batch, A, b, settings=None):
    """Every problem of a batch result has the bits of polyfeas.solve on it alone."""
    import polyfeas
    settings = settings or {}
    assert len(batch) == len(A)
    for k in range(len(A)):
        single = polyfeas.solve(A[k], b[k], **settings)
        for field in FIELDS + OBJECTIVE_FIELDS:
            g, e = getattr(batch, field)[k], getattr(single, field)
            assert np.array_equal(bits(g), bits(e)), f"problem {k} {field}: {g!r} != {e!r}"
        for field in NAMED_FIELDS:
            assert getattr(batch, field)[k] == getattr(single, field), f"problem {k} {field}"


@pytest.fixture(scope="session")
def problems():
    return random_problems(3000, seed=0x706F6C79)
