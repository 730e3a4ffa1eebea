"""polyfeas: a point of the polytope A @ lambda <= b, for an m x n matrix A, at
most 42x8.

    import polyfeas
    result = polyfeas.solve(A, b, max_iters=40)    # A (m, n), b (m,)
    result.lambda_, result.converged, result.max_violation

    results = polyfeas.solve_batch(As, bs)         # As (N, m, n), bs (N, m)
    results.lambda_                                # (N, n); every field an array
    results[0], results[10:20], list(results)      # a Result; a BatchResult; each

Every result has the bits of the C library's polyfeas_solve on the same data
and settings. A problem of fewer than 42 rows or 8 columns is solved padded to
42x8 (rows 0*x <= 1, zero columns), as by polyfeas_solve_sized: its lambda_
has n entries and its certificate m, and max_violation and the proofs are
about its own m rows. Results compare with == on their values, pickle and
copy.
Ctrl-C stops a solve or a batch with KeyboardInterrupt. polyfeas.dask solves
Dask arrays chunk by chunk on a cluster.
"""
from ._polyfeas import BatchResult, Result, default_settings, solve, solve_batch, version

__version__ = version()

__all__ = ["BatchResult", "Result", "default_settings", "solve", "solve_batch", "__version__"]
