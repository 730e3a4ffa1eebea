#!/usr/bin/env python3
"""The command-line tool's input handling, output and exit statuses, end to end.

usage: cli_test.py POLYFEAS_BINARY EXAMPLES_DIR [RUN_SCRIPT]

With RUN_SCRIPT (scripts/run.sh), also checks that the script runs this tool
on the default problem when given only options.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

TOOL, EXAMPLES = sys.argv[1], sys.argv[2]
RUN_SCRIPT = sys.argv[3] if len(sys.argv) > 3 else None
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
    ("no problem given", [], None, None, 2, "", "PROBLEM, --batch or --batch-npy is required"),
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
    expected = {"console": "", "error": NO_INPUTS, "identifier": "polyfeas:notEnoughArguments",
                "vars": None, "status": None}
    if p.returncode != 1 or got != expected:
        problems.append(f"--json {{}}: exit {p.returncode}, {got!r}")
    if NO_INPUTS not in p.stderr.decode():
        problems.append("--json {}: the message is not on standard error")

    p = run(["--json", "-"], read("feasible.json"))
    got = json_of(p)
    if (p.returncode != 0 or not isinstance(got, dict)
            or list(got) != ["console", "error", "identifier", "vars", "status", "proofs",
                             "proofs_error"]
            or got["error"] is not None or got["identifier"] is not None
            or len(got["vars"]["lambda"]) != 8
            or list(got["status"]) != ["optval", "gap", "steps", "converged"]
            or got["status"]["converged"] != 1.0 or not got["console"].startswith("iter")):
        problems.append(f"--json feasible: exit {p.returncode}, {p.stdout[:300]!r}")
    return problems


def check_failed_writes():
    """Output that cannot be written is an error: exit 1, the reason on standard error."""
    problems = []
    feasible = example("feasible.json")
    read_end, write_end = os.pipe()
    os.close(read_end)
    closed_pipe = write_end
    for name, args, reason in [
            ("--json to a full disk", ["--json", feasible], "No space left on device"),
            ("console text to a full disk", [feasible], "No space left on device"),
            ("--help to a full disk", ["--help"], "No space left on device"),
            ("--json to a closed pipe", ["--json", feasible], "Broken pipe")]:
        target = closed_pipe if "pipe" in name else open("/dev/full", "wb")
        p = subprocess.run([TOOL] + args, stdout=target, stderr=subprocess.PIPE, timeout=60)
        if target is not closed_pipe:
            target.close()
        stderr = p.stderr.decode(errors="replace")
        expected = f"polyfeas: cannot write to standard output: {reason}"
        if p.returncode != 1 or expected not in stderr:
            problems.append(f"{name}: exit {p.returncode}, standard error {stderr[:200]!r}")
    os.close(closed_pipe)
    return problems


def check_interrupt():
    """SIGINT during an endless run stops it with the plug-in's interrupt error."""
    with open(example("feasible.json")) as f:
        problem = json.load(f)
    problem["settings"] = {"verbose": 0, "extra_solves": 1e9}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "endless.json")
        with open(path, "w") as f:
            json.dump(problem, f)
        p = subprocess.Popen([TOOL, "--json", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.0)
    p.send_signal(signal.SIGINT)
    sent = time.monotonic()
    try:
        stdout, stderr = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        return ["SIGINT: the tool still ran 10 s after the interrupt"]
    print(f"SIGINT to exit: {time.monotonic() - sent:.3f} s")
    got = json_of(subprocess.CompletedProcess([], 0, stdout))
    if (p.returncode != 1 or got is None or got["error"] != "interrupted."
            or got["identifier"] != "polyfeas:interrupted"
            or b"Error using polyfeas\ninterrupted.\n" not in stderr):
        return [f"SIGINT: exit {p.returncode}, {stdout[:200]!r}, {stderr[:200]!r}"]
    return []


def check_run_script():
    """scripts/run.sh with options only runs the default problem."""
    env = dict(os.environ, POLYFEAS_TOOL=TOOL)
    p = subprocess.run([RUN_SCRIPT, "--json"], capture_output=True, env=env, timeout=60)
    expected = run(["--json", example("feasible.json")], None)
    if p.returncode != 0 or p.stdout != expected.stdout:
        return [f"run.sh --json: exit {p.returncode}, {p.stdout[:200]!r} {p.stderr[:200]!r}"]
    return []


def main():
    problems = []
    for case in CASES:
        problems += check_case(*case)
    checks = [check_json_shape, check_failed_writes, check_interrupt]
    if RUN_SCRIPT:
        checks.append(check_run_script)
    for check in checks:
        problems += check()
    for line in problems:
        print(line)
    total = len(CASES) + len(checks)
    print(f"{total - len(problems)}/{total} tool cases as expected" if not problems
          else f"{len(problems)} problem(s)")
    sys.exit(1 if problems else 0)


main()
