#!/usr/bin/env python3
"""The command-line tool's input handling and exit statuses, end to end.

usage: cli_test.py POLYFEAS_BINARY EXAMPLES_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

TOOL, EXAMPLES = sys.argv[1], sys.argv[2]
NO_INPUTS = "Not enough arguments: You need to specify at least the parameters.\n"
NO_PARAMS = ("could not find params.A.\ncould not find params.b.\n"
             "Error: 2 parameters are invalid.\n")


def example(name):
    return os.path.join(EXAMPLES, name)


def read(name):
    with open(example(name)) as f:
        return f.read()


# name, arguments ({file} is a file holding `content`), content, standard input,
# exit status, text that standard output must contain (or equal, for ==...),
# text that standard error must contain.
CASES = [
    ("help", ["--help"], None, None, 0, "EXIT STATUS", ""),
    ("no problem given", [], None, None, 2, "", "PROBLEM is required"),
    ("unknown option", ["--fast", "{file}"], "{}", None, 2, "", "--fast"),
    ("missing file", ["/nonexistent/problem.json"], None, None, 2, "",
     "polyfeas: /nonexistent/problem.json: cannot open: "),
    ("directory", [tempfile.gettempdir()], None, None, 2, "", "cannot"),
    ("syntax error, with its line and column", ["{file}"],
     '{"params": {\n  "A": [[1, 2],\n        [3 4]]}}', None, 2, "",
     ": line 3, column 12: syntax error while parsing array"),
    ("empty file", ["{file}"], "", None, 2, "", "line 1, column 1: "),
    ("deep nesting", ["{file}"], "[" * 100000, None, 2, "",
     "line 1, column 65: nesting deeper than 64 levels"),
    ("deep nesting on standard input", ["-"], None, '{"a":' * 100000, 2, "",
     "polyfeas: <stdin>: line 1, column 321: nesting deeper than 64 levels"),
    ("input too large", ["-"], None, " " * (5 << 20), 2, "", "larger than 4 MiB"),
    ("ragged rows", ["{file}"], '{"params": {"A": [[1, 2], [3]]}}', None, 2, "",
     "params.A: row 2 has 1 entries where row 1 has 2"),
    ("a row that is no list", ["{file}"], '{"params": {"A": [[1], 2, [3]]}}', None, 2, "",
     "params.A: row 2 is not a list of numbers"),
    ("non-numeric entry", ["{file}"], '{"params": {"b": [1, "one"]}}', None, 2, "",
     'params.b: entry 2 is not a number (it is the string "one"'),
    ("matrix nested 3 deep", ["{file}"], '{"params": {"A": [[[1]]]}}', None, 2, "",
     "params.A: row 1, entry 1 is a list: a matrix nests at most 2 levels"),
    ("top level not an object", ["{file}"], "[]", None, 2, "", "the top level is a list"),
    ("{} is a call without inputs", ["{file}"], "{}", None, 1, "==", NO_INPUTS),
    ("params without A and b", ["{file}"], '{"params": {}}', None, 1, "==" + NO_PARAMS,
     "invalid parameters found."),
    ("a feasible problem", [example("feasible.json")], None, None, 0,
     "vars.lambda =", ""),
    ("an infeasible problem", [example("infeasible.json")], None, None, 3, "converged: 0", ""),
    ("settings are applied", [example("with_settings.json")], None, None, 0,
     "Initial residual before refinement has norm squared", ""),
    ("problem on standard input", ["-"], None, read("feasible.json"), 0, "converged: 1", ""),
]


def run(args, stdin):
    return subprocess.run([TOOL] + args, input=stdin.encode() if stdin is not None else b"",
                          capture_output=True, timeout=60)


def check_case(name, args, content, stdin, status, out, err):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "problem.json")
        if content is not None:
            with open(path, "w") as f:
                f.write(content)
        p = run([a.replace("{file}", path) for a in args], stdin)
    stdout, stderr = p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
    problems = []
    if p.returncode != status:
        problems.append(f"exit status {p.returncode}, expected {status}")
    if out.startswith("=="):
        if stdout != out[2:]:
            problems.append(f"standard output {stdout[:200]!r}, expected {out[2:]!r}")
    elif out not in stdout:
        problems.append(f"standard output lacks {out!r}: {stdout[:200]!r}")
    if err not in stderr:
        problems.append(f"standard error lacks {err!r}: {stderr[:200]!r}")
    return [f"{name}: {p}" for p in problems]


def json_of(p):
    try:
        return json.loads(p.stdout)
    except ValueError:
        return None


def check_json_shape():
    """--json gives the reference shape, after an error exit and after a solve."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "empty.json")
        with open(path, "w") as f:
            f.write("{}")
        p = run(["--json", path], None)
    got = json_of(p)
    expected = {"console": "", "error": NO_INPUTS, "vars": None, "status": None}
    if p.returncode != 1 or got != expected:
        problems.append(f"--json {{}}: exit {p.returncode}, {got!r}")
    if NO_INPUTS not in p.stderr.decode():
        problems.append("--json {}: the message is not on standard error")

    p = run(["--json", "-"], read("feasible.json"))
    got = json_of(p)
    if (p.returncode != 0 or not isinstance(got, dict) or list(got) != ["console", "error", "vars", "status"]
            or got["error"] is not None or len(got["vars"]["lambda"]) != 8
            or list(got["status"]) != ["optval", "gap", "steps", "converged"]
            or got["status"]["converged"] != 1.0 or not got["console"].startswith("iter")):
        problems.append(f"--json feasible: exit {p.returncode}, {p.stdout[:300]!r}")
    return problems


def main():
    problems = []
    for case in CASES:
        problems += check_case(*case)
    problems += check_json_shape()
    for line in problems:
        print(line)
    total = len(CASES) + 1
    print(f"{total - len(problems)}/{total} tool cases as expected" if not problems
          else f"{len(problems)} problem(s)")
    sys.exit(1 if problems else 0)


main()
