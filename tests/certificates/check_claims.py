#!/usr/bin/env python3
"""Every claim of the library's results, checked in exact rational arithmetic.

    check_claims.py LIBPOLYFEAS CASES_DIR [PROBLEMS_PER_FAMILY] --abi ABI_DESCRIPTION

ABI_DESCRIPTION prints the library's structs as its tables lay them out
(tests/abi/abi_description.cpp); the ctypes structures are made from it.

Solves the reference cases and random problems of every family (feasible,
tight, infeasible, and near the boundary: feasible by ~1e-12, infeasible by
~1e-9; a contradictory pair, one of rows a and -1.5 a or -3 a, rows on
scales far apart, and extremes: rows times 1e8 or 1e+-200, all entries
times 1e+-200, rows times 1e-310, duplicate rows, zero rows, NaN and Inf
entries, a thin slab, a single point) through polyfeas_solve_batch and polyfeas_solve, with
the early stop off and on, with the early feasible stop, its margin and the
rows scaled, and with the preset prove, and checks in exact arithmetic on
the doubles returned; and smaller feasible and infeasible problems (1x1 to
42x3) through polyfeas_solve_batch_sized and polyfeas_solve_sized, their
claims checked on the caller's rows and columns:

  certified_feasible 1   A*lambda <= b in every row;
  infeasible_radius r>0  y >= 0, b'y < 0 and r * norm(A'y) <= -b'y (A'y == 0
                         where r is Inf); r == 0 only with y all zeros;
  verdict                what the two above and the radius goal say;
  objective fields       0, 0 and Inf without an objective; on boxes with an
                         objective c (optimum known exactly), through
                         polyfeas_solve_problem: objective = c'lambda as rounded,
                         objective_bound <= the optimum, the verdict optimal
                         exactly where the proven gap meets its goal (with the
                         preset optimal, >= 99 % of gaps within 1e-6);
  stop_reason            feasible: every slack b - A*lambda at least the
                         margin goal; infeasible: the verdict infeasible;
                         numerical: only with an early stop on;
                         converged 1 exactly where it is converged;
  lambda                 finite, with an early stop on.
Where A or b holds a value that is not finite, nothing may be claimed.

Exits 1 on any false claim, and when the proofs are too weak to be of use
(fewer than 90 % of the comfortable problems proven feasible, or fewer than
95 % of the infeasible family stopped with its proof within 10 iterations,
or fewer than 99 % of the exactly contradictory pairs of rows a and -1.5 a
proven infeasible under prove).
Prints the fraction of each family proven and the iterations at which the
early stop came.
"""
import ctypes
import glob
import json
import keyword
import math
import os
import random
import subprocess
import sys
from collections import Counter
from fractions import Fraction

ROWS, COLS = 42, 8
UNKNOWN, FEASIBLE, INFEASIBLE, OPTIMAL = 0, 1, 2, 3
STOP_CONVERGED, STOP_FEASIBLE, STOP_INFEASIBLE, STOP_MAX_ITERS, STOP_NUMERICAL = 0, 1, 2, 3, 4


C_TYPES = {"double": ctypes.c_double, "int32": ctypes.c_int32, "pointer": ctypes.c_void_p}


def structure(name, layout):
    """The ctypes structure of a public struct as the tables lay it out (a
    member named as a Python keyword takes a trailing underscore), checked
    against the offsets and size the compiler gave it."""
    fields = []
    for member in layout["members"]:
        c_type = C_TYPES[member["type"]]
        field = member["name"] + ("_" if keyword.iskeyword(member["name"]) else "")
        fields.append((field, c_type * member["entries"] if member["entries"] > 1 else c_type))
    made = type(name, (ctypes.Structure,), {"_fields_": fields})
    for (field, _), member in zip(fields, layout["members"]):
        assert getattr(made, field).offset == member["offset"], (name, field)
    assert ctypes.sizeof(made) == layout["size"], name
    return made


def public_structs(description_program):
    """Settings and Result from the program that describes them."""
    description = json.loads(subprocess.run([description_program], check=True,
                                            capture_output=True, text=True).stdout)
    return (structure("Settings", description["polyfeas_settings"]),
            structure("Result", description["polyfeas_result"]))


# ---- Problems: A column-major, (i, j) at i + rows j -----------------------------

def product(A, x, i, rows=ROWS, cols=COLS):
    return sum(A[i + rows * j] * x[j] for j in range(cols))


def with_margins(rng, margin):
    A = [rng.gauss(0.0, 1.0) for _ in range(ROWS * COLS)]
    x0 = [rng.gauss(0.0, 1.0) for _ in range(COLS)]
    return A, [product(A, x0, i) + margin(i) for i in range(ROWS)]


def comfortable(rng):
    return with_margins(rng, lambda i: rng.uniform(0.1, 1.0))


