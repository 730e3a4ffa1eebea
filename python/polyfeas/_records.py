"""Records of results from what callers give, checked, in this machine's layout.

One layout holds a result per record: the result table's fields in its order,
packed, as solve_batch makes them and the tool's --batch-npy writes them. Read
here too: either byte order; a layout made before fields were appended to the
table (the missing ones read as NaN, or 0 for an integer); and the layout of
the records before they were packed (456 bytes, lambda named lambda_), which
pickles made then hold. A code that names nothing (a verdict of 7) is
refused, naming the field and the codes there are.
"""
import numpy as np

from . import _polyfeas

# (name, Python name, kind, absent value) per field, and how many of the
# first fields every record holds.
_FIELDS, _EVERY_RECORD = _polyfeas._result_fields()
_NAMES = [field[0] for field in _FIELDS]
_CODES = _polyfeas._code_names()
# The names that fields of the table had in records made before.
_FORMER_NAMES = {"lambda_": "lambda"}
# The entries of a problem's array fields: (field, axis of the shape, most).
_ARRAYS = {"lambda": ("columns", 8), "certificate": ("rows", 42)}


def _type_name(value):
    kind = type(value)
    return kind.__qualname__ if kind.__module__ == "builtins" else f"{kind.__module__}.{kind.__qualname__}"


def _not_records(why):
    return TypeError(f"not the records of polyfeas results: {why}")


def _fields_of(dtype):
    """{field of the table: the given field's name} for a structured dtype."""
    fields = {}
    for given in dtype.names:
        name = _FORMER_NAMES.get(given, given)
        if name not in _NAMES or name in fields:
            raise _not_records(f"a field {given!r}")
        fields[name] = given
    held = len(fields)
    if held < _EVERY_RECORD or set(fields) != set(_NAMES[:held]):
        missing = [name for name in _NAMES[:max(held, _EVERY_RECORD)] if name not in fields]
        raise _not_records(f"no field {missing[0]!r}")
    return fields


def _entries(dtype, name, given_name, real):
    """The entries of a field, checked to be float64 or int32: 0 for a value."""
    base, shape = dtype.fields[given_name][0].base, dtype.fields[given_name][0].shape
    wanted = "f" if real else "i"
    expected = "float64" if real else "int32"
    if base.kind != wanted or base.itemsize != 8 // (1 if real else 2):
        raise _not_records(f"{given_name} is {base}, not {expected}")
    if name in _ARRAYS:
        axis, most = _ARRAYS[name]
        if len(shape) != 1 or not 1 <= shape[0] <= most:
            raise _not_records(f"{given_name} holds {shape} entries, not 1 to {most} (the "
                               f"problem's {axis})")
        return shape[0]
    if shape != ():
        raise _not_records(f"{given_name} holds {shape} entries, not one value")
    return 0


def _check_codes(records):
    for name, names in _CODES.items():
        codes = records[name]
        bad = (codes < 0) | (codes >= len(names))
        if bad.any():
            k = int(np.argmax(bad))
            known = ", ".join(f"{code} ({known})" for code, known in enumerate(names))
            raise ValueError(f"record {k}: {name} {int(codes[k])} is no code of {name}, whose "
                             f"codes are {known}")


def native_records(given):
    """A copy of `given`, a one-dimensional array of records of any layout
    above, as records of this machine's layout; TypeError for anything else,
    ValueError for a code that names nothing."""
    if not isinstance(given, np.ndarray) or given.dtype.names is None or given.ndim != 1:
        raise TypeError(f"not the records of polyfeas results, but {_type_name(given)}"
                        + (f" of shape {given.shape}" if isinstance(given, np.ndarray) else ""))
    fields = _fields_of(given.dtype)
    entries = {name: _entries(given.dtype, name, fields[name], kind == "real")
               for name, _, kind, _ in _FIELDS if name in fields}
    records = np.empty(given.shape, _polyfeas._record_dtype(entries["certificate"], entries["lambda"]))
    for name, _, _, absent in _FIELDS:
        records[name] = given[fields[name]] if name in fields else absent
    _check_codes(records)
    return records


def one_record(given):
    """The record of one result: given as records[k] (a NumPy record of
    them), or as records of one problem."""
    if isinstance(given, np.void) or (isinstance(given, np.ndarray) and given.ndim == 0):
        given = np.asarray(given).reshape(1)
    records = native_records(given)
    if len(records) != 1:
        raise TypeError(f"a polyfeas.Result is made from one record, not {len(records)}")
    return records
