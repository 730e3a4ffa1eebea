#!/usr/bin/env python3
"""Each front end against polyfeas_solve_batch called directly, on the same
comfortable problems, on 1 thread and on every core.

usage: front_ends_bench.py BUILD_DIR [--problems N] [--calls C] [--rounds R]
                           [--front-ends NAME,...] [--no-loop]

The front ends: Python's solve_batch (in this process), Octave's
polyfeas_batch (A 42x8xN, b 42xN; timed inside octave-cli), the tool's
--batch-npy A.npy b.npy -o R.npy and --batch LINES.jsonl > OUT.jsonl (the
whole command: start, reading, solving, writing a new file). The library is
polyfeas_solve_batch of BUILD_DIR's libpolyfeas through ctypes, the problems
already in its layout. Every figure is the fastest of C back-to-back calls
(default 5); each front end is timed right after the library, or right
before it in every other round, and the front ends' order alternates too.
A ratio is the front end's time over the library's of the same round; the
median and the range over R rounds (default 3) are printed. Then the
library's speed-up from 1 thread to every core beside that of a
register-only floating-point loop on the same threads, interleaved
(polyfeas_batch_file_solve --against-loop), once per round.
"""
import argparse
import ctypes
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

from npy_batch_bench import comfortable_problems  # the same problems as the npy benchmark

ROWS, COLS = 42, 8


def fastest(calls, run, before=lambda: None):
    best = float("inf")
    for _ in range(calls):
        before()
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def write_lines(A, b, path):
    with open(path, "w") as lines:
        for k in range(len(A)):
            lines.write(json.dumps({"params": {"A": A[k].tolist(), "b": b[k].tolist()}}) + "\n")


class Problems:
    """The problems in every form a front end reads, in a temporary folder."""

    def __init__(self, count, folder, with_lines):
        self.count = count
        self.A, self.b = comfortable_problems(count)
        self.A_columns = np.ascontiguousarray(self.A.transpose(0, 2, 1))  # the library's layout
        self.folder = folder
        self.path = {name: os.path.join(folder, name) for name in
                     ("A.npy", "b.npy", "A.f64", "b.f64", "problems.f64", "lines.jsonl", "out")}
        np.save(self.path["A.npy"], self.A)
        np.save(self.path["b.npy"], self.b)
        self.A_columns.tofile(self.path["A.f64"])
        self.b.tofile(self.path["b.f64"])
        np.concatenate([self.A_columns.reshape(count, -1), self.b], axis=1).tofile(
            self.path["problems.f64"])
        if with_lines:
            write_lines(self.A, self.b, self.path["lines.jsonl"])

    def remove_output(self):
        if os.path.exists(self.path["out"]):
            os.unlink(self.path["out"])


class Library:
    def __init__(self, build, problems):
        self.so = ctypes.CDLL(os.path.join(build, "lib", "libpolyfeas.so"))
        self.so.polyfeas_solve_batch.argtypes = [ctypes.c_size_t, ctypes.c_void_p,
                                                 ctypes.c_void_p, ctypes.c_void_p,
                                                 ctypes.c_void_p, ctypes.c_int]
        self.problems = problems
        # sizeof(polyfeas_result), from a program built against the same header
        result_bytes = int(subprocess.run(
            [os.path.join(build, "bench", "polyfeas_batch_file_solve"), "--result-bytes"],
            check=True, capture_output=True, text=True).stdout)
        self.results = np.zeros(problems.count * result_bytes, dtype=np.uint8)

    def seconds(self, threads, calls):
        p = self.problems

        def call():
            code = self.so.polyfeas_solve_batch(p.count, p.A_columns.ctypes.data, p.b.ctypes.data,
                                                None, self.results.ctypes.data, threads)
            assert code == 0, f"polyfeas_solve_batch: {code}"
        return fastest(calls, call)


def python_seconds(problems, threads, calls):
    import polyfeas
    return fastest(calls, lambda: polyfeas.solve_batch(problems.A, problems.b, threads=threads))


OCTAVE_TIMING = """
addpath ('{octave_dir}');
f = fopen ('{A}'); A = reshape (fread (f, Inf, 'double'), 42, 8, []); fclose (f);
f = fopen ('{b}'); b = reshape (fread (f, Inf, 'double'), 42, []); fclose (f);
P = struct ('A', A, 'b', b); s = struct ('threads', {threads});
polyfeas_batch (P, s);
best = Inf;
for k = 1:{calls}
  t0 = tic (); [v, st] = polyfeas_batch (P, s); best = min (best, toc (t0));
endfor
printf ('%.9g\\n', best);
"""


