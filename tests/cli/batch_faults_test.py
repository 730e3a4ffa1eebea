#!/usr/bin/env python3
"""The tool's --batch on hostile and unusual input, its options and Ctrl-C.

usage: batch_faults_test.py POLYFEAS_BINARY SETTINGS_TABLE_HEADER [--no-signals] [--no-coprocess]

Long offending text is quoted in part; parse errors give the file line and
the column within it; a line beyond the 4 MiB limit and a problem written
over several lines get one clear error each; --no-certificate leaves out the
certificate alone; --threads refuses what is not a count; --help lists every
key of the settings table; Ctrl-C while the tool waits for input answers every
line read, then stops (left out with --no-signals: Wine does not hand a
SIGINT to a Windows program as Ctrl-C); a producer that waits for each
answer before it writes the next line gets it (left out with --no-coprocess:
on Windows a read of a pipe waits for its input).
"""
import json
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

from failures import check, run_checks

TOOL, TABLE = sys.argv[1], sys.argv[2]
MiB = 1 << 20


def good_line(seed=5):
    rng = random.Random(seed)
    A = [[rng.gauss(0.0, 1.0) for _ in range(8)] for _ in range(42)]
    x0 = [rng.uniform(-1.0, 1.0) for _ in range(8)]
    b = [sum(a * x for a, x in zip(row, x0)) + rng.uniform(0.1, 1.0) for row in A]
    return json.dumps({"params": {"A": A, "b": b}})


def run(args, stdin):
    return subprocess.run([TOOL] + args, input=stdin.encode(), capture_output=True, timeout=300)


def output_lines(out):
    return [json.loads(line) for line in out.stdout.decode().splitlines()]


GOOD = good_line()
LONG = "x" * (4 * MiB - 100)
# name, the bad line (after a good first line), what its message must hold.
LONG_TEXT_CASES = [
    ("a long string where a number belongs", '{"params": {"A": [["' + LONG + '"]]}}',
     'params.A: row 1, entry 1 is not a number (it is the string "xxx'),
    ("a long unknown key", '{"' + LONG + '": 1}', 'unknown key "xxx'),
    ("a long field name", '{"params": {"' + LONG + '": 1}}', "is not a valid field name"),
    ("a long unterminated string", '{"params": "' + LONG, "last read: '\"xxx"),
    ("a long number beyond the doubles", '{"params": {"A": 1' + "0" * (4 * MiB - 100) + "}}",
     "number overflow parsing '1000"),
]


def check_long_text_is_quoted_in_part():
    for name, bad, expected in LONG_TEXT_CASES:
        out = run(["--batch", "-"], GOOD + "\n" + bad + "\n" + GOOD + "\n")
        lines = output_lines(out)
        check(out.returncode == 1 and [line["line"] for line in lines] == [1, 2, 3],
              f"{name}: exit {out.returncode}, {len(lines)} lines")
        if len(lines) != 3:
            continue
        message = lines[1].get("error") or ""
        check(expected in message and "\u2026" in message and len(message) < 300,
              f"{name}: {message[:300]!r}")
        check("vars" in lines[0] and "vars" in lines[2], f"{name}: the good lines' results")


def check_positions_and_limits():
    # A syntax error gives the file line, and the column within that line.
    out = run(["--batch", "-"], GOOD + "\n\n  {not json\n")
    lines = output_lines(out)
    check([line["line"] for line in lines] == [1, 3], f"positions: line numbers {lines}")
    check(lines[-1]["error"].startswith("line 3, column 5: syntax error"),
          f"positions: {lines[-1]['error']!r}")
    # A line beyond the limit is read past; the next line is solved.
    out = run(["--batch", "-"], " " * (4 * MiB + 1) + "x\n" + GOOD + "\n")
    lines = output_lines(out)
    check(len(lines) == 2 and lines[0] == {"line": 1, "error": "the line is longer than 4194304 bytes",
                                           "identifier": None} and "vars" in lines[1],
          f"too long: {str(lines)[:300]}")


def check_one_problem_per_line():
    pretty = json.dumps(json.loads(GOOD), indent=2) + "\n"
    out = run(["--batch", "-"], pretty)
    lines = output_lines(out)
    check(out.returncode == 1 and len(lines) == 1 and lines[0]["line"] == 1
          and "one problem per line" in lines[0]["error"],
          f"a pretty-printed problem: exit {out.returncode}, {lines}")


