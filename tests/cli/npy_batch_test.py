#!/usr/bin/env python3
"""The tool's --batch-npy against its --batch on the same problems, and the
files it refuses.

usage: npy_batch_test.py POLYFEAS_BINARY CASES_DIR [--portable]

Seventeen thousand random problems of three families (comfortable, tight,
infeasible) after the reference cases' problems go through --batch-npy on 1
thread, on 3 and on every core: the outputs must be the same bytes, and every
record must carry the bits of the same problem's --batch line (itself checked
against single runs by batch_test.py). Each reference case is also run with
its own settings through --settings. Then the refusals, empty input, and
(without --portable, which a Windows build under Wine takes) failed writes
and Ctrl-C.
"""
import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

import numpy as np

from failures import check, failures, run_checks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "certificates"))
from check_claims import false_claims  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from sized_problems import SIZES, sized_problems  # noqa: E402

TOOL, CASES = sys.argv[1], sys.argv[2]
PORTABLE = "--portable" in sys.argv
ROWS, COLS = 42, 8
REFUSED = ("verbose", "verbose_refinement", "debug", "extra_solves", "prepare_for_c")
VERDICTS = {"unknown": 0, "feasible": 1, "infeasible": 2, "optimal": 3}
STOP_REASONS = {"converged": 0, "feasible": 1, "infeasible": 2, "max_iters": 3, "numerical": 4}
CODES = {"verdict": VERDICTS, "stop_reason": STOP_REASONS}
RECORD = np.dtype([("lambda", "<f8", (8,)), ("optval", "<f8"), ("gap", "<f8"), ("steps", "<i4"),
                   ("converged", "<i4"), ("max_violation", "<f8"), ("certified_feasible", "<i4"),
                   ("certificate", "<f8", (42,)), ("infeasible_radius", "<f8"),
                   ("verdict", "<i4"), ("stop_reason", "<i4"), ("objective", "<f8"),
                   ("objective_bound", "<f8"), ("objective_bound_radius", "<f8")])
folder = tempfile.mkdtemp(prefix="npy_batch_test.")
atexit.register(shutil.rmtree, folder, ignore_errors=True)



def path(name):
    return os.path.join(folder, name)


def run(args, stdin=b"", timeout=600):
    return subprocess.run([TOOL] + args, input=stdin, capture_output=True, timeout=timeout)


def random_problems(rng, count):
    """Comfortable, tight and infeasible problems, in turn."""
    A = rng.normal(size=(count, ROWS, COLS))
    x0 = rng.uniform(-1.0, 1.0, size=(count, COLS))
    margin = np.where(np.arange(count) % 3 == 1, 1e-9, 1.0)[:, None]
    b = np.einsum("kij,kj->ki", A, x0) + margin * rng.uniform(0.1, 1.0, size=(count, ROWS))
    infeasible = np.arange(count) % 3 == 2
    A[infeasible, 1] = -A[infeasible, 0]
    b[infeasible, :2] = -1.0
    return A, b


def case_problems():
    """The reference cases that have an answer: A, b and their settings for a batch."""
    problems = []
    for name in sorted(os.listdir(CASES)):
        if not name.endswith(".json") or name.endswith(".expected.json"):
            continue
        with open(os.path.join(CASES, name[:-5] + ".expected.json")) as f:
            if json.load(f).get("error") is not None:
                continue
        with open(os.path.join(CASES, name)) as f:
            problem = json.load(f)
        settings = {k: v for k, v in problem.get("settings", {}).items() if k not in REFUSED}
        problems.append((name, np.array(problem["params"]["A"], dtype=float),
                         np.array(problem["params"]["b"], dtype=float), settings))
    return problems


def batch_lines(A, b, settings, record=RECORD, c=None):
    """--batch's results for the same problems, as records."""
    def params(k):
        return dict({"A": A[k].tolist(), "b": b[k].tolist()}, **({} if c is None else {"c": c[k].tolist()}))
    lines = "".join(json.dumps({"params": params(k), "settings": settings}) + "\n" for k in range(len(b)))
    out = run(["--batch", "-"], lines.encode())
    check(out.returncode == 0, f"--batch: exit {out.returncode}: {out.stderr[:200]!r}")
    records = np.zeros(len(b), dtype=record)
    for k, line in enumerate(out.stdout.decode().splitlines()):
        result = json.loads(line)
        status = dict(result["status"], **result["vars"])
        for field in record.names:
            value = status[field]
            records[field][k] = CODES[field][value] if field in CODES else value
    return records