def octave_seconds(build, problems, threads, calls):
    script = OCTAVE_TIMING.format(octave_dir=os.path.join(build, "interfaces", "octave"),
                                  A=problems.path["A.f64"], b=problems.path["b.f64"],
                                  threads=threads, calls=calls)
    out = subprocess.run(["octave-cli", "--no-gui", "--norc", "--eval", script], check=True,
                         capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def tool_seconds(build, problems, args, threads, calls, stdout=None):
    command = [os.path.join(build, "cli", "polyfeas")] + args + ["--threads", str(threads)]

    def run():
        if stdout is None:
            subprocess.run(command, check=True)
        else:
            with open(stdout, "wb") as out:
                subprocess.run(command, check=True, stdout=out)
    # Each run writes a new file, as a pipeline's step does.
    return fastest(calls, run, problems.remove_output)


def front_ends(build, problems):
    p = problems.path
    return {
        "python": lambda t, c: python_seconds(problems, t, c),
        "octave": lambda t, c: octave_seconds(build, problems, t, c),
        "batch-npy": lambda t, c: tool_seconds(build, problems, ["--batch-npy", p["A.npy"],
                                                                 p["b.npy"], "-o", p["out"]], t, c),
        "batch": lambda t, c: tool_seconds(build, problems, ["--batch", p["lines.jsonl"]], t, c,
                                           stdout=p["out"]),
    }


LABELS = {"python": "Python solve_batch", "octave": "Octave polyfeas_batch",
          "batch-npy": "polyfeas --batch-npy", "batch": "polyfeas --batch (JSON Lines)"}


def loop_speed_ups(build, problems, calls):
    out = subprocess.run([os.path.join(build, "bench", "polyfeas_batch_file_solve"),
                          problems.path["problems.f64"], "--against-loop", str(calls)],
                         check=True, capture_output=True, text=True).stdout
    # "library speed-up X, loop speed-up Y"
    words = out.split()
    return float(words[words.index("library") + 2].rstrip(",")), float(
        words[words.index("loop") + 2])


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--problems", type=int, default=30_000)
    parser.add_argument("--calls", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--front-ends", default="python,octave,batch-npy,batch")
    parser.add_argument("--no-loop", action="store_true", help="leave out the register-only loop")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    names = args.front_ends.split(",")
    if "octave" in names and shutil.which("octave-cli") is None:
        print("octave-cli not found: Octave left out")
        names.remove("octave")

    with tempfile.TemporaryDirectory(prefix="polyfeas-front-ends-") as folder:
        problems = Problems(args.problems, folder, "batch" in names)
        library = Library(build, problems)
        timed = front_ends(build, problems)
        cores = os.cpu_count()
        print(f"{args.problems} comfortable problems; fastest of {args.calls} back-to-back calls; "
              f"{args.rounds} rounds; {cores} cores; load at the start {load()}")
        ratios = {(n, t): [] for n in names for t in (1, 0)}
        library_us = {t: [] for t in (1, 0)}
        speed_ups = []
        for round_number in range(args.rounds):
            library_first = round_number % 2 == 0
            order = names if library_first else names[::-1]
            for name in order:
                for threads in (1, 0):
                    if library_first:
                        lib = library.seconds(threads, args.calls)
                        front = timed[name](threads, args.calls)
                    else:
                        front = timed[name](threads, args.calls)
                        lib = library.seconds(threads, args.calls)
                    ratios[(name, threads)].append(front / lib)
                    library_us[threads].append(1e6 * lib / args.problems)
            if not args.no_loop:
                speed_ups.append(loop_speed_ups(build, problems, args.calls))

    rule = "-" * 78
    print(rule)
    print(f"{'time per problem / the library':<32} {'1 thread':>20} {'all cores':>22}")
    print(rule)

    def cell(values):
        return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"
    for name in names:
        print(f"{LABELS[name]:<32} {cell(ratios[(name, 1)]):>20} {cell(ratios[(name, 0)]):>22}")
    print(f"{'the library, us per problem':<32} {cell(library_us[1]):>20} {cell(library_us[0]):>22}")
    print(rule)
    if speed_ups:
        print_speed_ups(speed_ups, cores, args.rounds, cell)
    print(f"load at the end {load()}")


def print_speed_ups(speed_ups, cores, rounds, cell):
    library_speed_up = [s[0] for s in speed_ups]
    loop_speed_up = [s[1] for s in speed_ups]
    share = [s[0] / s[1] for s in speed_ups]
    print(f"speed-up on {cores} threads: the library {cell(library_speed_up)}, the register-only "
          f"loop {cell(loop_speed_up)}; library / loop {cell(share)} (median, range of "
          f"{rounds})")


if __name__ == "__main__":
    sys.exit(main())
