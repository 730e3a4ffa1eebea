# Types of the extension polyfeas._polyfeas, for type checkers and IDEs.
# The settings keywords are those of default_settings() and the preset
# prove; inspect.signature(solve) lists them with their defaults.
from typing import Any, Iterator, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

class Result:
    def __init__(self, records: Any) -> None: ...
    verdict: str
    stop_reason: str
    lambda_: NDArray[np.float64]
    optval: float
    gap: float
    steps: int
    converged: int
    max_violation: float
    certified_feasible: int
    certificate: NDArray[np.float64]
    infeasible_radius: float
    def __eq__(self, other: object) -> bool: ...

class BatchResult:
    def __init__(self, records: NDArray[np.void]) -> None: ...
    records: NDArray[np.void]
    verdict: NDArray[np.str_]
    stop_reason: NDArray[np.str_]
    lambda_: NDArray[np.float64]
    optval: NDArray[np.float64]
    gap: NDArray[np.float64]
    steps: NDArray[np.int32]
    converged: NDArray[np.int32]
    max_violation: NDArray[np.float64]
    certified_feasible: NDArray[np.int32]
    certificate: NDArray[np.float64]
    infeasible_radius: NDArray[np.float64]
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, key: int) -> Result: ...
    @overload
    def __getitem__(self, key: slice | ArrayLike) -> BatchResult: ...
    def __iter__(self) -> Iterator[Result]: ...
    def __eq__(self, other: object) -> bool: ...

def solve(A: ArrayLike, b: ArrayLike, c: ArrayLike | None = None, **settings: float) -> Result: ...
def solve_batch(A: ArrayLike, b: ArrayLike, threads: int = 0, c: ArrayLike | None = None,
                **settings: float) -> BatchResult: ...
def default_settings() -> dict[str, float]: ...
def version() -> str: ...