def number_bits(values):
    """The bits of float64 values, every NaN alike (JSON keeps neither sign nor payload)."""
    values = np.asarray(values, dtype="<f8")
    return np.where(np.isnan(values), np.uint64(0x7ff8000000000000), values.view(np.uint64))


def compare_records(got, expected, where):
    check(got.dtype == expected.dtype, f"{where}: dtype {got.dtype}")
    check(len(got) == len(expected), f"{where}: {len(got)} records for {len(expected)} problems")
    for field in RECORD.names:
        x, y = got[field], expected[field]
        same = (np.array_equal(number_bits(x), number_bits(y)) if x.dtype.kind == "f"
                else np.array_equal(x, y))
        if not same:
            rows = np.nonzero((number_bits(x) != number_bits(y)) if x.dtype.kind == "f"
                              else (x != y))[0]
            failures.append(f"{where}: {field} differs in {len(set(rows.tolist()))} records, "
                            f"first problem {rows[0]}")


def save_problems(A, b, stem="p"):
    np.save(path(stem + "_A.npy"), A)
    np.save(path(stem + "_b.npy"), b)
    return [path(stem + "_A.npy"), path(stem + "_b.npy")]


def solve_npy(files, *options):
    out = run(["--batch-npy"] + files + list(options))
    check(out.returncode == 0, f"--batch-npy {options}: exit {out.returncode}: {out.stderr[:300]!r}")
    return out.stdout


def records_of(output):
    with open(path("records.npy"), "wb") as f:
        f.write(output)
    return np.load(path("records.npy"))


def check_against_batch():
    cases = case_problems()
    # Enough problems for three of the tool's blocks of 8192, the last one short.
    A, b = random_problems(np.random.default_rng(20261225), 17001)
    A = np.concatenate([np.stack([c[1] for c in cases]), A])
    b = np.concatenate([np.stack([c[2] for c in cases]), b])
    files = save_problems(A, b)
    outputs = {threads: solve_npy(files, "--threads", threads) for threads in ("1", "3", "0")}
    check(outputs["1"] == outputs["3"] == outputs["0"], "the outputs differ between thread counts")
    solve_npy(files, "-o", path("written.npy"))
    with open(path("written.npy"), "rb") as f:
        check(f.read() == outputs["1"], "-o writes other bytes than standard output")
    records = records_of(outputs["1"])
    compare_records(records, batch_lines(A, b, {}), "default settings")
    check(0 < records["converged"].sum() < len(records), "expected converged and unconverged problems")
    check(set(records["verdict"][len(cases):].tolist()) == {0, 1, 2} or
          set(records["verdict"][len(cases):].tolist()) == {1, 2}, "the verdicts of the families")

    # The settings of --settings reach every problem: the early stop here.
    infeasible = slice(len(cases) + 2, len(cases) + 300, 3)
    settings = {"stop_when_infeasible": 1, "max_iters": 40.7, "refine_steps": 2}
    files = save_problems(A[infeasible], b[infeasible], "infeasible")
    records = records_of(solve_npy(files, "--settings", json.dumps(settings), "--threads", "2"))
    compare_records(records, batch_lines(A[infeasible], b[infeasible], settings), "--settings")
    check(records["steps"].max() < 40 and (records["verdict"] == 2).all(), "the early stop")

    for name, A, b, settings in cases:
        files = save_problems(A[None], b[None], "case")
        records = records_of(solve_npy(files, "--settings", json.dumps(settings)))
        compare_records(records, batch_lines(A[None], b[None], settings), name)


def sized_record(rows, cols):
    """The records of problems of rows x cols: lambda (n,), certificate (m,)."""
    return np.dtype([(name, kind, (cols,)) if name == "lambda" else
                     (name, kind, (rows,)) if name == "certificate" else (name, kind)
                     for name, kind in ((n, RECORD[n].base.str) for n in RECORD.names)])


