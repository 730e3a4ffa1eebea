"""Arrays of float64 from what callers pass, exactly or not at all.

The extension reads plain float64 arrays itself; everything else (lists,
integers, float32, big-endian data, objects, ...) comes here first. A value
that float64 cannot hold exactly is refused rather than rounded, and so are
complex numbers, strings, objects that are not numbers and masked arrays
(whose hidden values would be solved).
"""
import math
import numbers
from decimal import Decimal

import numpy as np


def number_text(value):
    """A number as a refusal shows it: a huge power of two or ten as 2**k or
    10**k, any other huge integer by its count of digits."""
    if not isinstance(value, numbers.Integral) or abs(value) < 2**64:
        return repr(value)
    magnitude = abs(int(value))
    sign = "-" if value < 0 else ""
    digits = str(magnitude)
    if magnitude & (magnitude - 1) == 0:
        return f"{sign}2**{magnitude.bit_length() - 1}"
    if digits.rstrip("0") == "1":
        return f"{sign}10**{len(digits) - 1}"
    return f"{sign}{digits}" if len(digits) <= 30 else f"an integer of {len(digits)} digits"


def too_large_message(name, value):
    return f"{name}: {number_text(value)} is too large for a double"


def _exact_float(item, name):
    """A real number as the float64 equal to it; a refusal otherwise."""
    if not isinstance(item, (numbers.Real, Decimal)):
        raise TypeError(f"{name} must hold real numbers, not Python objects of type "
                        f"{type(item).__name__}")
    inexact = ValueError(f"{name} holds {number_text(item)}, which float64 cannot hold exactly")
    try:
        converted = float(item)
    except OverflowError:
        raise ValueError(too_large_message(name, item)) from None
    except ValueError:  # a signalling Decimal NaN
        raise inexact from None
    # Python compares a float with an int, a Fraction or a Decimal exactly;
    # a NaN is taken as the NaN it is.
    if converted != item and not math.isnan(converted):
        raise inexact
    return converted


def _from_objects(array, name):
    converted = np.empty(array.shape, dtype=np.float64)
    for index, item in np.ndenumerate(array):
        converted[index] = _exact_float(item, name)
    return converted


def as_float64(value, name):
    """`value` as a NumPy float64 array, or TypeError/ValueError naming `name`."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name}: masked arrays are refused: fill or compress them first")
    try:
        array = np.asarray(value)
    except (ValueError, OverflowError) as error:
        raise ValueError(f"{name} is not a rectangular array of numbers ({error})") from None
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{name} is complex; polyfeas takes real numbers")
    if kind == "O":
        return _from_objects(array, name)
    if kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    # NumPy calls int64 to float64 safe; only the way back tells.
    converted = array.astype(np.float64)
    if not np.array_equal(converted.astype(array.dtype), array, equal_nan=(kind == "f")):
        raise ValueError(f"{name} holds values that float64 cannot hold exactly "
                         f"(converted from {array.dtype})")
    return converted
