"""Arrays of float64 from what callers pass, exactly or not at all.

The extension reads float64 arrays itself; everything else (lists, integers,
float32, big-endian data, ...) comes here first. A value that float64 cannot
hold exactly is refused rather than rounded, and so are complex numbers,
strings and objects that are not numbers.
"""
import numpy as np


def as_float64(value, name):
    """`value` as a NumPy float64 array, or TypeError/ValueError naming `name`."""
    try:
        array = np.asarray(value)
    except ValueError as error:
        raise ValueError(f"{name} is not a rectangular array of numbers ({error})") from None
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{name} is complex; polyfeas takes real numbers")
    if kind == "O":
        kinds = sorted({type(item).__name__ for item in array.flat})
        raise TypeError(f"{name} must hold real numbers, not Python objects of type "
                        + ", ".join(kinds))
    if kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    # NumPy calls int64 to float64 safe; only the way back tells.
    converted = array.astype(np.float64)
    if not np.array_equal(converted.astype(array.dtype), array, equal_nan=(kind == "f")):
        raise ValueError(f"{name} holds values that float64 cannot hold exactly "
                         f"(converted from {array.dtype})")
    return converted
