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
    # Values at the edges of their meaning, and a structure made for polyfeas.
    ({"eps": 0, "resid_tol": "Inf", "max_iters": 0, "kkt_reg": 0, "infeasible_radius_goal": "NaN"}, None),
    ({"eps": 1e-5, "max_iters": 20, "refine_steps": 2, "verbose": 0, "better_start": 1,
      "verbose_refinement": 0, "debug": 0, "kkt_reg": 1e-8, "s_init": 1, "z_init": 1,
      "resid_tol": 1e-7, "extra_solves": 0, "prepare_for_c": 0}, None),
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
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
