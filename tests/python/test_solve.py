"""polyfeas.solve: the reference cases, the forms of input it takes, the ones it refuses."""
import json
import os
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

import polyfeas
from conftest import FIELDS, assert_same_bits, bits, random_problems

TABLE = {key: (kind, default, use) for key, kind, default, use, _ in polyfeas._polyfeas._settings_table()}

# Cases of the plug-in, which takes every value, with settings that the
# library refuses as no caller could mean them, and the library's reason.
REFUSED_BY_THE_LIBRARY = {"resid_tol_nan": "resid_tol must not be NaN."}


def number(value):
    return float(value) if isinstance(value, str) else value  # "NaN", "Inf", "-Inf"


def case_files():
    folders = os.environ.get("POLYFEAS_CASES_DIR", "").split(os.pathsep)
    files = sorted(p for folder in folders if folder for p in Path(folder).glob("*.json")
                   if not p.name.endswith(".expected.json"))
    assert files, "POLYFEAS_CASES_DIR names no folder of cases"
    return files


@pytest.mark.parametrize("case", case_files(), ids=lambda p: p.stem)
def test_reference_case(case):
    problem = json.loads(case.read_text())
    expected = json.loads(case.with_name(case.stem + ".expected.json").read_text())
    A = np.array([[number(v) for v in row] for row in problem["params"]["A"]], dtype=np.float64)
    b = np.array([number(v) for v in problem["params"]["b"]], dtype=np.float64)
    given = {key: number(value) for key, value in (problem.get("settings") or {}).items()}
    # Keys that only print or repeat the call change no result; the plug-in
    # truncates integer settings toward zero, as int() does.
    settings = {key: (int(value) if TABLE[key][0] == "integer" else value)
                for key, value in given.items() if TABLE[key][2] == "solve"}

    if expected["error"] is not None:
        with pytest.raises(ValueError, match=r"^(A|b) must have shape"):
            polyfeas.solve(A, b, **settings)
        return
    if case.stem in REFUSED_BY_THE_LIBRARY:
        with pytest.raises(ValueError) as refusal:
            polyfeas.solve(A, b, **settings)
        assert str(refusal.value) == REFUSED_BY_THE_LIBRARY[case.stem]
        return
    result = polyfeas.solve(A, b, **settings)
    lam = [number(v) for v in expected["vars"]["lambda"]]
    status = {key: number(value) for key, value in expected["status"].items()}
    assert np.array_equal(bits(result.lambda_), bits(lam))
    assert result.steps == status["steps"] and result.converged == status["converged"]
    # The plug-in leaves gap unwritten when no iteration runs, and optval when
    # a quiet solve does not converge; the library describes the point returned.
    if result.steps > 0:
        assert bits(result.gap) == bits(status["gap"])
    verbose = given.get("verbose", TABLE["verbose"][1])
    if result.converged or (verbose != 0 and result.steps > 0):
        assert bits(result.optval) == bits(status["optval"])


def test_result_fields_and_repr():
    A, b = random_problems(1, seed=7)
    result = polyfeas.solve(A[0], b[0])
    assert result.lambda_.dtype == np.float64 and result.lambda_.shape == (8,)
    for field in ("optval", "gap", "max_violation"):
        assert type(getattr(result, field)) is float
    assert type(result.steps) is int and type(result.converged) is int
    assert result.converged == 1
    # Each row summed over the columns in order, as the library sums it.
    rows = []
    for i in range(42):
        row = A[0, i, 0] * result.lambda_[0]
        for j in range(1, 8):
            row = row + A[0, i, j] * result.lambda_[j]
        rows.append(row - b[0, i])
    assert bits(result.max_violation) == bits(max(rows))
    text = repr(result)
    assert text.startswith("polyfeas.Result(") and all(f"{field}=" in text for field in FIELDS)


def test_defaults_are_the_solver_settings_of_the_table():
    defaults = polyfeas.default_settings()
    solver_keys = [key for key, (_, _, use) in TABLE.items() if use in ("solve", "proof")]
    assert list(defaults) == solver_keys
    assert set(solver_keys) == {"eps", "resid_tol", "max_iters", "refine_steps", "better_start",
                                "s_init", "z_init", "kkt_reg", "stop_when_infeasible",
                                "infeasible_radius_goal", "stop_when_feasible",
                                "feasible_margin_goal", "scale_rows", "objective_radius",
                                "objective_gap_goal"}
    for key, value in defaults.items():
        kind, default, _ = TABLE[key]
        assert type(value) is (float if kind == "real" else int) and value == default
    A, b = random_problems(1, seed=8)
    assert_same_bits(polyfeas.solve(A[0], b[0], **defaults), polyfeas.solve(A[0], b[0]))
    assert polyfeas.__version__ == polyfeas.version() and polyfeas.__version__[0].isdigit()


