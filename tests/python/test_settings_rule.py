"""Settings no caller could mean: refused with ValueError at the call, by solve,
solve_batch and polyfeas.dask.solve alike, in the words of the library; the
values at the edges of their meaning are taken."""
import math

import numpy as np
import pytest

import polyfeas

from conftest import random_problems

A, B = random_problems(3, 23)

REFUSED = {
    "negative eps": ({"eps": -1.0}, "eps must not be negative."),
    "NaN eps": ({"eps": math.nan}, "eps must not be NaN."),
    "negative resid_tol": ({"resid_tol": -1e-6}, "resid_tol must not be negative."),
    "NaN resid_tol": ({"resid_tol": math.nan}, "resid_tol must not be NaN."),
    "negative max_iters": ({"max_iters": -1}, "max_iters must not be negative."),
    "negative refine_steps": ({"refine_steps": -1}, "refine_steps must not be negative."),
    "negative kkt_reg": ({"kkt_reg": -1e-7}, "kkt_reg must not be negative."),
    "NaN kkt_reg": ({"kkt_reg": float("nan")}, "kkt_reg must not be NaN."),
    "NaN infeasible_radius_goal": ({"infeasible_radius_goal": math.nan},
                                   "infeasible_radius_goal must not be NaN."),
}

TAKEN = {
    "zero tolerances, iterations and regularization":
        {"eps": 0.0, "resid_tol": 0.0, "max_iters": 0, "refine_steps": 0, "kkt_reg": 0.0},
    "infinite tolerances": {"eps": math.inf, "resid_tol": math.inf},
    "an infinite goal of the proofs": {"stop_when_infeasible": 1, "infeasible_radius_goal": math.inf},
    "a negative goal": {"infeasible_radius_goal": -1.0},
}


@pytest.mark.parametrize("name", REFUSED)
def test_refused_at_the_call(name):
    settings, message = REFUSED[name]
    pattern = "^" + message.replace(".", r"\.") + "$"
    with pytest.raises(ValueError, match=pattern):
        polyfeas.solve(A[0], B[0], **settings)
    with pytest.raises(ValueError, match=pattern):
        polyfeas.solve_batch(A, B, **settings)
    with pytest.raises(ValueError, match=pattern):
        polyfeas.solve_batch(A[:0], B[:0], **settings)


@pytest.mark.parametrize("name", TAKEN)
def test_taken(name):
    batch = polyfeas.solve_batch(A, B, threads=1, **TAKEN[name])
    assert len(batch) == len(A)


def test_refused_by_dask_when_the_graph_is_built():
    da = pytest.importorskip("dask.array")
    import polyfeas.dask
    with pytest.raises(ValueError, match=r"^max_iters must not be negative\.$"):
        polyfeas.dask.solve(da.from_array(A, chunks=(2, 42, 8)), da.from_array(B, chunks=(2, 42)),
                            max_iters=-1)


def test_wrong_types_stay_type_errors():
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'maxiters'"):
        polyfeas.solve(A[0], B[0], maxiters=3)
    with pytest.raises(TypeError, match=r"^eps must be a real number"):
        polyfeas.solve(A[0], B[0], eps="-1")