def tight(rng, scale):
    rows = set(rng.sample(range(ROWS), ROWS // 2))
    return with_margins(
        rng, lambda i: rng.uniform(0.5, 2.0) * scale if i in rows else rng.uniform(0.1, 1.0))


def contradictory(rng, gap):
    """Rows r1 and r2 = -r1 with b[r1] + b[r2] = -gap: a.x <= b1, -a.x <= b2."""
    A, b = comfortable(rng)
    r1, r2 = rng.sample(range(ROWS), 2)
    for j in range(COLS):
        A[r2 + ROWS * j] = -A[r1 + ROWS * j]
    b[r2] = -b[r1] - gap
    return A, b


def pair(rng, width):
    """Comfortable, rows 41 and 42 a.x <= c and -a.x <= -c - width."""
    A, b = comfortable(rng)
    c = rng.uniform(-1.0, 1.0)
    for j in range(COLS):
        a = rng.gauss(0.0, 1.0)
        A[ROWS - 2 + ROWS * j], A[ROWS - 1 + ROWS * j] = a, -a
    b[ROWS - 2], b[ROWS - 1] = c, -c - width
    return A, b


def on_grid(value, unit=2.0 ** -20):
    return round(value / unit) * unit


def unequal_pair(rng, ratio, width, exact):
    """Comfortable, rows 41 and 42 a.x <= c and -ratio a.x <= -ratio c - width;
    exact: a and c multiples of 2^-20, so that -ratio a is exactly a double."""
    A, b = comfortable(rng)
    row, other = ROWS - 2, ROWS - 1
    for j in range(COLS):
        a = on_grid(A[row + ROWS * j]) if exact else A[row + ROWS * j]
        A[row + ROWS * j], A[other + ROWS * j] = a, -ratio * a
    if exact:
        b[row] = on_grid(b[row])
    b[other] = -ratio * b[row] - width
    return A, b


def rows_times(problem, scale):
    """Each row of A and its entry of b times scale(i)."""
    A, b = problem
    factors = [scale(i) for i in range(ROWS)]
    return [A[k] * factors[k % ROWS] for k in range(ROWS * COLS)], [
        b[i] * factors[i] for i in range(ROWS)]


def with_rows(problem, change):
    """The problem with change(A, b) applied to copies."""
    A, b = list(problem[0]), list(problem[1])
    change(A, b)
    return A, b


def copy_row(A, b, source, target):
    for j in range(COLS):
        A[target + ROWS * j] = A[source + ROWS * j]
    b[target] = b[source]


def zero_row(A, b, row, value):
    for j in range(COLS):
        A[row + ROWS * j] = 0.0
    b[row] = value


def single_point(rng):
    """x = x0 alone: rows e_j.x <= x0_j and -e_j.x <= -x0_j (16 rows), the
    others comfortable about x0."""
    A, b = comfortable(rng)
    x0 = [rng.uniform(-1.0, 1.0) for _ in range(COLS)]
    for i in range(ROWS):
        b[i] = product(A, x0, i) + rng.uniform(0.1, 1.0)
    for j in range(COLS):
        for k in range(COLS):
            A[2 * j + ROWS * k] = 1.0 if k == j else 0.0
            A[2 * j + 1 + ROWS * k] = -1.0 if k == j else 0.0
        b[2 * j], b[2 * j + 1] = x0[j], -x0[j]
    return A, b


def slab(rng, width):
    """Comfortable, and a row with its opposite a slab of that width about x0's row."""
    A, b = comfortable(rng)
    row = [A[ROWS * j] for j in range(COLS)]
    center = b[0] - rng.uniform(0.1, 1.0)
    for j in range(COLS):
        A[1 + ROWS * j] = -row[j]
    b[0], b[1] = center + width / 2, -(center - width / 2)
    return A, b


def ten_to_the(rng, low, high):
    return lambda i: 10.0 ** rng.uniform(low, high)


FAMILIES = [
    ("comfortable", comfortable),
    ("tight 1e-9", lambda rng: tight(rng, 1e-9)),
    ("infeasible", lambda rng: contradictory(rng, rng.uniform(0.1, 1.0))),
    ("feasible by 1e-12", lambda rng: tight(rng, 1e-12)),
    ("infeasible by 1e-9", lambda rng: contradictory(rng, rng.uniform(0.5, 2.0) * 1e-9)),
    ("pair", lambda rng: pair(rng, 1.0)),
    ("pair by 1e-6", lambda rng: pair(rng, 1e-6)),
    ("pair by 1e-9", lambda rng: pair(rng, 1e-9)),
    ("scales 1e+-6", lambda rng: rows_times(comfortable(rng), ten_to_the(rng, -6, 6))),
    ("pair, scales 1e+-6", lambda rng: rows_times(pair(rng, 1.0), ten_to_the(rng, -6, 6))),
    ("rows times 1e8", lambda rng: rows_times(contradictory(rng, 1.0) if rng.random() < 0.5
                                              else comfortable(rng), lambda i: 1e8)),
    ("rows times 1e+-200", lambda rng: rows_times(
        comfortable(rng) if rng.random() < 0.5 else pair(rng, 1e-3),
        lambda i: 1e200 if i % 2 else 1e-200)),
    ("duplicate rows", lambda rng: with_rows(tight(rng, 1e-9), lambda A, b: [
        copy_row(A, b, i, i + 21) for i in range(0, 21, 3)])),
    ("zero row, b >= 0", lambda rng: with_rows(comfortable(rng), lambda A, b: zero_row(
        A, b, 5, rng.choice([0.0, 1.0])))),
    ("zero row, b < 0", lambda rng: with_rows(comfortable(rng), lambda A, b: zero_row(
        A, b, 5, -rng.uniform(1e-9, 1.0)))),
    ("NaN and Inf entries", lambda rng: with_rows(comfortable(rng), lambda A, b: A.__setitem__(
        rng.randrange(ROWS * COLS), rng.choice([math.nan, math.inf, -math.inf])))),
    ("Inf in b", lambda rng: with_rows(comfortable(rng), lambda A, b: b.__setitem__(
        rng.randrange(ROWS), rng.choice([math.inf, -math.inf, math.nan])))),
    ("slab 1e-3", lambda rng: slab(rng, 1e-3)),
    ("single point", single_point),
    ("pair x1.5 by 1e-9", lambda rng: unequal_pair(rng, 1.5, 1.5e-9, True)),
    ("pair ~x1.5 by 1e-9", lambda rng: unequal_pair(rng, 1.5, 1.5e-9, False)),
    ("pair x1.5 by 1e-6", lambda rng: unequal_pair(rng, 1.5, 1.5e-6, True)),
    ("pair ~x1.5 by 1e-6", lambda rng: unequal_pair(rng, 1.5, 1.5e-6, False)),
    ("pair x3 by 1e-3", lambda rng: unequal_pair(rng, 3.0, 1e-3, False)),
    ("exact pair, 1e+-6", lambda rng: rows_times(contradictory(rng, 1.0), ten_to_the(rng, -6, 6))),
    ("all times 1e+-200", lambda rng: rows_times(
        comfortable(rng) if rng.random() < 0.5 else contradictory(rng, 1.0),
        lambda i, f=rng.choice([1e200, 1e-200]): f)),
    ("six rows x1e-310", lambda rng: rows_times(comfortable(rng),
                                                lambda i: 1e-310 if i < 6 else 1.0)),
]

FIRST_ADDED = [name for name, _ in FAMILIES].index("pair x1.5 by 1e-9")

# Families whose every problem is infeasible by a pair of rows that
# contradict each other exactly, which prove must prove.
PROVEN_PAIRS = ["pair x1.5 by 1e-9", "pair x1.5 by 1e-6"]

# The settings each family is solved with: (name, overrides); "prove" starts
# from polyfeas_prove_settings.
CONFIGURATIONS = [
    ("off", {}),
    ("on", {"stop_when_infeasible": 1}),
    ("feasible stop", {"stop_when_feasible": 1, "feasible_margin_goal": 1e-3, "scale_rows": 1}),
    ("prove", {"prove": 1}),
]


# The smaller sizes the library takes, solved padded to 42x8.
SIZES = [(1, 1), (1, 8), (42, 1), (10, 8), (30, 5), (42, 3)]


def sized_problem(rng, rows, cols, infeasible):
    """A rows x cols problem, feasible with margins, or infeasible by a row
    and its negation (by 0*x <= -1 where there is one row)."""
    A = [rng.gauss(0.0, 1.0) for _ in range(rows * cols)]
    x0 = [rng.gauss(0.0, 1.0) for _ in range(cols)]
    b = [product(A, x0, i, rows, cols) + rng.uniform(0.1, 1.0) for i in range(rows)]
    if infeasible and rows == 1:
        A, b = [0.0] * cols, [-1.0]
    elif infeasible:
        for j in range(cols):
            A[1 + rows * j] = -A[rows * j]
        b[1] = -b[0] - rng.uniform(0.1, 1.0)
    return A, b


def reference_cases(cases_dir):
    """The 42x8 problems of the reference cases, with their settings."""
    cases = []
    for path in sorted(glob.glob(os.path.join(cases_dir, "*.json"))):
        if path.endswith(".expected.json"):
            continue
        with open(path) as f:
            case = json.load(f)
        rows, b = case["params"]["A"], case["params"]["b"]
        if len(rows) != ROWS or any(len(r) != COLS for r in rows) or len(b) != ROWS:
            continue
        A = [float(rows[i][j]) for j in range(COLS) for i in range(ROWS)]
        cases.append((os.path.basename(path), A, [float(v) for v in b],
                      case.get("settings", {})))
    return cases


# ---- Exact arithmetic -------------------------------------------------------

def exact(values):
    return [Fraction(v) for v in values]


def all_finite(values):
    return all(math.isfinite(v) for v in values)


def feasibility_holds(A, b, x, rows=ROWS, cols=COLS):
    A, b, x = exact(A), exact(b), exact(x)
    return all(product(A, x, i, rows, cols) <= b[i] for i in range(rows))


def radius_holds(A, b, y, radius, rows=ROWS, cols=COLS):
    """Whether no x with norm(x) < radius satisfies A x <= b, by the
    certificate y: y >= 0, b'y < 0, radius^2 * norm(A'y)^2 <= (b'y)^2."""
    if any(v < 0 or math.isnan(v) for v in y):
        return False
    A, b, y = exact(A), exact(b), exact(y)
    weighted_b = sum(b[i] * y[i] for i in range(rows))
    if weighted_b >= 0:
        return False
    r = [sum(A[i + rows * j] * y[i] for i in range(rows)) for j in range(cols)]
    norm_squared = sum(v * v for v in r)
    if math.isinf(radius):
        return norm_squared == 0
    return Fraction(radius) ** 2 * norm_squared <= weighted_b ** 2


def slack_holds(A, b, x, margin, rows=ROWS, cols=COLS):
    """Whether b - A x >= margin in every row, exactly."""
    A, b, x, margin = exact(A), exact(b), exact(x), Fraction(margin)
    return all(b[i] - product(A, x, i, rows, cols) >= margin for i in range(rows))


def false_claims(A, b, result, settings, rows=ROWS, cols=COLS, check_objective=True):
    """What is wrong with the result's claims about the rows x cols problem;
    empty when every one holds."""
    wrong = []
    goal = settings.infeasible_radius_goal
    y = list(result.certificate)[:rows]
    x = list(result.lambda_)[:cols]
    radius = result.infeasible_radius
    if any(v != 0 for v in list(result.certificate)[rows:] + list(result.lambda_)[cols:]):
        wrong.append("entries beyond the problem's rows or columns that are not zero")
    if not (all_finite(A) and all_finite(b)):
        if result.certified_feasible or radius != 0 or result.stop_reason in (1, 2):
            wrong.append("a claim on data that are not finite")
        return wrong
    early_stop = settings.stop_when_feasible or settings.stop_when_infeasible
    if early_stop and not all_finite(x):
        wrong.append("lambda not finite from finite data, with an early stop on")
    if result.stop_reason == STOP_NUMERICAL and not early_stop:
        wrong.append("stopped numerical with both early stops off")
    if result.stop_reason not in (STOP_CONVERGED, STOP_FEASIBLE, STOP_INFEASIBLE, STOP_MAX_ITERS,
                                  STOP_NUMERICAL):
        wrong.append("stop_reason %d" % result.stop_reason)
    if result.converged != (result.stop_reason == STOP_CONVERGED):
        wrong.append("converged %d with stop_reason %d" % (result.converged, result.stop_reason))
    if result.stop_reason == STOP_FEASIBLE and not (
            result.certified_feasible and settings.stop_when_feasible
            and slack_holds(A, b, x, settings.feasible_margin_goal, rows, cols)):
        wrong.append("stopped feasible without the slack %r" % settings.feasible_margin_goal)
    if result.stop_reason == STOP_INFEASIBLE and not (
            settings.stop_when_infeasible and result.verdict == INFEASIBLE):
        wrong.append("stopped infeasible with verdict %d" % result.verdict)
    if result.certified_feasible not in (0, 1):
        wrong.append("certified_feasible %d" % result.certified_feasible)
    if result.certified_feasible == 1 and not feasibility_holds(A, b, x, rows, cols):
        wrong.append("certified feasible, but A*lambda <= b fails")
    if math.isnan(radius) or radius < 0:
        wrong.append("radius %r" % radius)
    elif radius == 0:
        if any(v != 0 for v in y):
            wrong.append("radius 0 with a certificate that is not zero")
    elif not radius_holds(A, b, y, radius, rows, cols):
        wrong.append("radius %r not proven by its certificate" % radius)
    # Without an objective, the fields of c = 0: 0 >= 0 for every point.
    # (Front ends that do not show them yet leave them out.)
    if check_objective and hasattr(result, "objective") and (result.objective, result.objective_bound, result.objective_bound_radius) != (0, 0, math.inf):
        wrong.append("objective fields %r without an objective" % (
            (result.objective, result.objective_bound, result.objective_bound_radius),))
    verdict = (FEASIBLE if result.certified_feasible
               else INFEASIBLE if radius > 0 and radius >= goal else UNKNOWN)
    if not check_objective and result.verdict == OPTIMAL:
        verdict = OPTIMAL  # judged by objective_false_claims
    if result.verdict != verdict:
        wrong.append("verdict %d, the proofs say %d" % (result.verdict, verdict))
    return wrong


# ---- Solving ----------------------------------------------------------------

class Problem(ctypes.Structure):
    """polyfeas_problem, as polyfeas/polyfeas.h declares it."""
    _fields_ = [("m", ctypes.c_size_t), ("n", ctypes.c_size_t),
                ("A", ctypes.POINTER(ctypes.c_double)), ("lda", ctypes.c_size_t),
                ("b", ctypes.POINTER(ctypes.c_double)), ("c", ctypes.POINTER(ctypes.c_double)),
                ("nearest", ctypes.POINTER(ctypes.c_double)),
                ("start", ctypes.POINTER(ctypes.c_double)), ("deepest", ctypes.c_int32)]


# ---- Objectives ---------------------------------------------------------------

def box_lp(rng):
    """The box |x_j| <= u_j (rows 2j, 2j + 1) and 26 rows that cut no corner
    of it, with an objective c: its optimum, -sum |c_j| u_j, exactly."""
    A = [0.0] * (ROWS * COLS)
    b = [0.0] * ROWS
    u = [rng.uniform(0.5, 4.0) for _ in range(COLS)]
    c = [rng.uniform(-3.0, 3.0) for _ in range(COLS)]
    for j in range(COLS):
        A[2 * j + ROWS * j], A[2 * j + 1 + ROWS * j] = 1.0, -1.0
        b[2 * j] = b[2 * j + 1] = u[j]
    for i in range(2 * COLS, ROWS):
        a = [rng.uniform(-1.0, 1.0) for _ in range(COLS)]
        for j in range(COLS):
            A[i + ROWS * j] = a[j]
        b[i] = sum(abs(a[j]) * u[j] for j in range(COLS)) + 1.0 + rng.uniform(0.0, 1.0)
        assert Fraction(b[i]) > sum(abs(Fraction(a[j])) * Fraction(u[j]) for j in range(COLS))
    optimum = -sum(abs(Fraction(c[j])) * Fraction(u[j]) for j in range(COLS))
    return A, b, c, optimum


def objective_false_claims(A, b, c, optimum, result, settings):
    """What is wrong with the objective fields of a box's result: the bound
    above the exact optimum (whose point has a norm far below any radius
    asked), an objective that is not c'lambda as rounded, a verdict optimal
    that the proofs do not give."""
    wrong = false_claims(A, b, result, settings, check_objective=False)
    value = 0.0
    for j in range(COLS):
        value = value + c[j] * result.lambda_[j]
    if value != result.objective:
        wrong.append("objective %r, c'lambda %r" % (result.objective, value))
    bound, radius = result.objective_bound, result.objective_bound_radius
    if math.isnan(bound) or not (radius == settings.objective_radius or math.isinf(radius)):
        wrong.append("objective bound %r for the radius %r" % (bound, radius))
    elif bound != -math.inf and Fraction(bound) > optimum:
        wrong.append("objective bound %r above the optimum %r" % (bound, float(optimum)))
    gap_met = (result.certified_feasible and
               math.nextafter(result.objective - bound, math.inf)
               <= settings.objective_gap_goal * max(1.0, abs(result.objective)))
    if (result.verdict == OPTIMAL) != bool(gap_met):
        wrong.append("verdict %d where the gap is %r" % (result.verdict, result.objective - bound))
    return wrong


def nearest_in_box(rng):
    """A box LP's rows with a point x_ref, inside or outside the box: its
    nearest point clips x_ref to the box, 1/2 |clip - x_ref|^2 exactly."""
    A, b, _, _ = box_lp(rng)
    u = [b[2 * j] for j in range(COLS)]
    x_ref = [rng.uniform(-2.0, 2.0) * u[j] for j in range(COLS)]
    optimum = sum((Fraction(x) - min(max(Fraction(x), -Fraction(w)), Fraction(w))) ** 2
                  for x, w in zip(x_ref, u)) / 2
    return A, b, x_ref, optimum


def deepest_in_box(rng):
    """A box LP's rows on 7 columns (the 8th zero): the largest ball inside
    has the box's smallest half-width, and its centre 0 has norm 0."""
    A, b, _, _ = box_lp(rng)
    for i in range(ROWS):
        A[i + ROWS * (COLS - 1)] = 0.0
    return A, b, min(Fraction(b[2 * j]) for j in range(COLS - 1))


def gap_met(result, settings, gap):
    return (result.certified_feasible and
            math.nextafter(gap, math.inf) <= settings.objective_gap_goal * max(1.0, abs(result.objective)))


def nearest_false_claims(A, b, x_ref, optimum, result, settings):
    """What is wrong with a nearest point's result: an objective that is not
    1/2 |lambda - x_ref|^2 as rounded, a bound above the exact optimum or
    for a radius other than Inf, a verdict optimal the proofs do not give."""
    wrong = false_claims(A, b, result, settings, check_objective=False)
    total = 0.0
    for j in range(COLS):
        difference = result.lambda_[j] - x_ref[j]
        total = total + difference * difference
    if 0.5 * total != result.objective:
        wrong.append("objective %r, 1/2 |lambda - x_ref|^2 %r" % (result.objective, 0.5 * total))
    bound = result.objective_bound
    if math.isnan(bound) or result.objective_bound_radius != math.inf:
        wrong.append("bound %r for the radius %r" % (bound, result.objective_bound_radius))
    elif bound != -math.inf and Fraction(bound) > optimum:
        wrong.append("bound %r above the optimum %r" % (bound, float(optimum)))
    if (result.verdict == OPTIMAL) != bool(gap_met(result, settings, result.objective - bound)):
        wrong.append("verdict %d where the gap is %r" % (result.verdict, result.objective - bound))
    return wrong


def ball_fits(A, b, x, r, cols):
    """Whether the ball of radius r about x lies inside A x <= b, exactly."""
    A, b, x, r = exact(A), exact(b), exact(x), Fraction(r)
    for i in range(ROWS):
        slack = b[i] - product(A, x, i, ROWS, cols)
        if slack < 0 or slack * slack < r * r * sum(A[i + ROWS * j] ** 2 for j in range(cols)):
            return False
    return True


def random_objective_false_claims(A, b, x_ref, nearest, deepest, settings):
    """What is wrong with the nearest or deepest point of a problem whose
    optimum is not known: a nearest bound above the exact distance of a
    point proven feasible; a deepest radius whose ball does not fit, or a
    bound below it for a centre within the bound's radius. The deepest
    point is that of A's first 7 columns."""
    seven = [a if k < ROWS * (COLS - 1) else 0.0 for k, a in enumerate(A)]
    wrong = false_claims(seven, b, deepest, settings, check_objective=False, cols=COLS - 1)
    wrong += false_claims(A, b, nearest, settings, check_objective=False)
    if nearest.certified_feasible and nearest.objective_bound != -math.inf:
        distance = sum((Fraction(l) - Fraction(x)) ** 2 for l, x in zip(nearest.lambda_, x_ref)) / 2
        if math.isnan(nearest.objective_bound) or Fraction(nearest.objective_bound) > distance:
            wrong.append("nearest bound %r above the distance %r of lambda" % (
                nearest.objective_bound, float(distance)))
    radius, bound = deepest.objective, deepest.objective_bound
    centre = list(deepest.lambda_)[:COLS - 1]
    if math.isnan(radius) or radius < 0 or (radius > 0 and not ball_fits(
            seven, b, centre, radius, COLS - 1)):
        wrong.append("deepest radius %r not proven about its centre" % radius)
    elif math.isnan(bound) or (radius > 0 and bound < radius and (
            math.isinf(deepest.objective_bound_radius) or
            sum(Fraction(v) ** 2 for v in centre) <= Fraction(deepest.objective_bound_radius) ** 2)):
        wrong.append("deepest bound %r below the radius %r proven" % (bound, radius))
    return wrong


def deepest_false_claims(A, b, largest, result, settings):
    """What is wrong with a deepest point's result: a radius whose ball does
    not fit, or that is above the largest; a bound below the largest (whose
    centre 0 lies in every ball of centres); a verdict optimal the proofs do
    not give."""
    cols = COLS - 1
    wrong = false_claims(A, b, result, settings, check_objective=False)
    radius, bound = result.objective, result.objective_bound
    if math.isnan(radius) or radius < 0 or (radius > 0 and not ball_fits(
            A, b, list(result.lambda_)[:cols], radius, cols)):
        wrong.append("radius %r not proven about its centre" % radius)
    elif Fraction(radius) > largest:
        wrong.append("radius %r above the largest %r" % (radius, float(largest)))
    if math.isnan(bound) or not (result.objective_bound_radius == settings.objective_radius
                                 or math.isinf(result.objective_bound_radius)):
        wrong.append("bound %r for the radius %r" % (bound, result.objective_bound_radius))
    elif Fraction(bound) < largest if math.isfinite(bound) else bound == -math.inf:
        wrong.append("bound %r below the largest %r" % (bound, float(largest)))
    if (result.verdict == OPTIMAL) != bool(gap_met(result, settings, bound - radius)):
        wrong.append("verdict %d where the gap is %r" % (result.verdict, bound - radius))
    return wrong


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.polyfeas_default_settings.argtypes = [ctypes.POINTER(Settings)]
        self.lib.polyfeas_prove_settings.argtypes = [ctypes.POINTER(Settings)]
        self.lib.polyfeas_solve.argtypes = [ctypes.POINTER(ctypes.c_double)] * 2 + [
            ctypes.POINTER(Settings), ctypes.POINTER(Result)]
        self.lib.polyfeas_solve_batch.argtypes = [
            ctypes.c_size_t, ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double),
            ctypes.POINTER(Settings), ctypes.POINTER(Result), ctypes.c_int]
        self.lib.polyfeas_solve_sized.argtypes = [
            ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_double), ctypes.POINTER(Settings), ctypes.POINTER(Result)]
        self.lib.polyfeas_solve_batch_sized.argtypes = [
            ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(ctypes.c_double),
            ctypes.POINTER(ctypes.c_double), ctypes.POINTER(Settings), ctypes.POINTER(Result),
            ctypes.c_int]
        self.lib.polyfeas_optimal_settings.argtypes = [ctypes.POINTER(Settings)]
        self.lib.polyfeas_solve_problem.argtypes = [
            ctypes.POINTER(Problem), ctypes.POINTER(Settings), ctypes.POINTER(Result)]
        self.lib.polyfeas_verdict_name.restype = ctypes.c_char_p
        self.lib.polyfeas_verdict_name.argtypes = [ctypes.c_int32]

    def settings(self, configuration, overrides=None):
        s = Settings()
        configuration = dict(configuration)
        if configuration.pop("prove", 0):
            self.lib.polyfeas_prove_settings(ctypes.byref(s))
        else:
            self.lib.polyfeas_default_settings(ctypes.byref(s))
        for key, value in list(configuration.items()) + list((overrides or {}).items()):
            if hasattr(s, key):
                kind = type(getattr(s, key))
                setattr(s, key, kind(value) if kind is float else int(value))
        return s

    def optimal_settings(self):
        s = Settings()
        self.lib.polyfeas_optimal_settings(ctypes.byref(s))
        return s

    def solve_objective(self, A, b, c, settings, nearest=None, deepest=0):
        """A 42 x 8 problem (42 x 7 for deepest) with the objective c, or
        the point nearest to `nearest`, or its deepest point, by
        polyfeas_solve_problem."""
        double_p = ctypes.POINTER(ctypes.c_double)
        arrays = [None if v is None else ctypes.cast((ctypes.c_double * len(v))(*v), double_p)
                  for v in (A, b, c, nearest)]
        problem = Problem(ROWS, COLS - deepest, arrays[0], ROWS, arrays[1], arrays[2],
                          arrays[3], None, deepest)
        result = Result()
        assert self.lib.polyfeas_solve_problem(ctypes.byref(problem), ctypes.byref(settings),
                                               ctypes.byref(result)) == 0
        return result

    def solve(self, A, b, settings):
        result = Result()
        assert self.lib.polyfeas_solve((ctypes.c_double * len(A))(*A),
                                       (ctypes.c_double * len(b))(*b), ctypes.byref(settings),
                                       ctypes.byref(result)) == 0
        return result

    def solve_batch(self, problems, settings):
        A = [a for p in problems for a in p[0]]
        b = [v for p in problems for v in p[1]]
        results = (Result * len(problems))()
        assert self.lib.polyfeas_solve_batch(
            len(problems), (ctypes.c_double * len(A))(*A), (ctypes.c_double * len(b))(*b),
            ctypes.byref(settings), results, 0) == 0
        return list(results)


    def solve_sized(self, rows, cols, A, b, settings):
        result = Result()
        assert self.lib.polyfeas_solve_sized(
            rows, cols, (ctypes.c_double * len(A))(*A), rows, (ctypes.c_double * len(b))(*b),
            ctypes.byref(settings), ctypes.byref(result)) == 0
        return result

    def solve_batch_sized(self, rows, cols, problems, settings):
        A = [a for p in problems for a in p[0]]
        b = [v for p in problems for v in p[1]]
        results = (Result * len(problems))()
        assert self.lib.polyfeas_solve_batch_sized(
            len(problems), rows, cols, (ctypes.c_double * len(A))(*A),
            (ctypes.c_double * len(b))(*b), ctypes.byref(settings), results, 0) == 0
        return list(results)