def test_each_setting_reaches_the_solver():
    A, b = random_problems(1, seed=9)
    changed = {"eps": 1e-9, "resid_tol": 1e-30, "max_iters": 2, "refine_steps": 0,
               "better_start": 0, "s_init": 3.0, "z_init": 0.25, "kkt_reg": 1e-3}
    # The early stop and its goal show on an infeasible problem.
    proofs = {"stop_when_infeasible": 1, "infeasible_radius_goal": 1e300}
    # Those of the feasible stop and the scaling: test_proofs_settings_reach_the_solver.
    proofs.update(stop_when_feasible=1, feasible_margin_goal=0.0, scale_rows=1)
    # Those of an objective show only on a problem with one, which the C
    # library's tests solve.
    objective = {"objective_radius", "objective_gap_goal"}
    assert set(changed) | set(proofs) | objective == set(polyfeas.default_settings())
    A_infeasible, b_infeasible = random_problems(3, seed=9)
    plain = polyfeas.solve(A_infeasible[2], b_infeasible[2])
    stopped = polyfeas.solve(A_infeasible[2], b_infeasible[2], stop_when_infeasible=1)
    assert stopped.steps < plain.steps and plain.verdict == stopped.verdict == "infeasible"
    # Even an infinite goal is met: the exact certificate of the problem's
    # contradictory pair proves a radius of Inf.
    assert polyfeas.solve(A_infeasible[2], b_infeasible[2], infeasible_radius_goal=np.inf).verdict == "infeasible"
    for key, value in changed.items():
        # The simple start's values count only where it is chosen.
        base = {"better_start": 0} if key in ("s_init", "z_init") else {}
        plain = polyfeas.solve(A[0], b[0], **base)
        other = polyfeas.solve(A[0], b[0], **base, **{key: value})
        assert not np.array_equal(bits(other.lambda_), bits(plain.lambda_)) \
            or other.steps != plain.steps, key


def _problem():
    A, b = random_problems(1, seed=10)
    return A[0], b[0]


A0, B0 = _problem()
# NumPy data need not be aligned: a float64 array one byte into a buffer.
A_unaligned = np.frombuffer(b"\0" + A0.tobytes(), dtype=np.float64, offset=1).reshape(42, 8)
A_with_nan = A0.copy()
A_with_nan[3, 4] = np.nan
B_with_inf = B0.copy()
B_with_inf[5] = np.inf

# Each form of the same problem gives the bits of the float64 C-order array.
ACCEPTED = {
    "lists": (A0.tolist(), B0.tolist(), A0, B0),
    "Fortran order": (np.asfortranarray(A0), B0, A0, B0),
    "strided views": (np.repeat(A0, 2, axis=1)[:, ::2], np.repeat(B0, 3)[::3], A0, B0),
    "b as a column": (A0, B0.reshape(42, 1), A0, B0),
    "unaligned": (A_unaligned, B0, A0, B0),
    "float32": (A0.astype(np.float32), B0.astype(np.float32),
                A0.astype(np.float32).astype(np.float64), B0.astype(np.float32).astype(np.float64)),
    "integers": (np.arange(336).reshape(42, 8) % 7 - 3, [1] * 42,
                 (np.arange(336).reshape(42, 8) % 7 - 3).astype(np.float64), np.ones(42)),
    "big-endian": (A0.astype(">f8"), B0.astype(">f8"), A0, B0),
    "int64 that float64 holds": (np.full((42, 8), 2**53, np.int64), B0, np.full((42, 8), 2.0**53), B0),
    "NaN and infinity": (A_with_nan, B_with_inf, A_with_nan, B_with_inf),
    # Python integers beyond int64 make an array of objects; float64 holds these.
    "integers beyond int64": ([[2**70] * 8] * 42, [-(2**1023)] + [2**64] * 41,
                              np.full((42, 8), 2.0**70), np.array([-2.0**1023] + [2.0**64] * 41)),
    "floats as objects": (A_with_nan.astype(object), B_with_inf.astype(object), A_with_nan, B_with_inf),
    "objects of mixed kinds": ([[2**70, 0.5, np.float32(0.25), Fraction(3, 4), Decimal("1.5"), True, -3,
                                 np.int8(4)]] * 42, B0,
                               np.tile([2.0**70, 0.5, 0.25, 0.75, 1.5, 1.0, -3.0, 4.0], (42, 1)), B0),
}


