#!/usr/bin/env python3
"""polyfeas --emit-c: the C it writes reads back to the very bits of the file.

Writes a problem holding -0.0, +0.0, both infinities, NaN, subnormals, the
largest double and values that have no short decimal form, compiles the C
with examples/embed/problem.h and a small main that prints every double's
bits, and compares them with the file's; then the problems it refuses.

Problems smaller than 42x8 are written padded to the 42x8 problem the
library solves for them, without a read past their own values (the tool
runs under valgrind where it is found): examples/embed built on the C it
writes gives the lambda of the tool's --batch on the small problem.

  emit_c_test.py TOOL SOURCE_DIR LIBRARY [--sanitized]

LIBRARY is the C library's shared object; --sanitized (a build with the
sanitizers, which check the reads themselves) runs neither valgrind nor a
program linked to the library. Exits 77 with "SKIPPED: ..." when no C
compiler is found.
"""
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

PRINT_BITS = r"""
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include "problem.h"
static void print_bits(const double *values, int count) {
  int i;
  for (i = 0; i < count; i++) {
    uint64_t bits;
    memcpy(&bits, &values[i], sizeof bits);
    printf("%016" PRIx64 "\n", bits);
  }
}
int main(void) {
  load_problem();
  print_bits(params.A, POLYFEAS_ROWS * POLYFEAS_COLS);
  print_bits(params.b, POLYFEAS_ROWS);
  return 0;
}
"""

