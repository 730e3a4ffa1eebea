#!/usr/bin/env python3
"""Records the regression transcripts of this folder with a build of the tool.

usage: record.py POLYFEAS_BINARY

Each transcript is a problem (NAME.json: an example problem of examples/ with
settings that reach one path of the plug-in) and what `polyfeas --json` printed
for it (NAME.expected.json). They were recorded once from our own Linux build;
every other build (Octave, Windows) must reproduce them bit for bit, so record
again only when a change of results is intended.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples")

# name: (example problem, settings or None for a one-input call, change to the data)
TRANSCRIPTS = {
    "feasible_one_input": ("feasible", None, None),
    "infeasible_default": ("infeasible", {}, None),
    "max_iters_0": ("feasible", {"max_iters": 0}, None),
    "max_iters_1": ("feasible", {"max_iters": 1}, None),
    "max_iters_truncated": ("infeasible", {"max_iters": 7.9}, None),
    "simple_start": ("feasible", {"better_start": 0, "s_init": 2, "z_init": 0.5}, None),
    "refine_0": ("feasible", {"refine_steps": 0, "verbose_refinement": 1}, None),
    "refine_2_settings": ("with_settings", None, None),
    "kkt_reg_0_debug": ("feasible", {"kkt_reg": 0, "debug": 1}, None),
    "kkt_reg_large": ("feasible", {"kkt_reg": 0.01}, None),
    "eps_0_quiet": ("feasible", {"eps": 0, "verbose": 0, "max_iters": 30}, None),
    "resid_tol_nan": ("feasible", {"resid_tol": "NaN", "max_iters": 5}, None),
    "extra_solves_debug": ("feasible", {"extra_solves": 2, "debug": 1, "max_iters": 2}, None),
    "prepare_for_c": ("feasible", {"prepare_for_c": 1, "verbose": 0}, None),
    # Which NaN an operation on two NaNs returns depends on the compiler's
    # choice of operand order, so these two print no table: a NaN's sign
    # would differ between builds.
    "nan_in_A": ("feasible", {"max_iters": 3, "verbose": 0}, ("A", 5, 2, "NaN")),
    "inf_in_b": ("feasible", {"max_iters": 3, "verbose": 0}, ("b", 7, None, "Inf")),
    "zero_row": ("feasible", None, ("A_row_zero", 4, None, None)),
    "b_wrong_size": ("feasible", None, ("b_short", None, None, None)),
}


def load(name):
    with open(os.path.join(EXAMPLES, name + ".json")) as f:
        return json.load(f)


def build(base, settings, change):
    problem = load(base)
    if settings is not None:
        problem["settings"] = settings
    if change:
        what, i, j, value = change
        params = problem["params"]
        if what == "A":
            params["A"][i][j] = value
        elif what == "b":
            params["b"][i] = value
        elif what == "A_row_zero":
            params["A"][i] = [0.0] * 8
        elif what == "b_short":
            params["b"] = params["b"][:41]
    return problem


def main():
    tool = sys.argv[1]
    for name, (base, settings, change) in TRANSCRIPTS.items():
        problem_path = os.path.join(HERE, name + ".json")
        with open(problem_path, "w") as f:
            json.dump(build(base, settings, change), f)
            f.write("\n")
        out = subprocess.run([tool, "--json", problem_path], capture_output=True, text=True)
        json.loads(out.stdout)
        with open(os.path.join(HERE, name + ".expected.json"), "w") as f:
            f.write(out.stdout.rstrip("\n") + "\n")
        print(f"{name}: exit {out.returncode}")


if __name__ == "__main__":
    main()