@pytest.mark.parametrize("name", ACCEPTED)
def test_accepted_inputs(name):
    A, b, A64, b64 = ACCEPTED[name]
    assert_same_bits(polyfeas.solve(A, b, max_iters=5),
                     polyfeas.solve(np.ascontiguousarray(A64), np.ascontiguousarray(b64), max_iters=5),
                     name)


REFUSED = {
    "A transposed": (dict(A=A0.T, b=B0), ValueError, r"^A must have shape \(42, 8\), not \(8, 42\)"),
    "A flat": (dict(A=A0.ravel(), b=B0), ValueError, r"^A must have shape \(42, 8\), not \(336,\)"),
    "A ragged": (dict(A=[[1.0] * 8] * 41 + [[1.0] * 7], b=B0), ValueError, r"^A is not a rectangular"),
    "b too short": (dict(A=A0, b=B0[:41]), ValueError, r"^b must have shape \(42,\) or \(42, 1\), not \(41,\)"),
    "b a row": (dict(A=A0, b=B0.reshape(1, 42)), ValueError, r"^b must have shape .*not \(1, 42\)"),
    "A complex": (dict(A=A0 + 0j, b=B0), TypeError, r"^A is complex"),
    "b complex": (dict(A=A0, b=B0.astype(complex)), TypeError, r"^b is complex"),
    "A strings": (dict(A=np.full((42, 8), "1"), b=B0), TypeError, r"^A must hold real numbers, not <U1"),
    "b None": (dict(A=A0, b=None), TypeError, r"^b must hold real numbers, not Python objects of type NoneType"),
    "A with None": (dict(A=[[None] + [1.0] * 7] * 42, b=B0), TypeError, r"^A must hold real numbers.*NoneType"),
    "A int64 beyond float64": (dict(A=np.full((42, 8), 2**53 + 1, np.int64), b=B0), ValueError,
                               r"^A holds values that float64 cannot hold exactly"),
    "b with an integer float64 rounds": (dict(A=A0, b=[2**80 + 1] + [1] * 41), ValueError,
                                         r"^b holds 1208925819614629174706177, which float64 cannot hold exactly"),
    "b with an integer beyond float64": (dict(A=A0, b=[2**1030] + [1] * 41), ValueError,
                                         r"^b: 2\*\*1030 is too large for a double"),
    "A with -2**1024": (dict(A=[[-(2**1024)] * 8] * 42, b=B0), ValueError,
                        r"^A: -2\*\*1024 is too large for a double"),
    "A with a huge integer": (dict(A=[[3**700] * 8] * 42, b=B0), ValueError,
                              r"^A: an integer of 334 digits is too large for a double"),
    "A with a fraction": (dict(A=[[Fraction(1, 3)] * 8] * 42, b=B0), ValueError,
                          r"^A holds Fraction\(1, 3\), which float64 cannot hold exactly"),
    "A with text among numbers": (dict(A=[[2**70] * 7 + ["1"]] * 42, b=B0), TypeError,
                                  r"^A must hold real numbers, not Python objects of type str"),
    "A masked": (dict(A=np.ma.masked_array(A0, mask=A0 > 1), b=B0), TypeError,
                 r"^A: masked arrays are refused: fill or compress them first"),
    "b masked without a mask": (dict(A=A0, b=np.ma.masked_array(B0)), TypeError, r"^b: masked arrays are refused"),
    "real setting beyond float64": (dict(A=A0, b=B0, eps=10**400), ValueError,
                                    r"^eps: 10\*\*400 is too large for a double"),
    "unknown keyword": (dict(A=A0, b=B0, verbose=1), TypeError,
                        r"^solve\(\) got an unexpected keyword argument 'verbose'"),
    "misspelt keyword": (dict(A=A0, b=B0, max_iter=3), TypeError,
                         r"unexpected keyword argument 'max_iter' \(the nearest key is max_iters\)$"),
    "integer setting as a float": (dict(A=A0, b=B0, max_iters=2.5), TypeError,
                                   r"^max_iters must be an integer, not float"),
    "integer setting beyond 32 bits": (dict(A=A0, b=B0, max_iters=2**31), ValueError,
                                       r"^max_iters must fit in 32 bits"),
    "real setting as text": (dict(A=A0, b=B0, eps="1e-4"), TypeError, r"^eps must be a real number, not str"),
    "real setting complex": (dict(A=A0, b=B0, eps=1j), TypeError, r"^eps must be a real number, not complex"),
}