def check_no_certificate():
    text = GOOD + "\n" + good_line(6) + "\n{}\n"
    full, short = run(["--batch", "-"], text), run(["--batch", "-", "--no-certificate"], text)
    without = re.sub(r', "certificate": \[[^\]]*\]', "", full.stdout.decode())
    check(full.stdout.decode().count('"certificate"') == 2, "the certificates are written")
    check(short.returncode == full.returncode == 1 and short.stdout.decode() == without,
          f"--no-certificate: {short.stdout[:300]!r}")


def check_threads_option():
    for value in ["abc", "-1", "1.5", "", "99999999999", "2x"]:
        out = run(["--batch", "-", "--threads", value], "")
        err = out.stderr.decode()
        check(out.returncode == 2 and "--threads must be a non-negative integer" in err
              and len(err) < 200, f"--threads {value!r}: exit {out.returncode}, {err!r}")


def check_help_lists_every_key():
    with open(TABLE) as f:
        keys = re.findall(r"X\((\w+), (?:real|integer), [^,]+, (\w+),", f.read())
    out = run(["--help"], "")
    text = out.stdout.decode()
    check(len(keys) >= 14, f"the table's keys: {keys}")
    for key, use in keys:
        line = next((l for l in text.splitlines() if l.split()[:1] == [key]), None)
        check(line is not None, f"--help lacks {key}")
        if line is not None:
            check(("[--batch only]" in line) == (use in ("proof", "batch", "preset")),
                  f"--help: {line.strip()!r}")


def check_general_reader_on_every_core():
    """Lines in forms only the general reader takes, and settings texts that
    all differ, read on every thread at once: the same output as on one."""
    lines = []
    for k in range(5000):  # more than a block of lines, and of bytes
        problem = json.loads(good_line(k))
        if k % 3 == 0:
            problem["params"]["b"] = [[x] for x in problem["params"]["b"]]
        elif k % 3 == 1:
            problem["params"]["A"][0][0] = -0.0
        problem["settings"] = {"eps": 1e-4 * (1 + k * 1e-12)}
        lines.append(json.dumps(problem))
    text = "\n".join(lines) + "\n"
    one, every = run(["--batch", "-", "--threads", "1"], text), run(["--batch", "-"], text)
    check(one.returncode == every.returncode == 0 and one.stdout == every.stdout
          and one.stdout.count(b'"vars"') == len(lines),
          f"the general reader on every core: exit {one.returncode}/{every.returncode}")
    check_regular_files(text, every.stdout)


def check_regular_files(text, piped):
    """A regular file (its bytes read by several threads at once) gives what
    a pipe gives, also as standard input already read in part."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "lines.jsonl")
        with open(path, "w") as f:
            f.write(text)
        named = subprocess.run([TOOL, "--batch", path], capture_output=True, timeout=300)
        check(named.stdout == piped, "--batch FILE differs from the same lines through a pipe")
        with open(path, "rb") as f:
            first = len(text.split("\n", 1)[0]) + 1
            os.lseek(f.fileno(), first, os.SEEK_SET)
            rest = subprocess.run([TOOL, "--batch", "-"], stdin=f, capture_output=True, timeout=300)
        expected = run(["--batch", "-"], text[first:]).stdout
        check(rest.stdout == expected, "standard input read in part: not the lines after its offset")


def interrupted_run(name, text, close_input, answered=0):
    """--batch on `text`, then SIGINT after a while, or once the first
    `answered` answers have come (a slow machine or an emulator may take
    longer than the while): (exit status, output lines, standard error), or
    None when the tool still ran 10 s later. Without close_input the input
    stays open: the tool must not wait for its end."""
    p = subprocess.Popen([TOOL, "--batch", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(text.encode())
    p.stdin.flush()
    if close_input:
        p.stdin.close()
    early = answers_within(p, answered, 120) if answered else []
    time.sleep(1.0)
    p.send_signal(signal.SIGINT)
    sent = time.monotonic()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        check(False, f"{name}: still running 10 s after Ctrl-C")
        return None
    print(f"{name}: {time.monotonic() - sent:.3f} s from Ctrl-C to the exit")
    stdout, stderr = b"".join(early) + p.stdout.read(), p.stderr.read()
    if not close_input:
        p.stdin.close()
    return p.returncode, [json.loads(line) for line in stdout.decode().splitlines()], stderr


def check_interrupt_while_waiting():
    """The whole lines were answered while the tool waited; the line read in
    part gets the interrupt's error."""
    name = "Ctrl-C while waiting for input"
    run = interrupted_run(name, GOOD + "\n\n" + good_line(6) + "\n{}\n" + GOOD[:100], False, 3)
    if run is None:
        return
    status, lines, stderr = run
    check(status == 1 and b"interrupted" in stderr, f"{name}: exit {status}, {stderr!r}")
    check([line["line"] for line in lines] == [1, 3, 4, 5], f"{name}: lines {lines}")
    check(["vars" in line for line in lines] == [True, True, False, False]
          and lines[2].get("identifier") == "polyfeas_batch:notEnoughArguments"
          and lines[3].get("identifier") == "polyfeas:interrupted", f"{name}: {str(lines)[:300]}")