SPECIAL = [-0.0, 0.0, math.inf, -math.inf, math.nan, 5e-324, -2.2250738585072009e-308,
           2.2250738585072014e-308, 1.7976931348623157e308, -0.1, 1 / 3, 1e-300, -1.0]


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def as_json(value):
    """The tool's JSON for a double: non-finite values by name."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Inf" if value > 0 else "-Inf"
    return value


def special_problem():
    """A (42x8, column-major) and b with every special value in both."""
    rng = random.Random(24)
    A = [rng.uniform(-2, 2) for _ in range(336)]
    b = [rng.uniform(-2, 2) for _ in range(42)]
    A[:len(SPECIAL)] = SPECIAL
    A[-len(SPECIAL):] = SPECIAL
    b[:len(SPECIAL)] = SPECIAL
    return A, b


def problem_text(A, b):
    rows = [[as_json(A[i + 42 * j]) for j in range(8)] for i in range(42)]
    return json.dumps({"params": {"A": rows, "b": [as_json(v) for v in b]}})


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def check_bits_read_back(tool, source, cc, scratch):
    A, b = special_problem()
    written = run([tool, "--emit-c", "-"], input=problem_text(A, b))
    assert written.returncode == 0, written.stderr
    (scratch / "problem.c").write_text(written.stdout)
    (scratch / "main.c").write_text(PRINT_BITS)
    program = scratch / "read_back"
    built = run([cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", f"-I{source / 'examples' / 'embed'}",
                 f"-I{source / 'include'}", str(scratch / "main.c"), str(scratch / "problem.c"), "-o", str(program)])
    assert built.returncode == 0, built.stderr
    cxx = shutil.which(os.environ.get("CXX", "c++")) or shutil.which("g++")
    if cxx:  # as the file says, C++17 takes it too
        compiled = run([cxx, "-x", "c++", "-std=c++17", "-pedantic", "-Wall", "-Wextra", "-Werror",
                        f"-I{source / 'examples' / 'embed'}", f"-I{source / 'include'}", "-c",
                        str(scratch / "problem.c"), "-o", str(scratch / "problem.o")])
        assert compiled.returncode == 0, compiled.stderr
    got = [int(line, 16) for line in run([str(program)]).stdout.split()]
    # The reader's NaN is the platform's quiet NaN, which Python's also is.
    expected = [bits(v) for v in A + b]
    differing = [i for i, (g, e) in enumerate(zip(got, expected)) if g != e]
    assert len(got) == len(expected) and not differing, \
        f"entries {differing[:5]} read back as {[hex(got[i]) for i in differing[:5]]}"


# m x n: a few rows and columns, one row, one column, both.
SMALL_SIZES = [(3, 2), (1, 8), (42, 1), (1, 1)]
LAMBDA_LINE = re.compile(r"^lambda\[\d\] = \S+ \(0x([0-9a-f]{16})\)$", re.M)


def small_problem(rows, cols, seed):
    """A (rows lists of cols) and b, feasible at a random point with margins."""
    rng = random.Random(seed)
    A = [[rng.uniform(-2, 2) for _ in range(cols)] for _ in range(rows)]
    x = [rng.uniform(-1, 1) for _ in range(cols)]
    b = [sum(a * v for a, v in zip(row, x)) + rng.uniform(0.1, 1) for row in A]
    return A, b


def padded(A, b):
    """The 42x8 problem (A column-major) the library solves for a smaller one."""
    rows, cols = len(A), len(A[0])
    full_A = [A[i][j] if i < rows and j < cols else 0.0 for j in range(8) for i in range(42)]
    return full_A, b + [1.0] * (42 - rows)


def built(cc, sources, program, includes, libraries=()):
    result = run([cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", *includes,
                  *map(str, sources), *libraries, "-o", str(program)])
    assert result.returncode == 0, result.stderr
    return program


def check_smaller_problems(tool, source, cc, scratch, library, sanitized):
    includes = [f"-I{source / 'examples' / 'embed'}", f"-I{source / 'include'}"]
    library = Path(library)
    valgrind = None if sanitized else shutil.which("valgrind")
    for rows, cols in SMALL_SIZES:
        where = f"{rows}x{cols}"
        A, b = small_problem(rows, cols, seed=rows * 10 + cols)
        text = json.dumps({"params": {"A": A, "b": b}})
        if valgrind and (rows, cols) == SMALL_SIZES[0]:
            checked = run([valgrind, "-q", "--error-exitcode=99", tool, "--emit-c", "-"], input=text)
            assert checked.returncode == 0, f"{where} under valgrind: {checked.stderr}"
        written = run([tool, "--emit-c", "-"], input=text)
        assert written.returncode == 0, f"{where}: {written.stderr}"
        assert f"Its A is {rows}x{cols} (m = {rows}, n = {cols})" in written.stdout, written.stdout[:400]
        (scratch / "problem.c").write_text(written.stdout)
        (scratch / "main.c").write_text(PRINT_BITS)
        program = built(cc, [scratch / "main.c", scratch / "problem.c"], scratch / "read_back", includes)
        got = [int(line, 16) for line in run([str(program)]).stdout.split()]
        full_A, full_b = padded(A, b)
        assert got == [bits(v) for v in full_A + full_b], f"{where}: not the padded problem"
        if sanitized:
            continue
        # examples/embed as it is, on the C written: the lambda of the small problem.
        embed = built(cc, [source / "examples" / "embed" / "embed.c", scratch / "problem.c"],
                      scratch / "embed", includes, [str(library), f"-Wl,-rpath,{library.parent}"])
        solved = run([str(embed)])
        assert solved.returncode in (0, 3), f"{where}: embed exits {solved.returncode}: {solved.stderr}"
        embedded = [int(v, 16) for v in LAMBDA_LINE.findall(solved.stdout)][:cols]
        line = json.loads(run([tool, "--batch", "-"], input=text + "\n").stdout)
        assert embedded == [bits(float(v)) for v in line["vars"]["lambda"]], \
            f"{where}: examples/embed's lambda is not that of --batch"


REFUSED = [
    # (what, arguments, standard input, text the error must hold)
    ("no params", ["--emit-c", "-"], "{}", "no \"params\""),
    ("a wrong shape", ["--emit-c", "-"], '{"params": {"A": [1, 2], "b": 3}}',
     "invalid parameters found."),
    ("not JSON", ["--emit-c", "-"], "{", "syntax error"),
    ("with --json", ["--emit-c", "--json", "-"], "{}", "excludes"),
]


def check_refusals(tool):
    for what, args, stdin, message in REFUSED:
        result = run([tool, *args], input=stdin)
        assert result.returncode == 2, f"{what}: exit {result.returncode}"
        assert message in result.stderr, f"{what}: {result.stderr!r}"
        assert result.stdout == "", f"{what}: wrote {result.stdout[:80]!r}"


def main():
    tool, source_dir, library = sys.argv[1:4]
    sanitized = "--sanitized" in sys.argv[4:]
    cc = shutil.which(os.environ.get("CC", "cc")) or shutil.which("gcc")
    if not cc:
        print("SKIPPED: a C compiler is needed (Debian: gcc)")
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        check_bits_read_back(tool, Path(source_dir), cc, Path(scratch))
        check_smaller_problems(tool, Path(source_dir), cc, Path(scratch), library, sanitized)
    check_refusals(tool)
    print("every double read back with its bits; smaller problems padded; bad problems refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
