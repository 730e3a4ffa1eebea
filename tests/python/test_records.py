"""Records of results: one packed layout, the tool's --batch-npy layout, that
travels through np.save and np.load; records of earlier layouts and pickles
read; records selected as NumPy selects them; bad records refused by name."""
import os
import pickle
import subprocess

import numpy as np
import pytest

import polyfeas
from conftest import assert_batch_is_single_solves, random_problems, sized_problems

A, B = random_problems(9, seed=0x7265636F)
BATCH = polyfeas.solve_batch(A, B, threads=2)
SMALL_A, SMALL_B = sized_problems(6, 5, 3, seed=0x736D)
SMALL = polyfeas.solve_batch(SMALL_A, SMALL_B)
HERE = os.path.dirname(os.path.abspath(__file__))

# The documented layout: packed, the fields in this order, lambda of n
# entries and the certificate of m.
RECORD = [("lambda", "<f8", "n"), ("optval", "<f8"), ("gap", "<f8"), ("steps", "<i4"),
          ("converged", "<i4"), ("max_violation", "<f8"), ("certified_feasible", "<i4"),
          ("certificate", "<f8", "m"), ("infeasible_radius", "<f8"), ("verdict", "<i4"),
          ("stop_reason", "<i4"), ("objective", "<f8"), ("objective_bound", "<f8"),
          ("objective_bound_radius", "<f8")]


def documented_dtype(rows, cols):
    extent = {"m": (rows,), "n": (cols,)}
    return np.dtype([field[:2] + (extent[field[2]],) if len(field) == 3 else field
                     for field in RECORD])


@pytest.mark.parametrize("batch, rows, cols", [(BATCH, 42, 8), (SMALL, 5, 3)], ids=["42x8", "5x3"])
def test_records_have_the_documented_packed_layout(batch, rows, cols, tmp_path):
    assert batch.records.dtype == documented_dtype(rows, cols)
    assert batch.records.dtype.itemsize == 8 * (cols + rows) + 8 * 7 + 4 * 5  # 476 at 42x8
    np.save(tmp_path / "records.npy", batch.records)
    loaded = np.load(tmp_path / "records.npy")
    assert loaded.tobytes() == batch.records.tobytes()
    assert polyfeas.BatchResult(loaded) == batch
    assert polyfeas.Result(loaded[2]) == batch[2] == polyfeas.Result(batch.records[2])


@pytest.mark.skipif("POLYFEAS_TOOL" not in os.environ, reason="the tool was not built")
@pytest.mark.parametrize("A, b", [(A, B), (SMALL_A, SMALL_B)], ids=["42x8", "5x3"])
def test_the_tools_records_are_the_same_bytes(A, b, tmp_path):
    np.save(tmp_path / "A.npy", A)
    np.save(tmp_path / "b.npy", b)
    subprocess.run([os.environ["POLYFEAS_TOOL"], "--batch-npy", tmp_path / "A.npy",
                    tmp_path / "b.npy", "-o", tmp_path / "results.npy"], check=True)
    from_tool = np.load(tmp_path / "results.npy")
    batch = polyfeas.solve_batch(A, b)
    assert from_tool.dtype == batch.records.dtype and from_tool.tobytes() == batch.records.tobytes()
    assert polyfeas.BatchResult(from_tool) == batch


def test_a_pickle_of_the_earlier_layout_loads():
    """Made by the release whose records were 456 bytes, lambda named lambda_,
    max_violation between gap and steps."""
    with open(os.path.join(HERE, "data", "results_before_packed_records.pickle"), "rb") as f:
        before = pickle.load(f)
    A, b = random_problems(6, seed=0x6F6C64)
    assert before["full"] == polyfeas.solve_batch(A, b)
    assert before["small"] == polyfeas.solve_batch(A[:4, :5, :3], b[:4, :5])
    assert before["one"] == polyfeas.solve(A[2], b[2])
    assert before["full"].records.dtype == documented_dtype(42, 8)
    assert_batch_is_single_solves(before["full"], A, b)


