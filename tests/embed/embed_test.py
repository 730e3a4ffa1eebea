#!/usr/bin/env python3
"""The installed library as a user meets it.

Installs the build into a fresh prefix, builds examples/embed (a C program
whose problem is the plug-in's prepare_for_c lines pasted as they stand) as a
project of its own with find_package(polyfeas), and once more with
pkg-config, runs both, and checks that their lambda has the bits the
command-line tool gives for the same printed (rounded) problem.

  embed_test.py CMAKE BUILD_DIR SOURCE_DIR TOOL

Exits 77 with "SKIPPED: ..." when no C compiler or pkg-config is found.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ASSIGNMENT = re.compile(r"^  params\.(A|b)\[(\d+)\] = (.*);$")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def check(result, what):
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def printed_lines(tool, example):
    """The assignment lines the tool prints for the example problem."""
    problem = json.loads(example.read_text())
    problem["settings"] = {"prepare_for_c": 1, "verbose": 0}
    out = check(run([tool, "--json", "-"], input=json.dumps(problem)), "the tool's dump")
    lines = json.loads(out)["console"].splitlines()
    return [line for line in lines if ASSIGNMENT.match(line)]


def pasted_problem(lines):
    A, b = [None] * 336, [None] * 42
    for line in lines:
        name, index, value = ASSIGNMENT.match(line).groups()
        (A if name == "A" else b)[int(index)] = float(value)
    assert None not in A and None not in b, "every entry is assigned once"
    return A, b


def lambda_bits_of_program(output):
    bits = re.findall(r"^lambda\[\d\] = \S+ \(0x([0-9a-f]{16})\)$", output, re.M)
    assert len(bits) == 8, output
    return [int(b, 16) for b in bits]


def lambda_bits_of_tool(tool, A, b):
    rows = [[A[i + 42 * j] for j in range(8)] for i in range(42)]
    problem = {"params": {"A": rows, "b": b}, "settings": {"verbose": 0}}
    out = json.loads(run([tool, "--json", "-"], input=json.dumps(problem)).stdout)
    assert out["error"] is None, out["error"]
    return [struct.unpack("<Q", struct.pack("<d", float(v)))[0] for v in out["vars"]["lambda"]]


def main():
    cmake, build_dir, source_dir, tool = sys.argv[1:5]
    source = Path(source_dir)
    example = source / "examples" / "embed"
    cc = shutil.which(os.environ.get("CC", "cc")) or shutil.which("gcc")
    pkg_config = shutil.which("pkg-config")
    if not cc or not pkg_config:
        print("SKIPPED: a C compiler and pkg-config are needed (Debian: gcc pkg-config)")
        return 77

    # The example holds exactly the lines the tool prints.
    pasted = [l for l in (example / "problem.c").read_text().splitlines() if ASSIGNMENT.match(l)]
    printed = printed_lines(tool, source / "examples" / "feasible.json")
    if pasted != printed:
        sys.exit("examples/embed/problem.c does not hold the lines the tool prints")
    expected = lambda_bits_of_tool(tool, *pasted_problem(pasted))

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        prefix = scratch / "prefix"
        check(run([cmake, "--install", build_dir, "--prefix", str(prefix)]), "cmake --install")

        with_cmake = scratch / "with-cmake"
        check(run([cmake, "-S", str(example), "-B", str(with_cmake),
                   f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_C_COMPILER={cc}"]),
              "configuring the example with find_package(polyfeas)")
        check(run([cmake, "--build", str(with_cmake)]), "building the example")
        by_cmake = run([str(with_cmake / "embed")])

        pc = next(prefix.rglob("polyfeas.pc"))
        env = dict(os.environ, PKG_CONFIG_PATH=str(pc.parent))
        flags = check(run([pkg_config, "--cflags", "--libs", "polyfeas"], env=env),
                      "pkg-config").split()
        libdir = check(run([pkg_config, "--variable=libdir", "polyfeas"], env=env),
                       "pkg-config").strip()
        program = scratch / "embed-pkg-config"
        check(run([cc, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                   f"-I{example}", str(example / "embed.c"), str(example / "problem.c"),
                   *flags, f"-Wl,-rpath,{libdir}", "-o", str(program)]),
              "building the example with pkg-config")
        by_pkg_config = run([str(program)])

    for name, result in (("find_package", by_cmake), ("pkg-config", by_pkg_config)):
        if result.returncode != 0:
            sys.exit(f"the example built with {name} failed ({result.returncode}):\n"
                     f"{result.stdout}{result.stderr}")
        got = lambda_bits_of_program(result.stdout)
        if got != expected:
            sys.exit(f"the example built with {name} gives lambda bits {got}, "
                     f"the tool {expected}")
        print(f"{name}: lambda identical to the tool's on the printed problem")
    return 0


if __name__ == "__main__":
    sys.exit(main())