def main():
    global Settings, Result
    arguments = sys.argv[1:]
    abi = arguments.index("--abi")
    Settings, Result = public_structs(arguments[abi + 1])
    del arguments[abi:abi + 2]
    library = Library(arguments[0])
    cases_dir = arguments[1]
    per_family = int(arguments[2]) if len(arguments) > 2 else 600
    names = [library.lib.polyfeas_verdict_name(v) for v in (UNKNOWN, FEASIBLE, INFEASIBLE, OPTIMAL, 4)]
    assert names == [b"unknown", b"feasible", b"infeasible", b"optimal", None], names

    failures = []
    checked = 0

    def check(label, A, b, result, settings, rows=ROWS, cols=COLS):
        nonlocal checked
        checked += 1
        wrong = false_claims(A, b, result, settings, rows, cols)
        if wrong:
            failures.append("%s: %s" % (label, "; ".join(wrong)))

    print("%-20s %-18s %8s %8s %8s %10s" % ("problems", "stop", "feasible", "infeas.",
                                             "unknown", "mean steps"))
    for name, A, b, overrides in reference_cases(cases_dir):
        for stop, configuration in CONFIGURATIONS:
            settings = library.settings(configuration, overrides)
            result = library.solve(A, b, settings)
            check("%s, %s" % (name, stop), A, b, result, settings)
            print("%-20s %-18s %-26s %10d" % (name[:20], stop,
                                              names[result.verdict].decode(), result.steps))

    rng = random.Random(20261222)
    fractions_proven = {}
    stop_steps = Counter()
    for family, (name, make) in enumerate(FAMILIES):
        # The families first checked here keep their problems; the others
        # have fewer (those of unequal pairs and extremes, from the pair
        # x1.5 on, fewer still), and their own seeds.
        count = (per_family if family < 5 else max(1, per_family // 6) if family < FIRST_ADDED
                 else max(1, per_family // 12))
        family_rng = rng if family < 5 else random.Random(20261225 + family)
        problems = [make(family_rng) for _ in range(count)]
        for stop, configuration in CONFIGURATIONS:
            if family < 5 and stop in ("feasible stop", "prove"):
                count_here = max(1, count // 3)
            else:
                count_here = count
            settings = library.settings(configuration)
            results = library.solve_batch(problems[:count_here], settings)
            # A few alone as well: the batch is held to their bits elsewhere,
            # the claims of both are checked here.
            for k in range(0, count_here, 97):
                check("%s %d alone, %s" % (name, k, stop), *problems[k],
                      library.solve(*problems[k], settings), settings)
            for k, ((A, b), result) in enumerate(zip(problems, results)):
                check("%s %d, %s" % (name, k, stop), A, b, result, settings)
            verdicts = Counter(r.verdict for r in results)
            mean_steps = sum(r.steps for r in results) / len(results)
            print("%-20s %-18s %8.1f%% %7.1f%% %7.1f%% %10.2f" % (
                name, stop, 100.0 * verdicts[FEASIBLE] / count_here,
                100.0 * verdicts[INFEASIBLE] / count_here, 100.0 * verdicts[UNKNOWN] / count_here,
                mean_steps))
            fractions_proven[name, stop] = verdicts
            if name == "infeasible" and stop == "on":
                stop_steps = Counter(r.steps for r in results if r.verdict == INFEASIBLE)

    sized_per_kind = max(1, per_family // 10)
    for rows, cols in SIZES:
        for infeasible in (False, True):
            problems = [sized_problem(rng, rows, cols, infeasible) for _ in range(sized_per_kind)]
            name = "%dx%d %s" % (rows, cols, "infeasible" if infeasible else "feasible")
            for stop, configuration in CONFIGURATIONS:
                settings = library.settings(configuration)
                results = library.solve_batch_sized(rows, cols, problems, settings)
                results.append(library.solve_sized(rows, cols, *problems[0], settings))
                for k, ((A, b), result) in enumerate(zip(problems + problems[:1], results)):
                    check("%s %d, %s" % (name, k, stop), A, b, result, settings, rows, cols)
                expected = INFEASIBLE if infeasible else FEASIBLE
                proven = sum(r.verdict == expected for r in results)
                print("%-20s %-18s %8.1f%% proven" % (name, stop, 100.0 * proven / len(results)))
                if proven < 0.9 * len(results):
                    failures.append("%s, %s: only %d of %d proven" % (
                        name, stop, proven, len(results)))

    # Linear objectives on boxes, with the preset optimal and with the defaults.
    for name, settings in (("box LP, optimal", library.optimal_settings()),
                           ("box LP, defaults", library.settings({}))):
        gaps_met = 0
        for k in range(max(1, per_family // 4)):
            A, b, c, optimum = box_lp(rng)
            result = library.solve_objective(A, b, c, settings)
            checked += 1
            for claim in objective_false_claims(A, b, c, optimum, result, settings):
                failures.append("%s %d: %s" % (name, k, claim))
            gap = Fraction(result.objective) - Fraction(result.objective_bound) \
                if math.isfinite(result.objective_bound) else math.inf
            gaps_met += gap <= Fraction(1e-6) * max(1, abs(optimum))
        count = max(1, per_family // 4)
        print("%-20s %8.1f%% with a proven gap within 1e-6" % (name, 100.0 * gaps_met / count))
        if settings.eps < 1e-9 and gaps_met < 0.99 * count:
            failures.append("%s: only %d of %d gaps proven within 1e-6" % (name, gaps_met, count))

    # Nearest and deepest points of boxes, with the preset optimal and the defaults.
    for name, settings in (("optimal", library.optimal_settings()),
                           ("defaults", library.settings({}))):
        count = max(1, per_family // 4)
        gaps_met = Counter()
        for k in range(count):
            A, b, x_ref, optimum = nearest_in_box(rng)
            result = library.solve_objective(A, b, None, settings, nearest=x_ref)
            checked += 1
            for claim in nearest_false_claims(A, b, x_ref, optimum, result, settings):
                failures.append("nearest in a box, %s %d: %s" % (name, k, claim))
            gaps_met["nearest"] += result.verdict == OPTIMAL
            A, b, largest = deepest_in_box(rng)
            result = library.solve_objective(A, b, None, settings, deepest=1)
            checked += 1
            for claim in deepest_false_claims(A, b, largest, result, settings):
                failures.append("deepest in a box, %s %d: %s" % (name, k, claim))
            gaps_met["deepest"] += result.verdict == OPTIMAL
        for kind in ("nearest", "deepest"):
            print("%-20s %8.1f%% optimal" % ("%s in a box, %s" % (kind, name),
                                             100.0 * gaps_met[kind] / count))
            if settings.eps < 1e-9 and gaps_met[kind] < 0.99 * count:
                failures.append("%s in a box, %s: only %d of %d optimal" % (
                    kind, name, gaps_met[kind], count))

    # Nearest and deepest points of the first families' problems, with the preset optimal.
    settings = library.optimal_settings()
    for family, (name, make) in enumerate(FAMILIES[:5]):
        family_rng = random.Random(20270104 + family)
        for k in range(max(1, per_family // 20)):
            A, b = make(family_rng)
            x_ref = [family_rng.gauss(0.0, 3.0) for _ in range(COLS)]
            nearest = library.solve_objective(A, b, None, settings, nearest=x_ref)
            seven = [a if i < ROWS * (COLS - 1) else 0.0 for i, a in enumerate(A)]
            deepest = library.solve_objective(seven, b, None, settings, deepest=1)
            checked += 2
            for claim in random_objective_false_claims(A, b, x_ref, nearest, deepest, settings):
                failures.append("%s %d, nearest and deepest: %s" % (name, k, claim))

    within_10 = sum(n for steps, n in stop_steps.items() if steps <= 10)
    print("infeasible family, stop on: iterations at the stop %s; within 10 iterations: "
          "%.1f%%" % (dict(sorted(stop_steps.items())), 100.0 * within_10 / per_family))
    print("%d results checked exactly, %d false claims" % (checked, len(failures)))
    for failure in failures[:20]:
        print("FALSE CLAIM:", failure)

    weak = []
    if fractions_proven["comfortable", "off"][FEASIBLE] < 0.9 * per_family:
        weak.append("fewer than 90% of the comfortable family proven feasible")
    if within_10 < 0.95 * per_family:
        weak.append("fewer than 95% of the infeasible family stopped, proven, within 10 "
                    "iterations")
    for name in PROVEN_PAIRS:
        verdicts = fractions_proven[name, "prove"]
        if verdicts[INFEASIBLE] < 0.99 * sum(verdicts.values()):
            weak.append("fewer than 99%% of %s proven infeasible under prove" % name)
    for problem in weak:
        print("TOO WEAK:", problem)
    return 1 if failures or weak else 0


if __name__ == "__main__":
    sys.exit(main())