def test_records_of_the_earlier_layout_read():
    earlier = np.dtype({"names": ["lambda_", "optval", "gap", "max_violation", "steps", "converged",
                                  "certified_feasible", "certificate", "infeasible_radius",
                                  "verdict", "stop_reason"],
                        "formats": [("<f8", (8,)), "<f8", "<f8", "<f8", "<i4", "<i4", "<i4",
                                    ("<f8", (42,)), "<f8", "<i4", "<i4"],
                        "offsets": [0, 64, 72, 88, 80, 84, 96, 104, 440, 448, 452], "itemsize": 456})
    records = np.zeros(len(BATCH), earlier)
    for name in earlier.names:
        records[name] = BATCH.records[name.rstrip("_")]
    assert polyfeas.BatchResult(records) == BATCH
    assert polyfeas.BatchResult(records.astype(earlier.newbyteorder())) == BATCH


MASK = np.arange(len(A)) % 3 != 1
SELECTIONS = {
    "boolean mask": MASK,
    "list of booleans": MASK.tolist(),
    "list of indices": [1, 2, 3],
    "indices in any order, repeated, negative": np.array([7, 0, 7, -1]),
    "unsigned indices": np.array([4, 2], dtype=np.uint8),
    "no index": [],
}


@pytest.mark.parametrize("selection", SELECTIONS)
def test_masks_and_index_arrays_select_as_numpy_does(selection):
    key = SELECTIONS[selection]
    chosen = np.arange(len(A))[np.asarray(key, dtype=None if len(key) else np.intp)]
    got = BATCH[key]
    assert type(got) is polyfeas.BatchResult and len(got) == len(chosen)
    assert got == polyfeas.solve_batch(A[chosen], B[chosen])
    assert got.records.tobytes() == BATCH.records[chosen].tobytes()
    with pytest.raises(ValueError):
        got.records.setflags(write=True)


@pytest.mark.parametrize("key, error, message", [
    (MASK[:-1], IndexError, r"boolean index did not match"),
    ([0, 9], IndexError, r"index 9 is out of bounds"),
    (np.zeros((2, 2), dtype=int), TypeError, r"not numpy.ndarray"),
    ((0, 1), TypeError, r"^BatchResult indices must be integers, slices, boolean masks or arrays "
                        r"of integers, not tuple"),
    ([0.5], TypeError, r"not list"),
])
def test_selections_refused(key, error, message):
    with pytest.raises(error, match=message):
        BATCH[key]


def with_code(field, code, k=3):
    records = BATCH.records.copy()
    records[field][k] = code
    return records


@pytest.mark.parametrize("make, records, message", [
    (polyfeas.BatchResult, with_code("verdict", 7),
     r"^record 3: verdict 7 is no code of verdict, whose codes are 0 \(unknown\), 1 \(feasible\), "
     r"2 \(infeasible\), 3 \(optimal\)$"),
    (polyfeas.BatchResult, with_code("stop_reason", -1, k=0),
     r"^record 0: stop_reason -1 is no code of stop_reason, whose codes are 0 \(converged\), "
     r"1 \(feasible\), 2 \(infeasible\), 3 \(max_iters\), 4 \(numerical\)$"),
    (lambda records: polyfeas.Result(records[3]), with_code("verdict", 4), r"verdict 4 is no code"),
])
def test_a_code_that_names_nothing_is_refused_by_name(make, records, message):
    with pytest.raises(ValueError, match=message):
        make(records)


def renamed(name, new_name):
    return BATCH.records.astype([(new_name if n == name else n, BATCH.records.dtype.fields[n][0])
                                 for n in BATCH.records.dtype.names])


@pytest.mark.parametrize("records, message", [
    (renamed("stop_reason", "reason"), r"a field 'reason'"),
    (BATCH.records[[n for n in BATCH.records.dtype.names if n != "stop_reason"]],
     r"no field 'stop_reason'"),
    (BATCH.records.astype([(n, "<f4" if n == "gap" else BATCH.records.dtype.fields[n][0])
                           for n in BATCH.records.dtype.names]), r"gap is float32, not float64"),
    (np.zeros(2, documented_dtype(43, 8)), r"certificate holds \(43,\) entries, not 1 to 42"),
])
def test_records_of_another_layout_are_refused(records, message):
    with pytest.raises(TypeError, match="^not the records of polyfeas results: " + message):
        polyfeas.BatchResult(records)