def check_sizes():
    """Problems smaller than 42x8: their records have the bits of the problems
    padded by hand and of their --batch lines, their claims hold exactly on
    their own rows, and a b of another size is refused."""
    for rows, cols in SIZES:
        where = f"{rows}x{cols}"
        A, b = sized_problems(100, rows, cols, seed=25 + rows * 10 + cols)
        records = records_of(solve_npy(save_problems(A, b, "sized"), "--threads", "2"))
        compare_records(records, batch_lines(A, b, {}, sized_record(rows, cols)), where)
        A_padded, b_padded = np.zeros((len(b), ROWS, COLS)), np.ones((len(b), ROWS))
        A_padded[:, :rows, :cols], b_padded[:, :rows] = A, b
        padded = records_of(solve_npy(save_problems(A_padded, b_padded, "padded")))
        check(np.array_equal(number_bits(records["lambda"]), number_bits(padded["lambda"][:, :cols])),
              f"{where}: lambda is not the padded problem's")
        for field in ("optval", "gap", "steps", "converged"):
            check(np.array_equal(number_bits(records[field]), number_bits(padded[field])),
                  f"{where}: {field} is not the padded problem's")
        for k, record in enumerate(records):
            claims = types.SimpleNamespace(
                lambda_=list(record["lambda"]) + [0.0] * (COLS - cols),
                certificate=list(record["certificate"]) + [0.0] * (ROWS - rows),
                certified_feasible=int(record["certified_feasible"]),
                infeasible_radius=float(record["infeasible_radius"]), verdict=int(record["verdict"]),
                converged=int(record["converged"]), stop_reason=int(record["stop_reason"]))
            defaults = types.SimpleNamespace(infeasible_radius_goal=1e6, stop_when_infeasible=0,
                                             stop_when_feasible=0, feasible_margin_goal=0.0)
            wrong = false_claims(list(A[k].ravel(order="F")), list(b[k]), claims, defaults, rows,
                                 cols)
            check(not wrong, f"{where} problem {k}: {wrong}")
        check((records["verdict"] == np.tile([1, 2], 50)).all(), f"{where}: the verdicts")
    files = save_problems(np.ones((2, 30, 5)), np.ones((2, 42)), "mismatched")
    out = run(["--batch-npy"] + files)
    check(out.returncode == 2 and b"its shape is (2, 42), not (N, 30) or (N, 30, 1) for N problems"
          in out.stderr, f"b of 42 rows for A of 30: {out.returncode} {out.stderr!r}")
    # b as a column per problem, as NumPy users often hold it: the same records.
    A, b = sized_problems(5, 30, 5, seed=3)
    as_rows = solve_npy(save_problems(A, b, "b_rows"))
    check(solve_npy(save_problems(A, b[:, :, None], "b_columns")) == as_rows,
          "b of shape (N, m, 1) does not give the records of b of shape (N, m)")
    files = save_problems(np.ones((2, 43, 8)), np.ones((2, 43)), "too_many_rows")
    out = run(["--batch-npy"] + files)
    check(out.returncode == 2 and b"it may have fewer rows or columns, (N, m, n) with 1 <= m <= 42 "
          b"and 1 <= n <= 8" in out.stderr, f"43 rows: {out.returncode} {out.stderr!r}")


