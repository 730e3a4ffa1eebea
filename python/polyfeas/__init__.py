"""polyfeas: a point of the polytope A @ lambda <= b, for a 42x8 matrix A.

    import polyfeas
    result = polyfeas.solve(A, b, max_iters=40)    # A (42, 8), b (42,)
    result.lambda_, result.converged, result.max_violation

    results = polyfeas.solve_batch(As, bs)         # As (N, 42, 8), bs (N, 42)
    results.lambda_                                # (N, 8); every field an array
    results[0], results[10:20], list(results)      # a Result; a BatchResult; each

Every result has the bits of the C library's polyfeas_solve on the same data
and settings; results compare with == on their values, pickle and copy.
Ctrl-C stops a solve or a batch with KeyboardInterrupt. polyfeas.dask solves
Dask arrays chunk by chunk on a cluster.
"""
from ._polyfeas import BatchResult, Result, default_settings, solve, solve_batch, version

__version__ = version()

__all__ = ["BatchResult", "Result", "default_settings", "solve", "solve_batch", "__version__"]