def answers_within(p, count, seconds):
    """The next `count` output lines of `p`, or those that came within `seconds`."""
    lines, pending, deadline = [], b"", time.monotonic() + seconds
    while len(lines) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([p.stdout], [], [], left)[0]:
            break
        part = os.read(p.stdout.fileno(), 1 << 16)
        if not part:
            break
        *whole, pending = (pending + part).split(b"\n")
        lines += [line + b"\n" for line in whole]
    return lines


# What a producer writes before it waits for the answers: a line, several
# lines in one write, a line of blanks and a line in two writes, a bad line.
COPROCESS_STEPS = [
    [GOOD + "\n"],
    [good_line(6) + "\n" + json.dumps({"params": json.loads(GOOD)["params"],
                                      "settings": {"eps": 1e-6}}) + "\n"],
    ["\n" + GOOD[:1000], GOOD[1000:] + "\n"],
    ["{}\n"],
]


def check_coprocess():
    """A producer that writes lines and waits for their answers before it
    writes more gets each answer while the input stays open, and the same
    bytes as from the whole input at once."""
    steps = ["".join(step) for step in COPROCESS_STEPS]
    expected = run(["--batch", "-"], "".join(steps)).stdout.splitlines(keepends=True)
    p = subprocess.Popen([TOOL, "--batch", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    got = []
    try:
        for number, step in enumerate(COPROCESS_STEPS):
            for part in step:
                p.stdin.write(part.encode())
                p.stdin.flush()
                time.sleep(0.05)
            wanted = sum(1 for line in "".join(step).splitlines() if line.strip())
            answers = answers_within(p, wanted, 30)
            check(len(answers) == wanted,
                  f"co-process step {number}: {len(answers)} of {wanted} answers within 30 s")
            got += answers
        p.stdin.close()
        p.wait(timeout=30)
        got += p.stdout.read().splitlines(keepends=True)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    check(got == expected, f"co-process: {b''.join(got)[:300]!r} vs {b''.join(expected)[:300]!r}")


def check_interrupt_while_solving():
    """The lines of the groups not yet solved get the interrupt's error,
    never a result that no solve wrote."""
    name = "Ctrl-C while solving"
    endless = json.loads(GOOD)
    endless["settings"] = {"eps": 0, "resid_tol": 0, "max_iters": 2e9}
    run = interrupted_run(name, json.dumps(endless) + "\n" + GOOD + "\n", True)
    if run is None:
        return
    status, lines, _ = run
    check(status == 1 and [line["line"] for line in lines] == [1, 2]
          and all(line.get("identifier") == "polyfeas:interrupted" for line in lines),
          f"{name}: exit {status}, {str(lines)[:300]}")


def main():
    checks = [check_long_text_is_quoted_in_part, check_positions_and_limits,
              check_one_problem_per_line, check_no_certificate, check_threads_option,
              check_help_lists_every_key, check_general_reader_on_every_core]
    if "--no-signals" not in sys.argv:
        checks += [check_interrupt_while_waiting, check_interrupt_while_solving]
    if "--no-coprocess" not in sys.argv:
        checks.append(check_coprocess)
    run_checks(*checks)


if __name__ == "__main__":
    main()
