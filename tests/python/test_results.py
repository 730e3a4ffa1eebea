"""Results as Python values: pickled, copied, compared, indexed; records sealed."""
import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import polyfeas
from conftest import FIELDS, assert_same_bits, bits, random_problems

A, B = random_problems(12, seed=0x7265)
SINGLE = polyfeas.solve(A[0], B[0])
BATCH = polyfeas.solve_batch(A, B, threads=2)
# A NaN in b leaves NaN in its problem's results.
B_NAN = B.copy()
B_NAN[1::4, 0] = np.nan
WITH_NAN = polyfeas.solve_batch(A, B_NAN)

COPIES = {
    "pickle": lambda value: pickle.loads(pickle.dumps(value)),
    "pickle, protocol 0": lambda value: pickle.loads(pickle.dumps(value, protocol=0)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


def assert_same_batch(got, expected):
    assert type(got) is polyfeas.BatchResult and len(got) == len(expected)
    for field in FIELDS:
        assert np.array_equal(bits(getattr(got, field)), bits(getattr(expected, field))), field
    assert np.array_equal(got.verdict, expected.verdict)


@pytest.mark.parametrize("how", COPIES)
def test_copies_have_every_bit(how):
    got = COPIES[how](SINGLE)
    assert type(got) is polyfeas.Result
    assert_same_bits(got, SINGLE)
    assert got == SINGLE
    for batch in (BATCH, WITH_NAN):
        assert_same_batch(COPIES[how](batch), batch)
        assert COPIES[how](batch) == batch


def test_a_pickle_of_the_other_byte_order_loads():
    """The records of a pickle made where doubles are big-endian (or little, on such a machine)."""
    swapped = BATCH.records.astype(BATCH.records.dtype.newbyteorder())
    assert_same_batch(polyfeas.BatchResult(swapped), BATCH)


@pytest.mark.parametrize("make, given, message", [
    (polyfeas.BatchResult, "records", r"^not the records of polyfeas results, but str"),
    (polyfeas.BatchResult, np.zeros(3), r"^not the records of polyfeas results, but numpy.ndarray"),
    (polyfeas.BatchResult, BATCH.records.reshape(3, 4), r"^not the records"),
    (polyfeas.BatchResult, BATCH.records[["optval", "gap"]], r"^not the records"),
    (polyfeas.Result, BATCH.records, r"^a polyfeas.Result is made from one record, not 12"),
])
def test_results_are_made_only_from_records(make, given, message):
    with pytest.raises(TypeError, match=message):
        make(given)


def _solve_one(k):
    return polyfeas.solve(A[k], B[k]), polyfeas.solve_batch(A[k:k + 2], B[k:k + 2])


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_results_come_back_from_a_pool(method):
    with multiprocessing.get_context(method).Pool(2) as pool:
        returned = pool.map(_solve_one, [0, 5])
    for k, (single, batch) in zip([0, 5], returned):
        assert_same_bits(single, polyfeas.solve(A[k], B[k]))
        assert_same_batch(batch, polyfeas.solve_batch(A[k:k + 2], B[k:k + 2]))


def test_equality_is_on_values():
    assert SINGLE == polyfeas.solve(A[0], B[0]) and not SINGLE != polyfeas.solve(A[0], B[0])
    assert SINGLE != polyfeas.solve(A[1], B[1])
    assert SINGLE != polyfeas.solve(A[0], B[0], max_iters=3)
    assert SINGLE != "a result" and SINGLE != BATCH
    assert BATCH == polyfeas.solve_batch(A, B, threads=1)
    assert BATCH != BATCH[:-1] and BATCH != polyfeas.solve_batch(A, B, max_iters=3)
    # A NaN field equals a NaN field, as in np.array_equal(..., equal_nan=True).
    assert np.isnan(WITH_NAN.optval).any()
    assert WITH_NAN == polyfeas.solve_batch(A, B_NAN)
    assert WITH_NAN[1] == WITH_NAN[1] and WITH_NAN[1] != BATCH[1]
    # Values, not bytes: NaNs of either sign alike, and 0.0 == -0.0.
    left, right = BATCH.records.copy(), BATCH.records.copy()
    left["gap"][0], right["gap"][0] = np.nan, -np.nan
    left["optval"][0], right["optval"][0] = 0.0, -0.0
    assert polyfeas.BatchResult(left) == polyfeas.BatchResult(right) and polyfeas.BatchResult(left)[0] == polyfeas.BatchResult(right)[0]
    assert polyfeas.BatchResult(left) != BATCH
    with pytest.raises(TypeError):
        hash(SINGLE)


def test_indexing_and_iteration():
    results = list(BATCH)
    assert len(results) == len(A) and all(type(r) is polyfeas.Result for r in results)
    for k in (0, 5, len(A) - 1):
        assert_same_bits(BATCH[k], polyfeas.solve(A[k], B[k]))
        assert BATCH[k] == results[k] == BATCH[k - len(A)] == BATCH[np.int64(k)]
    assert_same_batch(BATCH[3:7], polyfeas.solve_batch(A[3:7], B[3:7]))
    assert_same_batch(BATCH[::-2], polyfeas.solve_batch(A[::-2], B[::-2]))
    assert len(BATCH[5:2]) == 0


@pytest.mark.parametrize("key, error, message", [
    (12, IndexError, r"^index 12 is out of range for 12 problems"),
    (-13, IndexError, r"^index -13 is out of range for 12 problems"),
    (2**70, IndexError, r"out of range"),
    (1.0, TypeError, r"^BatchResult indices must be integers, slices, boolean masks or arrays of "
                     r"integers, not float"),
    ("lambda_", TypeError, r"not str"),
])
def test_indices_refused(key, error, message):
    with pytest.raises(error, match=message):
        BATCH[key]


def test_records_are_sealed():
    batch = polyfeas.solve_batch(A, B)
    for write in (lambda: batch.records.__setitem__("verdict", 7),
                  lambda: batch.lambda_.__setitem__(0, 1.0),
                  lambda: batch.records.setflags(write=True),
                  lambda: batch[1:].records.setflags(write=True)):
        with pytest.raises(ValueError):
            write()
    assert_same_batch(batch, BATCH)


def test_records_are_packed():
    """Every byte of a record belongs to one field, the fields in the order of
    their offsets, in every record however it was made."""
    swapped = BATCH.records.astype(BATCH.records.dtype.newbyteorder())
    for batch in (BATCH, WITH_NAN, pickle.loads(pickle.dumps(BATCH)), polyfeas.BatchResult(swapped)):
        dtype = batch.records.dtype
        end = 0
        for name in dtype.names:
            field, offset = dtype.fields[name][:2]
            assert offset == end, name
            end += field.itemsize
        assert end == dtype.itemsize


# Problems proven feasible and infeasible early (converged 0) and, with the
# defaults, one that runs out of iterations.
REPR_A, REPR_B = random_problems(3, seed=0x72)


@pytest.mark.parametrize("settings, batch_repr, first_repr", [
    ({"prove": True},
     "polyfeas.BatchResult(3 problems; verdict: 2 feasible, 1 infeasible; "
     "stop_reason: 2 feasible, 1 infeasible)",
     "polyfeas.Result(verdict='feasible', stop_reason='feasible', lambda_=array("),
    ({},
     "polyfeas.BatchResult(3 problems; verdict: 1 unknown, 1 feasible, 1 infeasible; "
     "stop_reason: 2 converged, 1 max_iters)",
     "polyfeas.Result(verdict='feasible', stop_reason='converged', lambda_=array("),
], ids=["prove", "defaults"])
def test_repr_leads_with_the_verdict(settings, batch_repr, first_repr):
    batch = polyfeas.solve_batch(REPR_A, REPR_B, **settings)
    assert repr(batch) == batch_repr
    assert repr(batch[0]).startswith(first_repr) and repr(polyfeas.solve(REPR_A[0], REPR_B[0], **settings)) == repr(batch[0])
    assert repr(batch[:0]) == "polyfeas.BatchResult(0 problems)"