@pytest.mark.parametrize("name", REFUSED)
def test_refused_inputs(name):
    arguments, error, message = REFUSED[name]
    with pytest.raises(error, match=message):
        polyfeas.solve(**arguments)


def test_settings_take_numpy_scalars_and_booleans():
    assert_same_bits(polyfeas.solve(A0, B0, max_iters=np.int16(3), eps=np.float32(0.5), better_start=False),
                     polyfeas.solve(A0, B0, max_iters=3, eps=float(np.float32(0.5)), better_start=0))


def test_the_preset_comes_first_and_the_other_keywords_override_it():
    A, b = random_problems(6, seed=11)
    preset = dict(stop_when_feasible=1, stop_when_infeasible=1, scale_rows=1, kkt_reg=1e-12,
                  eps=1e-12, resid_tol=1e-13, max_iters=60)
    for k in range(len(A)):
        explicit = polyfeas.solve(A[k], b[k], **dict(preset, max_iters=3))
        assert_same_bits(polyfeas.solve(A[k], b[k], max_iters=3, prove=True), explicit)
        assert_same_bits(polyfeas.solve(A[k], b[k], prove=1, max_iters=3), explicit)
        assert_same_bits(polyfeas.solve(A[k], b[k], prove=False), polyfeas.solve(A[k], b[k]))
    proven = polyfeas.solve(A[0], b[0], prove=True)
    assert proven.stop_reason == "feasible" and proven.verdict == "feasible" and proven.converged == 0
    assert polyfeas.solve(A[0], b[0]).stop_reason == "converged"
    with pytest.raises(TypeError, match="prove must be an integer"):
        polyfeas.solve(A[0], b[0], prove="yes")
    with pytest.raises(ValueError, match="feasible_margin_goal must not be negative"):
        polyfeas.solve(A[0], b[0], feasible_margin_goal=-1.0)


def test_proofs_settings_reach_the_solver():
    A, b = random_problems(3, seed=12)
    plain = polyfeas.solve(A[0], b[0])
    stopped = polyfeas.solve(A[0], b[0], stop_when_feasible=1)
    assert stopped.steps < plain.steps and stopped.stop_reason == "feasible"
    # A margin no point has: no stop.
    assert polyfeas.solve(A[0], b[0], stop_when_feasible=1, feasible_margin_goal=1e6).steps == plain.steps
    scaled = polyfeas.solve(A[0] * 4.0, b[0] * 4.0, scale_rows=1)
    assert np.array_equal(bits(scaled.lambda_), bits(polyfeas.solve(A[0], b[0], scale_rows=1).lambda_))


@pytest.mark.parametrize("function, call, nearest", [
    (polyfeas.solve, dict(A=A0, b=B0, maxiter=3), "max_iters"),
    (polyfeas.solve, dict(A=A0, b=B0, verbose=1), "prove"),
    (polyfeas.solve_batch, dict(A=A0[None], b=B0[None], thread=2), "threads"),
    (polyfeas.solve_batch, dict(A=A0[None], b=B0[None], prov=True), "prove"),
])
def test_an_unknown_keyword_names_the_nearest_it_takes(function, call, nearest):
    with pytest.raises(TypeError, match=rf"\(the nearest key is {nearest}\)$"):
        function(**call)


def test_signatures_name_every_keyword_with_its_default():
    import inspect
    keywords = {**polyfeas.default_settings(), "prove": False, "optimal": False}
    for function, positional in ((polyfeas.solve, ["A", "b"]), (polyfeas.solve_batch, ["A", "b", "threads"])):
        parameters = inspect.signature(function).parameters
        assert list(parameters)[:len(positional)] == positional
        shown = {name: p.default for name, p in parameters.items() if p.kind == p.KEYWORD_ONLY}
        assert shown == keywords
    assert list(inspect.signature(polyfeas.BatchResult).parameters) == ["records"]
    assert str(inspect.signature(polyfeas.default_settings)) == "()"


def test_the_package_is_typed():
    import os
    folder = os.path.dirname(polyfeas.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed"))
    with open(os.path.join(folder, "_polyfeas.pyi")) as f:
        stub = f.read()
    for name in ("Result", "BatchResult", "solve", "solve_batch", "default_settings", "version"):
        assert f" {name}(" in stub or f"class {name}:" in stub, name
