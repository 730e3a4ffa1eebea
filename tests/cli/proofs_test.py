#!/usr/bin/env python3
"""What the single-problem modes prove about their answer, end to end.

usage: proofs_test.py POLYFEAS_BINARY CASES_DIR EXAMPLES_DIR

For every reference case with an answer, the proofs of `polyfeas --json`
must be those of the library for the printed lambda: the same bits as the
--batch line of the same problem (whose lambda is the plug-in's), and text
mode must print the same figures after the results. A plug-in error has no
proofs; the keys only the batches read change nothing.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

from failures import check, failures, run_checks

TOOL, CASES, EXAMPLES = sys.argv[1], sys.argv[2], sys.argv[3]
REFUSED = ("verbose", "verbose_refinement", "debug", "extra_solves", "prepare_for_c")
PROOF_KEYS = ["max_violation", "certified_feasible", "certificate", "infeasible_radius", "verdict"]



def run(args, stdin=None):
    return subprocess.run([TOOL] + args, input=stdin, capture_output=True, text=True, timeout=60)


def with_problem(problem, args):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(problem, f)
    try:
        return run(args + [f.name])
    finally:
        os.unlink(f.name)


def bits(value):
    if isinstance(value, list):
        return [bits(v) for v in value]
    if isinstance(value, str):  # "NaN", "Inf", "-Inf", or a verdict
        return value
    return struct.pack("<d", value)


def long_g(value):
    """A number as the tool shows it in text mode (format long g)."""
    if isinstance(value, str):
        return value
    if value == 0:
        return "0"
    return "%.15g" % value


def problems():
    """(name, problem) of every reference case and example."""
    found = []
    for folder in (CASES, EXAMPLES):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".json") and not name.endswith(".expected.json"):
                with open(os.path.join(folder, name)) as f:
                    found.append((name, json.load(f)))
    return found


def check_case(name, problem):
    out = with_problem(problem, ["--json"])
    got = json.loads(out.stdout)
    if got["error"] is not None:
        check("proofs" not in got and "proofs_error" not in got,
              f"{name}: proofs after the plug-in's error: {sorted(got)}")
        text = with_problem(problem, [])
        check("proofs" not in text.stdout, f"{name}: text mode shows proofs after an error")
        return
    proofs = got["proofs"]
    if proofs is None:
        failures.append(f"{name}: no proofs: {got['proofs_error']}")
        return
    check(list(got)[-2:] == ["proofs", "proofs_error"] and got["proofs_error"] is None,
          f"{name}: the proofs' keys: {list(got)}")
    check(list(proofs) == PROOF_KEYS and len(proofs["certificate"]) == 42,
          f"{name}: the fields of the proofs: {list(proofs)}")
    check("proofs" not in got["status"] and "proofs" not in got["console"],
          f"{name}: proofs among the plug-in's own fields")

    settings = {k: v for k, v in problem.get("settings", {}).items() if k not in REFUSED}
    line = dict(problem, settings=settings)
    batch = json.loads(run(["--batch", "-"], json.dumps(line) + "\n").stdout)
    check(bits(batch["vars"]["lambda"]) == bits(got["vars"]["lambda"]),
          f"{name}: the library's lambda is not the plug-in's")
    for key in PROOF_KEYS:
        check(bits(batch["status"][key]) == bits(proofs[key]),
              f"{name}: {key} {proofs[key]!r}, the library's {batch['status'][key]!r}")

    text = with_problem(problem, []).stdout
    shown = ["proofs =", "", "  struct with fields:", ""] + [
        f"{key:>{len('certified_feasible') + 4}}: {long_g(proofs[key])}"
        for key in PROOF_KEYS if key not in ("certificate", "verdict")] + [
        f"{'verdict':>22}: '{proofs['verdict']}'", "", ""]
    check(text.endswith("\n".join(shown)), f"{name}: text mode ends {text[-400:]!r}")
    check(text.index("status =") < text.index("proofs ="), f"{name}: proofs before the status")


BATCH_ONLY = "polyfeas does not read it (it applies in --batch and --batch-npy --settings)"
# Keys the plug-in ignores, and what standard error says of each.
IGNORED = {
    ("settings", "stop_when_infeasible", 1): BATCH_ONLY,
    ("settings", "infeasible_radius_goal", 1e300): BATCH_ONLY,
    ("settings", "scale_rows", 1): BATCH_ONLY,
    ("settings", "prove", 1): BATCH_ONLY,
    ("settings", "threads", 3): "polyfeas does not read it (the batches take --threads)",
    ("settings", "maxiters", 3): "it is not a setting (the nearest is max_iters)",
    ("settings", "Eps", 1): "it is not a setting (the nearest is eps)",
    ("params", "c", 1): "polyfeas reads only params.A and params.b",
}


def check_proof_keys_ignored():
    """The keys of the batches and keys of no one are no keys of the plug-in:
    the same output, a verdict judged with the default goal, and each key
    named on standard error."""
    with open(os.path.join(EXAMPLES, "infeasible.json")) as f:
        plain = json.load(f)
    keyed = json.loads(json.dumps(plain))
    for (part, key, value) in IGNORED:
        keyed.setdefault(part, {})[key] = value
    for args in (["--json"], []):
        a, b = (with_problem(p, args) for p in (plain, keyed))
        check(a.stdout == b.stdout and a.returncode == b.returncode,
              f"{args}: ignored keys changed a single problem's output")
        # "polyfeas: FILE: settings.prove is ignored: ...", without "polyfeas: FILE: "
        named = sorted(line.split(": ", 2)[2] for line in b.stderr.splitlines())
        expected = sorted(f"{part}.{key} is ignored: {why}" for (part, key, _), why in IGNORED.items())
        check(a.stderr == "" and named == expected, f"{args}: standard error {b.stderr!r}")
    verdict = json.loads(with_problem(keyed, ["--json"]).stdout)["proofs"]["verdict"]
    check(verdict == "infeasible", f"infeasible example: {verdict}")


def check_settings_the_library_may_refuse():
    """A NaN tolerance, which the plug-in takes and the library refuses: the
    plug-in's answer, no proofs, and the library's reason."""
    with open(os.path.join(EXAMPLES, "feasible.json")) as f:
        problem = json.load(f)
    problem["settings"] = dict(problem.get("settings", {}), eps="NaN", verbose=0)
    got = json.loads(with_problem(problem, ["--json"]).stdout)
    check(got["error"] is None and got["vars"] is not None, "the plug-in refused a NaN eps")
    check(got["proofs"] is None and got["proofs_error"] == "eps must not be NaN.",
          f"NaN eps: proofs {got['proofs']!r}, proofs_error {got['proofs_error']!r}")


def check_help():
    text = run(["--help"]).stdout
    check("[--batch only] below) are ignored in a problem file" in text,
          "--help does not say which keys a problem file ignores")
    check('"proofs": {"max_violation"' in text, "--help does not show the proofs")


def check_every_case():
    for name, problem in problems():
        check_case(name, problem)


if __name__ == "__main__":
    run_checks(check_every_case, check_proof_keys_ignored, check_settings_the_library_may_refuse,
               check_help)
