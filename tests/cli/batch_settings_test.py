#!/usr/bin/env python3
"""The tool's --batch: settings no caller could mean give an error line each,
with polyfeas_batch's identifiers and texts, and the lines around them their
results.

usage: batch_settings_test.py POLYFEAS_BINARY
"""
import json
import math
import subprocess
import sys

TOOL = sys.argv[1]
ROWS, COLS = 42, 8
UNKNOWN, INVALID = "polyfeas_batch:unknownSetting", "polyfeas_batch:invalidSetting"

# Each line's settings, and the error line it must give (None: results).
LINES = [
    ({"max_iters": 5}, None),
    ({"maxiters": 5}, (UNKNOWN, "settings.maxiters is not a setting of polyfeas_batch; the nearest is max_iters.")),
    ({"max_iter": 5}, (UNKNOWN, "settings.max_iter is not a setting of polyfeas_batch; the nearest is max_iters.")),
    ({"max_iters": [1, 2]}, (INVALID, "settings.max_iters must be a numeric scalar.")),
    (5, (INVALID, "settings must be a 1x1 structure.")),
    ("verbose", (INVALID, "settings must be a 1x1 structure.")),
    ({"max_iters": -1}, (INVALID, "settings.max_iters must not be negative.")),
    ({"refine_steps": -1}, (INVALID, "settings.refine_steps must not be negative.")),
    ({"eps": -1}, (INVALID, "settings.eps must not be negative.")),
    ({"eps": "NaN"}, (INVALID, "settings.eps must not be NaN.")),
    ({"resid_tol": "NaN"}, (INVALID, "settings.resid_tol must not be NaN.")),
    ({"kkt_reg": -1e-7}, (INVALID, "settings.kkt_reg must not be negative.")),
    ({"kkt_reg": "NaN"}, (INVALID, "settings.kkt_reg must not be NaN.")),
    ({"feasible_margin_goal": -1}, (INVALID, "settings.feasible_margin_goal must not be negative.")),
    ({"feasible_margin_goal": "NaN"}, (INVALID, "settings.feasible_margin_goal must not be NaN.")),
    ({"infeasible_radius_goal": "NaN"}, (INVALID, "settings.infeasible_radius_goal must not be NaN.")),
    ({"prove": "NaN"}, (INVALID, "settings.prove must not be NaN.")),
    ({"prove": [1, 1]}, (INVALID, "settings.prove must be a numeric scalar.")),
    # Values at the edges of their meaning, and a structure made for polyfeas.
    ({"eps": 0, "resid_tol": "Inf", "max_iters": 0, "kkt_reg": 0, "infeasible_radius_goal": "Inf"}, None),
    ({"eps": 1e-5, "max_iters": 20, "refine_steps": 2, "verbose": 0, "better_start": 1,
      "verbose_refinement": 0, "debug": 0, "kkt_reg": 1e-8, "s_init": 1, "z_init": 1,
      "resid_tol": 1e-7, "extra_solves": 0, "prepare_for_c": 0}, None),
]


# Settings that must give the same result as each other: the preset is
# applied first wherever it stands, the line's other keys override it, and
# prove 0 is no preset at all.
PRESET = {"stop_when_feasible": 1, "stop_when_infeasible": 1, "scale_rows": 1,
          "kkt_reg": 1e-12, "eps": 1e-12, "resid_tol": 1e-13}
SAME = [
    [{"max_iters": 3, "prove": 1}, {"prove": True, "max_iters": 3}, dict(PRESET, max_iters=3)],
    [{"prove": 0}, {}],
]


def problem():
    A = [[math.cos(0.7 * (i + 1) * (j + 1)) for j in range(COLS)] for i in range(ROWS)]
    return {"A": A, "b": [1.0] * ROWS}


def main():
    params = problem()
    text = "".join(json.dumps({"params": params, "settings": settings}) + "\n" for settings, _ in LINES)
    out = subprocess.run([TOOL, "--batch", "-"], input=text, capture_output=True, text=True, timeout=120)
    failures = []
    if out.returncode != 1:
        failures.append(f"exit {out.returncode}, expected 1 (stderr {out.stderr!r})")
    lines = {line["line"]: line for line in map(json.loads, out.stdout.splitlines())}
    for number, (settings, expected) in enumerate(LINES, start=1):
        line = lines.get(number, {})
        if expected is None:
            if "vars" not in line:
                failures.append(f"line {number} ({settings}): no results but {line}")
        elif (line.get("identifier"), line.get("error")) != expected:
            failures.append(f"line {number} ({settings}): {line}, expected {expected}")
    failures += same_results(params)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def same_results(params):
    """Why the lines of a group of SAME did not give one result; empty when they did."""
    settings = [group_settings for group in SAME for group_settings in group]
    text = "".join(json.dumps({"params": params, "settings": s}) + "\n" for s in settings)
    out = subprocess.run([TOOL, "--batch", "-"], input=text, capture_output=True, text=True, timeout=120)
    statuses = [json.dumps({k: v for k, v in json.loads(line).items() if k != "line"})
                for line in out.stdout.splitlines()]
    failures, first = [], 0
    for group in SAME:
        for k in range(first, first + len(group)):
            if statuses[k] != statuses[first]:
                failures.append(f"{settings[k]} gave {statuses[k]}, {settings[first]} {statuses[first]}")
        first += len(group)
    if '"stop_reason": "feasible"' not in statuses[0]:
        failures.append(f"the preset did not stop at a proven point: {statuses[0]}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