def write_bytes(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def good_npy_bytes(array):
    np.save(path("scratch.npy"), array)
    with open(path("scratch.npy"), "rb") as f:
        return f.read()


def check_refusals():
    A, b = random_problems(np.random.default_rng(7), 4)
    good = save_problems(A, b, "good")
    A_bytes = good_npy_bytes(A)
    header_end = A_bytes.index(b"\n") + 1
    # name, A file, b file, text that standard error must hold
    refusals = [
        ("float32 A", write_bytes("f4.npy", good_npy_bytes(A.astype("<f4"))), good[1],
         "holds '<f4' values: only little-endian float64 ('<f8') is read"),
        ("big-endian b", good[0], write_bytes("be.npy", good_npy_bytes(b.astype(">f8"))),
         "holds big-endian float64 ('>f8')"),
        ("Fortran order", write_bytes("f.npy", good_npy_bytes(np.asfortranarray(A))), good[1],
         "is in Fortran order"),
        ("records", write_bytes("rec.npy", good_npy_bytes(np.zeros(4, dtype=RECORD))), good[1],
         "holds records or a nested type ([("),
        ("A transposed", write_bytes("t.npy", good_npy_bytes(A.transpose(0, 2, 1).copy())), good[1],
         "its shape is (4, 8, 42), not (N, 42, 8) for N problems"),
        ("one problem's A", write_bytes("one.npy", good_npy_bytes(A[0])), good[1],
         "its shape is (42, 8), not (N, 42, 8)"),
        ("b of two columns", good[0], write_bytes("col.npy", good_npy_bytes(np.stack([b, b], axis=2))),
         "its shape is (4, 42, 2), not (N, 42) or (N, 42, 1) for N problems"),
        ("mismatched N", good[0], write_bytes("b3.npy", good_npy_bytes(b[:3])),
         "b3.npy holds 3 problems and " + good[0] + " 4"),
        ("truncated values", write_bytes("cut.npy", A_bytes[:-8]), good[1],
         "truncated: its shape (4, 42, 8) needs 10752 bytes of values, the file holds 10744"),
        ("truncated header", write_bytes("cuthead.npy", A_bytes[:40]), good[1],
         "truncated within its header"),
        ("bytes after the values", write_bytes("long.npy", A_bytes + b"\0" * 8), good[1],
         "has 8 bytes after the values of its shape (4, 42, 8)"),
        ("not .npy", write_bytes("text.npy", b"A = [1, 2, 3]\n"), good[1],
         "not a NumPy .npy file"),
        ("empty file", write_bytes("empty.npy", b""), good[1], "not a NumPy .npy file"),
        ("version 9", write_bytes("v9.npy", A_bytes[:6] + b"\x09\x00" + A_bytes[8:]), good[1],
         "version 9.0 of the .npy format is not read"),
        ("a header that is not a dictionary",
         write_bytes("bad.npy", A_bytes[:10] + b"[" + A_bytes[11:header_end] + A_bytes[header_end:]),
         good[1], "not a valid .npy header ('{' expected at byte 0)"),
        ("a header without shape",
         write_bytes("noshape.npy", A_bytes[:10] + A_bytes[10:header_end].replace(b"'shape'", b"'shapf'")
                     + A_bytes[header_end:]),
         good[1], "not a valid .npy header (an unknown or repeated key 'shapf')"),
        ("a missing file", path("nowhere.npy"), good[1], "nowhere.npy: cannot open: "),
        ("a directory", folder, good[1], folder + ": cannot "),
        ("standard input", good[0], "-", "-: standard input cannot be memory-mapped"),
    ]
    for name, A_file, b_file, message in refusals:
        output = path("refused.npy")
        out = run(["--batch-npy", A_file, b_file, "-o", output])
        stderr = out.stderr.decode(errors="replace")
        check(out.returncode == 2 and message in stderr and out.stdout == b""
              and not os.path.exists(output),
              f"{name}: exit {out.returncode}, standard error {stderr!r}")
    for name, settings, message in [
            ("settings not JSON", "{max_iters: 3}", "--settings: line 1, column 2: syntax error"),
            ("settings a list", "[1]", "--settings: the settings are a list, not an object"),
            ("a printing key", '{"verbose": 1}', "--settings: settings.verbose is refused"),
            ("a non-numeric value", '{"eps": "small"}', "settings.eps must be a numeric scalar."),
            ("a NaN integer", '{"max_iters": "NaN"}', "settings.max_iters must not be NaN."),
            ("negative threads", '{"threads": -1}', "settings.threads must not be negative.")]:
        out = run(["--batch-npy"] + good + ["--settings", settings])
        stderr = out.stderr.decode(errors="replace")
        check(out.returncode == 2 and message in stderr and out.stdout == b"",
              f"{name}: exit {out.returncode}, standard error {stderr!r}")
    for args, message in [(["--settings", "{}", good[0]], "--settings requires --batch-npy"),
                          (["-o", path("x.npy"), good[0]], "--output requires --batch-npy"),
                          (["--batch-npy", good[0]], "--batch-npy"),
                          (["--batch-npy"] + good + ["--batch", "-"], "excludes"),
                          (["--batch-npy"] + good + ["--json"], "excludes")]:
        out = run(args)
        check(out.returncode == 2 and message in out.stderr.decode(),
              f"{args}: exit {out.returncode}, standard error {out.stderr!r}")


def check_empty_input():
    files = save_problems(np.zeros((0, ROWS, COLS)), np.zeros((0, ROWS)), "none")
    records = records_of(solve_npy(files))
    check(records.dtype == RECORD and records.shape == (0,), f"no problems: {records.dtype} {records.shape}")


def check_header_versions():
    """Version 2.0 and 3.0 headers (a 4-byte length) read as 1.0's do."""
    A, b = random_problems(np.random.default_rng(5), 3)
    files = save_problems(A, b, "v1")
    expected = solve_npy(files)
    with open(files[0], "rb") as f:
        v1 = f.read()
    length = int.from_bytes(v1[8:10], "little")
    header = v1[10:10 + length]
    for major in (2, 3):
        padded = header[:-1] + b" " * 62 + b"\n"  # 12 + len(padded) stays a multiple of 64
        v2 = v1[:6] + bytes([major, 0]) + len(padded).to_bytes(4, "little") + padded + v1[10 + length:]
        got = solve_npy([write_bytes(f"v{major}.npy", v2), files[1]])
        check(got == expected, f"a version {major}.0 header gives other records")


def check_failed_writes():
    A, b = random_problems(np.random.default_rng(3), 10)
    files = save_problems(A, b, "ten")
    for target, reason in [("/dev/full", "No space left on device")]:
        out = run(["--batch-npy"] + files + ["-o", target])
        check(out.returncode == 1 and f"polyfeas: cannot write to {target}: {reason}" in out.stderr.decode(),
              f"-o {target}: exit {out.returncode}, {out.stderr!r}")
    with open("/dev/full", "wb") as full:
        p = subprocess.run([TOOL, "--batch-npy"] + files, stdout=full, stderr=subprocess.PIPE, timeout=60)
    check(p.returncode == 1 and b"cannot write to standard output: No space left" in p.stderr,
          f"standard output on a full disk: exit {p.returncode}, {p.stderr!r}")


def check_interrupt():
    """SIGINT during endless solves: exit 1, and only the header was written."""
    A, b = random_problems(np.random.default_rng(11), 64)
    files = save_problems(A, b, "endless")
    settings = {"eps": 0, "resid_tol": 0, "max_iters": 2e9, "refine_steps": 2e9}
    p = subprocess.Popen([TOOL, "--batch-npy"] + files + ["--settings", json.dumps(settings),
                                                          "--threads", "2"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    p.send_signal(signal.SIGINT)
    try:
        stdout, stderr = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        failures.append("SIGINT: the tool still ran 10 s after the interrupt")
        return
    check(p.returncode == 1 and b"polyfeas: interrupted." in stderr
          and stdout.startswith(b"\x93NUMPY") and len(stdout) % 64 == 0 and len(stdout) < 1024,
          f"SIGINT: exit {p.returncode}, {len(stdout)} bytes out, {stderr!r}")


def check_inputs_never_written():
    """An output that is an input, by any name, is refused before anything is
    written: exit 2, the input named, every input as it was."""
    A, b = random_problems(np.random.default_rng(13), 3)
    files = save_problems(A, b, "own")
    os.symlink(files[0], path("own_link.npy"))
    os.link(files[1], path("own_hard.npy"))
    with open(path("own.jsonl"), "w") as f:
        f.write(json.dumps({"params": {"A": A[0].tolist(), "b": b[0].tolist()}}) + "\n")
    inputs = files + [path("own.jsonl")]
    before = [open(name, "rb").read() for name in inputs]
    npy = ["--batch-npy"] + files
    # name, arguments, standard output opened on a file (mode), the input named
    cases = [
        ("-o A", npy + ["-o", files[0]], None, files[0]),
        ("-o b", npy + ["-o", files[1]], None, files[1]),
        ("-o DIR/./A", npy + ["-o", os.path.join(folder, ".", "own_A.npy")], None, files[0]),
        ("a symbolic link", npy + ["-o", path("own_link.npy")], None, files[0]),
        ("a hard link", npy + ["-o", path("own_hard.npy")], None, files[1]),
        ("/dev/stdout on A", npy + ["-o", "/dev/stdout"], (files[0], "r+b"), files[0]),
        ("standard output appended to b", npy, (files[1], "ab"), files[1]),
        ("--batch, standard output appended to its input", ["--batch", path("own.jsonl")],
         (path("own.jsonl"), "ab"), path("own.jsonl")),
    ]
    for name, args, stdout, named in cases:
        for name_of_input, content in zip(inputs, before):  # whatever an earlier case did
            with open(name_of_input, "wb") as f:
                f.write(content)
        with open(stdout[0], stdout[1]) if stdout else open(os.devnull, "wb") as out:
            p = subprocess.run([TOOL] + args, stdout=out, stderr=subprocess.PIPE, timeout=20)
        stderr = p.stderr.decode(errors="replace")
        check(p.returncode == 2 and f"is the input {named} (the same file)" in stderr,
              f"{name}: exit {p.returncode}, standard error {stderr!r}")
        after = [open(name, "rb").read() for name in inputs]
        check(after == before, f"{name}: an input changed")


def check_output_files_whole():
    """A file -o names is replaced once the run has succeeded (through a link,
    keeping its permissions); a run that fails leaves it as it was and nothing
    beside it; a FIFO is written in place."""
    A, b = random_problems(np.random.default_rng(17), 64)
    files = save_problems(A, b, "whole")
    expected = solve_npy(files)
    out_dir = os.path.join(folder, "whole")
    os.mkdir(out_dir)
    target, link = os.path.join(out_dir, "results.npy"), os.path.join(out_dir, "link.npy")
    with open(target, "wb") as f:
        f.write(b"old results")
    os.chmod(target, 0o640)
    os.symlink("results.npy", link)
    p = run(["--batch-npy"] + files + ["-o", link])
    check(p.returncode == 0 and os.path.islink(link) and open(target, "rb").read() == expected
          and os.stat(target).st_mode & 0o777 == 0o640 and sorted(os.listdir(out_dir)) == ["link.npy", "results.npy"],
          f"-o a link: exit {p.returncode}, {sorted(os.listdir(out_dir))}, {p.stderr!r}")

    endless = ["--settings", json.dumps({"eps": 0, "resid_tol": 0, "max_iters": 2e9})]
    for signals in (1, 2):  # the second one ends the tool at once
        p = subprocess.Popen([TOOL, "--batch-npy"] + files + endless + ["-o", target, "--threads", "2"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(1000):  # until the run has begun its file
            if len(os.listdir(out_dir)) > 2 or p.poll() is not None:
                break
            time.sleep(0.01)
        for _ in range(signals):
            p.send_signal(signal.SIGINT)
        try:
            p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
        check(p.returncode in ((1,) if signals == 1 else (1, -signal.SIGINT))
              and open(target, "rb").read() == expected
              and sorted(os.listdir(out_dir)) == ["link.npy", "results.npy"],
              f"{signals} SIGINT: exit {p.returncode}, {sorted(os.listdir(out_dir))}")

    fifo = os.path.join(out_dir, "fifo")
    os.mkfifo(fifo)
    p = subprocess.Popen([TOOL, "--batch-npy"] + files + ["-o", fifo], stderr=subprocess.PIPE)
    with open(fifo, "rb") as f:
        got = f.read()
    p.communicate(timeout=60)
    check(p.returncode == 0 and got == expected, f"-o a FIFO: exit {p.returncode}, {len(got)} bytes")


def check_objectives():
    """--c: every problem's linear objective, with the records of --batch
    lines that give the same c, on any thread count; refused where its shape
    or an entry is wrong."""
    rng = np.random.default_rng(34)
    A, b = random_problems(rng, 301)
    # Boxes |x_j| <= 2 among the rows, so that every objective is bounded.
    A[:, :COLS] = np.eye(COLS)
    A[:, COLS:2 * COLS] = -np.eye(COLS)
    b[:, :2 * COLS] = np.abs(b[:, :2 * COLS]) + 2.0
    c = rng.integers(-3, 4, size=(len(A), COLS)).astype(float)
    files = save_problems(A, b, "objective")
    np.save(path("objective_c.npy"), c)
    settings = {"optimal": 1}
    outputs = {threads: solve_npy(files, "--c", path("objective_c.npy"), "--settings",
                                  json.dumps(settings), "--threads", threads) for threads in ("1", "3")}
    check(outputs["1"] == outputs["3"], "--c: the outputs differ between thread counts")
    records = records_of(outputs["1"])
    compare_records(records, batch_lines(A, b, settings, c=c), "--c")
    check((records["verdict"] == VERDICTS["optimal"]).sum() > len(records) // 2,
          "--c: expected optimal verdicts on the feasible boxes")
    for bad, message in [(c[:-1], "its shape is (300, 8), not (301, 8)"),
                         (np.where(np.arange(COLS) == 3, np.nan, c), "entry 3 is not finite"),
                         (np.where(c == c[0, 0], -np.inf, c), "is not finite")]:
        np.save(path("bad_c.npy"), bad)
        out = run(["--batch-npy"] + files + ["--c", path("bad_c.npy")])
        check(out.returncode == 2 and message in out.stderr.decode(), f"--c {message}: {out.stderr!r}")


if __name__ == "__main__":
    posix_only = [] if PORTABLE else [check_failed_writes, check_interrupt, check_inputs_never_written,
                                      check_output_files_whole]
    run_checks(check_against_batch, check_sizes, check_objectives, check_refusals, check_empty_input,
               check_header_versions,
               *posix_only)
