#!/usr/bin/env python3
"""The tool's --batch mode against single runs of the same tool.

usage: batch_test.py POLYFEAS_BINARY CASES_DIR [--singles N]

Every problem of CASES_DIR (without the keys a batch refuses) and a few
thousand random problems of three families (comfortable, tight, infeasible),
mixed in one JSON Lines input, go through --batch on 1 thread, on 3 and on
every core: the three outputs must be identical, and each result must carry
the bits that `polyfeas --json` gives for its problem alone (for the cases and
N random problems; N = 300 by default). Then bad lines among good ones, empty
input and usage errors.
"""
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile

from failures import check, run_checks

TOOL, CASES = sys.argv[1], sys.argv[2]
SINGLES = int(sys.argv[sys.argv.index("--singles") + 1]) if "--singles" in sys.argv else 300
ROWS, COLS = 42, 8
REFUSED = ("verbose", "verbose_refinement", "debug", "extra_solves", "prepare_for_c")


def random_problem(rng, family):
    A = [[rng.gauss(0.0, 1.0) for _ in range(COLS)] for _ in range(ROWS)]
    x0 = [rng.uniform(-1.0, 1.0) for _ in range(COLS)]
    margin = 1e-9 if family == "tight" else 1.0
    b = [sum(a * x for a, x in zip(row, x0)) + margin * rng.uniform(0.1, 1.0) for row in A]
    if family == "infeasible":
        A[1] = [-a for a in A[0]]
        b[0] = b[1] = -1.0
    return {"params": {"A": A, "b": b}}


def case_problems():
    problems = []
    for name in sorted(os.listdir(CASES)):
        if not name.endswith(".json") or name.endswith(".expected.json"):
            continue
        with open(os.path.join(CASES, name)) as f:
            problem = json.load(f)
        with open(os.path.join(CASES, name[:-5] + ".expected.json")) as f:
            if json.load(f).get("error") is not None:
                continue
        for key in REFUSED:
            problem.get("settings", {}).pop(key, None)
        problems.append(problem)
    return problems


def run(args, stdin):
    return subprocess.run([TOOL] + args, input=stdin, capture_output=True, text=True, timeout=600)


def single(problem):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(problem, f)
    try:
        out = run(["--json", f.name], None)
    finally:
        os.unlink(f.name)
    return json.loads(out.stdout)


def compare(number, batch, alone):
    """Bits agree when the texts agree: the tool writes the shortest digits
    that read back to the same double."""
    where = f"line {number}"
    check(batch["vars"]["lambda"] == alone["vars"]["lambda"], f"{where}: lambda differs")
    b, a = batch["status"], alone["status"]
    check((b["steps"], b["converged"]) == (a["steps"], a["converged"]),
          f"{where}: steps/converged {b['steps']}/{b['converged']} vs {a['steps']}/{a['converged']}")
    if a["steps"] > 0:
        check(b["gap"] == a["gap"], f"{where}: gap differs")
    if a["converged"]:  # polyfeas leaves optval unwritten otherwise
        check(b["optval"] == a["optval"], f"{where}: optval differs")


def check_against_single_runs():
    rng = random.Random(20261222)
    families = ("comfortable", "tight", "infeasible")
    cases = case_problems()
    problems = cases + [random_problem(rng, families[k % 3]) for k in range(3001)]
    text = "".join(json.dumps(p) + "\n" for p in problems)
    outputs = {}
    for threads in ("1", "3", "0"):
        out = run(["--batch", "-", "--threads", threads], text)
        check(out.returncode == 0, f"--threads {threads}: exit {out.returncode}: {out.stderr}")
        outputs[threads] = out.stdout
    check(outputs["1"] == outputs["3"] == outputs["0"], "the outputs differ between thread counts")
    lines = [json.loads(line) for line in outputs["1"].splitlines()]
    check([line["line"] for line in lines] == list(range(1, len(problems) + 1)),
          "result lines are not one per input line, in order")
    chosen = list(range(len(cases))) + list(range(len(cases), len(cases) + SINGLES))
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        alone = list(pool.map(lambda k: single(problems[k]), chosen))
    for k, result in zip(chosen, alone):
        check(result["error"] is None, f"single run of line {k + 1}: {result['error']}")
        compare(k + 1, lines[k], result)
    converged = sum(int(line["status"]["converged"]) for line in lines)
    check(0 < converged < len(lines), "expected both converged and unconverged problems")
    # What each result proves: every infeasible problem of the random set is
    # proven so, and the early stop asked for in a line stops it sooner.
    for number, line in enumerate(lines[len(cases):], start=len(cases) + 1):
        status = line["status"]
        check(len(status["certificate"]) == 42 and status["verdict"] in ("feasible", "infeasible", "unknown"),
              f"line {number}: the proofs' fields")
        if (number - len(cases) - 1) % 3 == 2:
            check(status["verdict"] == "infeasible", f"line {number}: verdict {status['verdict']}")
        if status["verdict"] == "feasible":
            check(status["certified_feasible"] == 1 and status["max_violation"] <= 0,
                  f"line {number}: a feasible verdict without its proof")
    # Lines of one block with other settings are solved with their own.
    infeasible = dict(problems[len(cases) + 2], settings={"stop_when_infeasible": 1})
    out = run(["--batch", "-"], json.dumps(problems[len(cases) + 2]) + "\n" + json.dumps(infeasible) + "\n")
    plain, stopped = (json.loads(line)["status"] for line in out.stdout.splitlines())
    check(plain["steps"] == 25, f"without the early stop: {plain['steps']} steps")
    check(stopped["verdict"] == "infeasible" and stopped["steps"] < 25,
          f"the early stop: {stopped['verdict']} after {stopped['steps']} steps")


