"""Batches on a Dask cluster: one solve_batch per chunk, wherever Dask runs it.

    import dask.array as da
    import polyfeas.dask
    fields = polyfeas.dask.solve(A, b)     # A (N, m, n), b (N, m), chunked along N
    fields["lambda_"].compute()            # or dask.compute(fields) for all at once

Each chunk is solved on one thread of the worker that runs its task (the
workers' threads and processes share out the chunks), and its results have
the bits of polyfeas.solve on each problem alone.

Ctrl-C stops a computation on Dask's local schedulers, chunks being solved
included: a local computation that fails or is interrupted stops the chunks
left solving in this process, and its chunks still queued. On a distributed cluster it cancels the
client's computation; a chunk already running on a worker finishes there.
"""
import re
import uuid

import dask.array as da
import dask.callbacks
import numpy as np

import polyfeas
from polyfeas import _polyfeas

__all__ = ["solve"]

# The stops of the chunks being solved on this process's threads, each with
# the call of solve its chunk belongs to.
_solving = {}
# The calls whose local computation failed: their chunks that start after it
# (queued on the pool's threads before the failure) stop at once.
_cancelled = set()
# Every key of a call's graph is "polyfeas-<what>-<call>", <call> 32 hex digits.
_CALL_KEY = re.compile(r"polyfeas-[a-z_]+-([0-9a-f]{32})")


def _solve_chunk(A, b, c, settings, call):
    stop = _polyfeas._Stop()
    _solving[stop] = call
    try:
        if call in _cancelled:
            stop.set()
        return _polyfeas._solve_batch_until(stop, A, b, threads=1, c=c, **settings).records
    finally:
        del _solving[stop]


def _call_of(key):
    found = _CALL_KEY.search(str(key))
    return found.group(1) if found else None


def _stop_chunks_left_solving(dsk, state, errored):
    """On a local computation's end: one that failed (KeyboardInterrupt among
    the failures) stops the chunks left solving in this process, and the
    chunks of their calls and of its own that are still queued, which no one
    will read."""
    if not errored:
        return
    calls = set(_solving.values()) | ({_call_of(key) for key in dsk} - {None})
    _cancelled.update(calls)
    for stop in list(_solving):
        stop.set()


dask.callbacks.Callback(finish=_stop_chunks_left_solving).register()


# The verdicts and stop reasons by name, indexed by the records' codes (those
# of the C library).
_NAMES = {field: np.array(names) for field, names in _polyfeas._code_names().items()}
# The fields of the records, each with its name in Python (lambda_ for lambda).
_PYTHON_NAMES = {field[0]: field[1] for field in _polyfeas._result_fields()[0]}


def _field(records, name):
    if name in _NAMES:
        return _NAMES[name][records[name]]
    return records[name].copy()


def _template(rows, cols, settings):
    """The records of no problem of rows x cols: checks the settings now, and
    gives the fields."""
    return polyfeas.solve_batch(np.empty((0, rows, cols)), np.empty((0, rows)), **settings).records


def solve(A, b, c=None, **settings):
    """Solves the problems of Dask arrays A (N, m, n) and b (N, m) or (N, m, 1),
    1 <= m <= 42 rows and 1 <= n <= 8 columns (42 and 8 at most; smaller
    problems are solved padded, as by polyfeas.solve_batch).

    Returns a dict of lazy Dask arrays keyed by field name, as the fields of
    polyfeas.solve_batch: lambda_ (N, n), optval, gap, max_violation, steps,
    converged, certified_feasible, infeasible_radius (N,), certificate (N, m),
    and verdict and stop_reason (N,), by name, and objective, objective_bound
    and objective_bound_radius (N,). c, where given (N, n), is each problem's
    linear objective, as polyfeas.solve_batch takes it. Chunks follow A's
    along N; the settings are those of polyfeas.solve (prove=True among them).
    """
    if "threads" in settings:
        raise TypeError("threads is not a key of polyfeas.dask.solve: each chunk is solved on one thread")
    A = da.asarray(A)
    b = da.asarray(b)
    for name, array in (("A", A), ("b", b)):
        if np.isnan(array.shape[0]):
            raise ValueError(f"{name}'s chunk sizes are unknown: call compute_chunk_sizes() first")
    if A.ndim != 3 or not (1 <= A.shape[1] <= 42 and 1 <= A.shape[2] <= 8):
        raise ValueError(f"A must have shape (N, 42, 8), not {A.shape}; it may have fewer rows "
                         "or columns, (N, m, n) with 1 <= m <= 42 and 1 <= n <= 8")
    rows, cols = A.shape[1:]
    if b.shape[1:] not in ((rows,), (rows, 1)):
        raise ValueError(f"b must have shape (N, {rows}) or (N, {rows}, 1), not {b.shape}, "
                         f"for A of shape {A.shape}")
    if A.shape[0] != b.shape[0]:
        raise ValueError(f"A holds {A.shape[0]} problems and b {b.shape[0]}")
    template = _template(rows, cols, settings)
    if c is not None:
        c = da.asarray(c)
        if c.shape != (A.shape[0], cols):
            raise ValueError(f"c must have shape (N, {cols}), not {c.shape}, for A of shape {A.shape}")

    A = A.rechunk({1: -1, 2: -1})
    b = b.reshape(b.shape[:2]).rechunk((A.chunks[0], -1))
    # Keys of its own for every call, which its chunks know, so that a failed
    # computation stops its own chunks and no others, and two calls' fields
    # never share a key.
    call = uuid.uuid4().hex
    c_block = (c.rechunk((A.chunks[0], -1)), "kj") if c is not None else (None, None)
    records = da.blockwise(_solve_chunk, "k", A, "kij", b, "ki", *c_block, settings=settings, call=call,
                           concatenate=True, dtype=template.dtype, meta=template,
                           name=f"polyfeas-solve-{call}")
    fields = {}
    for field_name in template.dtype.names:
        field = template.dtype.fields[field_name][0]
        extra = field.shape
        meta = _field(template, field_name)
        fields[_PYTHON_NAMES[field_name]] = records.map_blocks(
            _field, field_name, dtype=meta.dtype, name=f"polyfeas-{field_name}-{call}",
            chunks=records.chunks + tuple((extent,) for extent in extra),
            new_axis=list(range(1, 1 + len(extra))) or None,
            meta=meta)
    return fields
