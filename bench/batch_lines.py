#!/usr/bin/env python3
"""Problem files for scripts/batch_bench.sh.

usage: batch_lines.py comfortable N LINES.jsonl PROBLEMS.f64
       batch_lines.py mixed N BAD BAD_BYTES LINES.jsonl

comfortable: N comfortable random problems (a strictly feasible point with
margin 1), as JSON Lines and as raw doubles (A column-major, then b) with the
same bits. mixed: N good lines with BAD lines of one BAD_BYTES-long string
spread evenly among them (N may be 0), to LINES.jsonl or, for -, to
standard output.
"""
import json
import random
import struct
import sys

ROWS, COLS = 42, 8


def comfortable(rng):
    A = [[rng.gauss(0.0, 1.0) for _ in range(COLS)] for _ in range(ROWS)]
    x0 = [rng.uniform(-1.0, 1.0) for _ in range(COLS)]
    b = [sum(a * x for a, x in zip(row, x0)) + rng.uniform(0.1, 1.0) for row in A]
    return A, b


def write_comfortable(count, lines_path, raw_path):
    rng = random.Random(22)
    with open(lines_path, "w") as lines, open(raw_path, "wb") as raw:
        for _ in range(count):
            A, b = comfortable(rng)
            lines.write(json.dumps({"params": {"A": A, "b": b}}) + "\n")
            column_major = [A[i][j] for j in range(COLS) for i in range(ROWS)]
            raw.write(struct.pack(f"<{len(column_major) + ROWS}d", *column_major, *b))


def write_mixed(count, bad, bad_bytes, lines_path):
    rng = random.Random(23)
    good = [json.dumps({"params": {"A": A, "b": b}}) for A, b in
            (comfortable(rng) for _ in range(min(count, 1000)))]
    bad_line = '{"params": {"A": "' + "x" * (bad_bytes - 20) + '"}}'
    every = (count + bad) // bad if bad else 0
    with (open(lines_path, "w") if lines_path != "-" else sys.stdout) as lines:
        written_bad = 0
        for k in range(count + bad):
            if every and k % every == every - 1 and written_bad < bad:
                lines.write(bad_line + "\n")
                written_bad += 1
            else:
                lines.write(good[k % len(good)] + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "comfortable":
        write_comfortable(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        write_mixed(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