def check_bad_lines():
    good = json.dumps(random_problem(random.Random(5), "comfortable"))
    text = "\n".join([
        good,
        "{not json",
        '{"params": {"A": [[1, 2, 3, 4, 5, 6, 7, 8, 9]], "b": [1]}}',
        "",
        '{"params": ' + good[len('{"params": '):-1] + ', "settings": {"verbose": 1}}',
        "{}",
        good,
    ]) + "\n"
    out = run(["--batch", "-"], text)
    check(out.returncode == 1, f"bad lines: exit {out.returncode}, expected 1")
    lines = [json.loads(line) for line in out.stdout.splitlines()]
    numbers = [line["line"] for line in lines]
    check(numbers == [1, 2, 3, 5, 6, 7], f"bad lines: line numbers {numbers}")
    by_line = {line["line"]: line for line in lines}
    check("vars" in by_line[1] and "vars" in by_line[7], "good lines lost their results")
    check(by_line[1].get("vars") == by_line[7].get("vars"), "the same problem gave two answers")
    check(by_line[2]["identifier"] is None and "syntax error" in by_line[2]["error"],
          f"malformed line: {by_line[2]}")
    check(by_line[3] == {"line": 3, "identifier": "polyfeas_batch:invalidParameters",
                         "error": "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (1,9).\n"
                                  "b must be size (42,N), or (m,N) with 1<=m<=42, not (1,1).\ninvalid parameters found."},
          f"bad parameters: {by_line[3]}")
    check(by_line[5]["identifier"] == "polyfeas_batch:refusedSetting", f"refused: {by_line[5]}")
    check(by_line[6]["identifier"] == "polyfeas_batch:notEnoughArguments", f"no inputs: {by_line[6]}")


def check_empty_input_and_usage():
    out = run(["--batch", "-"], "")
    check((out.returncode, out.stdout) == (0, ""), f"empty input: {out.returncode} {out.stdout!r}")
    for args, stderr in [(["--threads", "2"], "--threads requires --batch"),
                         (["--batch", "-", "--json"], "excludes"),
                         (["--batch", "-", "--threads", "-1"], "--threads"),
                         (["--batch", "/nonexistent/lines.jsonl"], "/nonexistent/lines.jsonl")]:
        out = run(args, "")
        check(out.returncode == 2 and stderr in out.stderr,
              f"{args}: exit {out.returncode}, stderr {out.stderr!r}")


def check_sizes():
    """Lines of smaller problems and of several sizes in one block: each
    result as long as its problem's columns and rows, the same as the line
    alone; a b of other rows than A's is an error line. (npy_batch_test.py
    holds these results to the bits of the problems padded by hand.)"""
    rng = random.Random(25)
    lines, shapes = [], [(1, 1), (1, 8), (42, 1), (10, 8), (30, 5), (42, 3)]
    for rows, cols in shapes:
        x0 = [rng.gauss(0.0, 1.0) for _ in range(cols)]
        A = [[rng.gauss(0.0, 1.0) for _ in range(cols)] for _ in range(rows)]
        b = [sum(a * x for a, x in zip(row, x0)) + rng.uniform(0.1, 1.0) for row in A]
        lines.append(json.dumps({"params": {"A": A, "b": b}}))
    lines.append(json.dumps({"params": {"A": [[1.0] * 5] * 30, "b": [1.0] * 42}}))
    out = run(["--batch", "-"], "\n".join(lines) + "\n")
    results = [json.loads(line) for line in out.stdout.splitlines()]
    check(out.returncode == 1 and len(results) == len(lines), f"sizes: exit {out.returncode}")
    for (rows, cols), line, result in zip(shapes, lines, results):
        check(len(result["vars"]["lambda"]) == cols and len(result["status"]["certificate"]) == rows
              and result["status"]["verdict"] == "feasible", f"{rows}x{cols}: {result}")
        alone = json.loads(run(["--batch", "-"], line + "\n").stdout)
        check(alone["vars"] == result["vars"] and alone["status"] == result["status"],
              f"{rows}x{cols}: another result alone")
    check(results[-1].get("error") == "b must be size (30,1) as A holds 1 problem, not (42,1).\n"
                                      "invalid parameters found.", f"b of 42 for 30 rows: {results[-1]}")


