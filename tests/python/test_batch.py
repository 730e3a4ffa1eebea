"""polyfeas.solve_batch: the bits of single solves, on any number of threads."""
import threading
import time

import numpy as np
import pytest

import polyfeas
from conftest import FIELDS, NAMED_FIELDS, OBJECTIVE_FIELDS, assert_batch_is_single_solves, bits

SETTINGS = {"default settings": {}, "few iterations, simple start": {"max_iters": 6, "better_start": 0}}


@pytest.mark.parametrize("threads", [1, 0, 7], ids=["1 thread", "all cores", "7 threads"])
@pytest.mark.parametrize("settings", SETTINGS, ids=list(SETTINGS))
def test_batch_has_the_bits_of_single_solves(problems, threads, settings):
    A, b = problems
    batch = polyfeas.solve_batch(A, b, threads=threads, **SETTINGS[settings])
    assert_batch_is_single_solves(batch, A, b, SETTINGS[settings])


def test_fields_are_views_of_one_record_per_problem(problems):
    A, b = problems
    batch = polyfeas.solve_batch(A[:100], b[:100])
    assert batch.lambda_.shape == (100, 8) and batch.lambda_.dtype == np.float64
    for field in ("optval", "gap", "max_violation"):
        assert getattr(batch, field).shape == (100,) and getattr(batch, field).dtype == np.float64
    for field in ("steps", "converged"):
        assert getattr(batch, field).shape == (100,) and getattr(batch, field).dtype == np.int32
    assert batch.records.shape == (100,)
    assert batch.records.dtype.names == ("lambda",) + FIELDS[1:] + NAMED_FIELDS + OBJECTIVE_FIELDS
    for field in FIELDS:
        assert np.shares_memory(getattr(batch, field), batch.records)
    # The verdicts by name, made from the records' codes.
    assert set(batch.verdict) <= {"feasible", "infeasible", "unknown"}
    assert set(batch.stop_reason) <= {"converged", "feasible", "infeasible", "max_iters"}
    assert repr(batch).startswith("polyfeas.BatchResult(100 problems; verdict: ")


LAYOUTS = {
    "Fortran order": lambda A, b: (np.asfortranarray(A), np.asfortranarray(b)),
    "the library's own layout": lambda A, b: (A.transpose(0, 2, 1).copy().transpose(0, 2, 1), b),
    "every other problem": lambda A, b: (np.repeat(A, 2, axis=0)[::2], np.repeat(b, 2, axis=0)[::2]),
    "b with a trailing axis": lambda A, b: (A, b[:, :, None]),
    "reversed": lambda A, b: (A[::-1, ::-1, ::-1], b[::-1, ::-1]),
    "one problem broadcast": lambda A, b: (np.broadcast_to(A[0], A.shape), np.broadcast_to(b[0], b.shape)),
    "lists": lambda A, b: (A.tolist(), b.tolist()),
    "float32": lambda A, b: (A.astype(np.float32), b.astype(np.float32)),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_any_layout_gives_the_same_bits(problems, layout):
    A, b = (array[:200] for array in problems)
    A_given, b_given = LAYOUTS[layout](A, b)
    A64 = np.asarray(A_given, dtype=np.float64)
    b64 = np.asarray(b_given, dtype=np.float64).reshape(-1, 42)
    expected = polyfeas.solve_batch(np.ascontiguousarray(A64), np.ascontiguousarray(b64))
    got = polyfeas.solve_batch(A_given, b_given)
    for field in FIELDS:
        assert np.array_equal(bits(getattr(got, field)), bits(getattr(expected, field))), field


def test_empty_batch():
    batch = polyfeas.solve_batch(np.empty((0, 42, 8)), np.empty((0, 42)))
    assert len(batch) == 0 and batch.lambda_.shape == (0, 8)


A1, B1 = np.ones((3, 42, 8)), np.ones((3, 42))
REFUSED = {
    "one problem's A": (dict(A=A1[0], b=B1), ValueError, r"^A must have shape \(N, 42, 8\), not \(42, 8\)"),
    "A transposed": (dict(A=A1.transpose(0, 2, 1), b=B1), ValueError, r"not \(3, 8, 42\)"),
    "b too short": (dict(A=A1, b=B1[:, :41]), ValueError, r"^b must have shape \(N, 42\) or \(N, 42, 1\), not \(3, 41\)"),
    "counts differ": (dict(A=A1, b=B1[:2]), ValueError, r"^A holds 3 problems and b 2"),
    "negative threads": (dict(A=A1, b=B1, threads=-1), ValueError, r"^threads must be 0"),
    "threads a float": (dict(A=A1, b=B1, threads=1.5), TypeError, r"^threads must be an integer"),
    "complex": (dict(A=A1 * 1j, b=B1), TypeError, r"^A is complex"),
    "unknown keyword": (dict(A=A1, b=B1, extra_solves=2), TypeError,
                        r"^solve_batch\(\) got an unexpected keyword argument 'extra_solves'"),
}


@pytest.mark.parametrize("name", REFUSED)
def test_refused_inputs(name):
    arguments, error, message = REFUSED[name]
    with pytest.raises(error, match=message):
        polyfeas.solve_batch(**arguments)


def test_two_threads_at_once_get_the_bits_of_one_after_the_other(problems):
    A, b = problems
    halves = [(A[:1500], b[:1500], {}), (A[1500:], b[1500:], {"max_iters": 8})]
    alone = [polyfeas.solve_batch(a, v, threads=2, **s) for a, v, s in halves]
    together = [None, None]
    start = threading.Barrier(2)

    def solve(k):
        a, v, s = halves[k]
        start.wait()
        together[k] = polyfeas.solve_batch(a, v, threads=2, **s)

    threads = [threading.Thread(target=solve, args=(k,)) for k in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for k in range(2):
        for field in FIELDS:
            assert np.array_equal(bits(getattr(together[k], field)), bits(getattr(alone[k], field)))


def test_the_lock_is_released_while_solving(problems):
    """Another Python thread runs while a batch solves."""
    A, b = problems
    A, b = np.tile(A, (4, 1, 1)), np.tile(b, (4, 1))
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.perf_counter())

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.perf_counter()
        polyfeas.solve_batch(A, b, threads=1)
        end = time.perf_counter()
    finally:
        done.set()
        ticker.join()
    # Holding the lock, the call would leave the ticker its edges at most
    # (a switch just before it, or just after it returns), never its middle.
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in ticks)
