#!/usr/bin/env python3
"""The installed library as a user meets it.

Installs the build into a fresh prefix and builds examples/embed (a C program
whose problem.c is what `polyfeas --emit-c examples/feasible.json` writes) as
a C-only project of its own with find_package(polyfeas), against the shared
library and against polyfeas::polyfeas_static with nothing else, then with
pkg-config, shared (with the run path the README gives) and all static
(--static); runs each and checks that its lambda has the bits the
command-line tool gives on examples/feasible.json itself.

With --alone, what is installed is instead the library built alone
(POLYFEAS_ONLY_LIBRARY) from the sources in a scratch folder, with the C++
compiler of BUILD_DIR and every package the rest of the project uses kept
out of reach; the prefix must then hold the library's files and nothing else.

  embed_test.py CMAKE BUILD_DIR SOURCE_DIR TOOL [--alone]

Exits 77 with "SKIPPED: ..." when no C compiler or pkg-config is found.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from example_bits import lambda_bits_of_runs, lambda_bits_of_tool


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def check(result, what):
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def built_with_cmake(cmake, example, build, prefix, cc, static):
    check(run([cmake, "-S", str(example), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}",
               f"-DCMAKE_C_COMPILER={cc}", f"-DEMBED_STATIC={'ON' if static else 'OFF'}"]),
          "configuring the example with find_package(polyfeas)")
    check(run([cmake, "--build", str(build)]), "building the example")
    return build / "embed"


def built_with_pkg_config(pkg_config, example, program, prefix, cc, static):
    pc = next(prefix.rglob("polyfeas.pc"))
    env = dict(os.environ, PKG_CONFIG_PATH=str(pc.parent))
    query = [pkg_config, "--cflags", "--libs", "polyfeas"] + (["--static"] if static else [])
    flags = check(run(query, env=env), "pkg-config").split()
    if static:
        flags.insert(0, "-static")
    else:
        libdir = check(run([pkg_config, "--variable=libdir", "polyfeas"], env=env),
                       "pkg-config").strip()
        flags.append(f"-Wl,-rpath,{libdir}")
    check(run([cc, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", f"-I{example}",
               str(example / "embed.c"), str(example / "problem.c"), *flags, "-o", str(program)]),
          "building the example with pkg-config")
    return program


# What the tests, the benchmarks, the tool and the Python package need: the
# library built alone must not look for any of it (a required package that
# is kept out fails the configure).
PACKAGES_OF_THE_REST = ["GTest", "benchmark", "nlohmann_json", "CLI11", "simdjson",
                        "Python3", "pybind11"]


def cached(build_dir, name):
    for line in (Path(build_dir) / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(f"{name}:"):
            return line.split("=", 1)[1]
    sys.exit(f"{build_dir} has no {name} in its cache")


def installed_alone(cmake, build_dir, source, scratch, prefix):
    build = scratch / "library-alone"
    kept_out = [f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON" for package in PACKAGES_OF_THE_REST]
    check(run([cmake, "-S", str(source), "-B", str(build), "-DPOLYFEAS_ONLY_LIBRARY=ON",
               "-DCMAKE_BUILD_TYPE=Release",
               f"-DCMAKE_CXX_COMPILER={cached(build_dir, 'CMAKE_CXX_COMPILER')}", *kept_out]),
          "configuring the library alone")
    check(run([cmake, "--build", str(build), "--parallel", "4"]), "building the library alone")
    check(run([cmake, "--install", str(build), "--prefix", str(prefix)]),
          "installing the library alone")
    files = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*") if path.is_file())
    strays = [name for name in files
              if not (name.startswith("include/polyfeas/") or "libpolyfeas" in name
                      or "/cmake/polyfeas/" in name or name.endswith("pkgconfig/polyfeas.pc"))]
    if strays:
        sys.exit(f"the library built alone installs more than the library: {strays}")


def main():
    cmake, build_dir, source_dir, tool = sys.argv[1:5]
    alone = sys.argv[5:] == ["--alone"]
    source = Path(source_dir)
    example = source / "examples" / "embed"
    cc = shutil.which(os.environ.get("CC", "cc")) or shutil.which("gcc")
    pkg_config = shutil.which("pkg-config")
    if not cc or not pkg_config:
        print("SKIPPED: a C compiler and pkg-config are needed (Debian: gcc pkg-config)")
        return 77

    # The example holds exactly what the tool writes for the file.
    written = check(run([tool, "--emit-c", "examples/feasible.json"], cwd=source), "--emit-c")
    if (example / "problem.c").read_text() != written:
        sys.exit("examples/embed/problem.c is not what polyfeas --emit-c "
                 "examples/feasible.json writes")
    expected = lambda_bits_of_tool(tool, source / "examples" / "feasible.json")

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        prefix = scratch / "prefix"
        if alone:
            installed_alone(cmake, build_dir, source, scratch, prefix)
        else:
            check(run([cmake, "--install", build_dir, "--prefix", str(prefix)]), "cmake --install")
        programs = {}
        for static in (False, True):
            way = "static" if static else "shared"
            programs[f"find_package, {way}"] = built_with_cmake(
                cmake, example, scratch / f"cmake-{way}", prefix, cc, static)
            programs[f"pkg-config, {way}"] = built_with_pkg_config(
                pkg_config, example, scratch / f"pkg-config-{way}", prefix, cc, static)
        # The shared library lies outside the loader's path: only the run
        # path finds it, and the static programs need none.
        results = {name: run([str(program)]) for name, program in programs.items()}

    for name, result in results.items():
        if result.returncode != 0:
            sys.exit(f"the example built with {name} failed ({result.returncode}):\n"
                     f"{result.stdout}{result.stderr}")
        got = lambda_bits_of_runs(result.stdout)
        if got != [expected]:
            sys.exit(f"the example built with {name} gives lambda bits {got}, "
                     f"the tool {expected} on examples/feasible.json")
        print(f"{name}: lambda identical to the tool's on examples/feasible.json")
    return 0


if __name__ == "__main__":
    sys.exit(main())