def box_lp(rng, cols):
    """|x_j| <= u_j and rows that cut no corner of the box, with an objective
    c: the optimum -sum |c_j| u_j is exact (small integers)."""
    u = [float(rng.randint(1, 4)) for _ in range(cols)]
    c = [float(rng.randint(-4, 4)) for _ in range(cols)]
    A, b = [], []
    for j in range(cols):
        for sign in (1.0, -1.0):
            A.append([sign if i == j else 0.0 for i in range(cols)])
            b.append(u[j])
    for _ in range(ROWS - 2 * cols):
        row = [rng.uniform(-1.0, 1.0) for _ in range(cols)]
        A.append(row)
        b.append(sum(abs(a) * x for a, x in zip(row, u)) + 1.0 + rng.uniform(0.0, 1.0))
    return {"params": {"A": A, "b": b, "c": c}}, -sum(abs(cj) * uj for cj, uj in zip(c, u))


def check_objectives():
    """Lines with a linear objective c among lines without one, of two sizes,
    in one block: the same answers on 1 and 3 threads and as each line alone;
    under the preset optimal, the optimum of a box to 1e-8, a bound below it
    and the verdict optimal; without c the fields of no objective. Then the
    refusals of c."""
    rng = random.Random(34)
    problems, optima = [], []
    for k in range(60):
        problem, optimum = box_lp(rng, 8 if k % 2 == 0 else 5)
        if k % 3 == 2:
            del problem["params"]["c"]
            optimum = None
        problem["settings"] = {"optimal": 1}
        problems.append(problem)
        optima.append(optimum)
    text = "".join(json.dumps(p) + "\n" for p in problems)
    outputs = [run(["--batch", "-", "--threads", threads], text) for threads in ("1", "3")]
    check(all(out.returncode == 0 for out in outputs), f"objectives: {outputs[0].stderr}")
    check(outputs[0].stdout == outputs[1].stdout, "objectives: the outputs differ between thread counts")
    results = [json.loads(line) for line in outputs[0].stdout.splitlines()]
    for k, (problem, optimum, result) in enumerate(zip(problems, optima, results)):
        status = result["status"]
        if k % 7 == 0:
            alone = json.loads(run(["--batch", "-"], json.dumps(problem) + "\n").stdout)
            check(alone == dict(result, line=1), f"objective line {k + 1}: another result alone")
        if optimum is None:
            check((status["objective"], status["objective_bound"], status["objective_bound_radius"])
                  == (0.0, 0.0, "Inf") and status["verdict"] == "feasible",
                  f"line {k + 1} without c: {status}")
            continue
        scale = max(1.0, abs(optimum))
        check(abs(status["objective"] - optimum) <= 1e-8 * scale and status["objective_bound"] <= optimum
              and status["verdict"] == "optimal", f"line {k + 1}: optimum {optimum}, {status}")
    box = problems[0]["params"]
    bad = [dict(box, c=box["c"][:7]), dict(box, c=[box["c"]]), dict(box, c=box["c"][:7] + ["NaN"]),
           dict(box, c=["-Inf"] + box["c"][1:])]
    out = run(["--batch", "-"], "".join(json.dumps({"params": p}) + "\n" for p in bad))
    errors = [json.loads(line)["error"] for line in out.stdout.splitlines()]
    check(errors[0] == "c must be size (8,1) as A holds 1 problem, not (7,1).\ninvalid parameters found.",
          f"c of 7 entries: {errors[0]!r}")
    check(errors[1] == "c must be size (8,1) as A holds 1 problem, not (1,8).\ninvalid parameters found.",
          f"c as a row: {errors[1]!r}")
    for error in errors[2:]:
        check(error == "c must hold finite numbers, not NaN or Inf.\ninvalid parameters found.",
              f"c of NaN or Inf: {error!r}")


def main():
    run_checks(check_against_single_runs, check_bad_lines, check_sizes, check_objectives,
               check_empty_input_and_usage)


if __name__ == "__main__":
    main()
