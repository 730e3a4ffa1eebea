#!/usr/bin/env python3
"""The README's install and call commands, run as a new user runs them.

Copies the source tree as a fresh clone holds it (git's files) into a
scratch folder, with a scratch HOME, and runs there, in the README's order,
every code block tagged <!-- readme-test: NAME --> in one shell, so that
what a block sets (the virtual environment, PKG_CONFIG_PATH) holds for the
next ones: sh blocks as they stand, matlab blocks in octave-cli, python
blocks in the python3 of the moment. Before them, build/ is configured as
an earlier README had the Octave package built there (plug-ins only, no
tests), which scripts/run.sh must overcome. Each block must succeed; the
package target must also have built the two plug-ins for addpath, the
install script must print its progress, and the embedding example, built
four ways, must print the tool's lambda on examples/feasible.json bit for
bit.

Not tagged, and so not run here: the two commands at the top (test.sh is
the whole suite), the first MATLAB example (it comes before any install;
the install sections' own calls and the batch example call the plug-ins),
the C fragment (examples/embed is the whole program), the tool's --batch
example (it reads the user's own problems.jsonl), the benchmarks, the
tests, MATLAB's, Windows' and macOS's builds, and examples/dask_cluster.py
with its million problems.

  readme_test.py SOURCE_DIR

Exits 77 with "SKIPPED: ..." when a tool the blocks need is missing.
"""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "embed"))
from example_bits import lambda_bits_of_runs, lambda_bits_of_tool  # noqa: E402

# The tagged blocks, in the README's order: a tag lost in an edit fails.
EXPECTED = ["octave-package", "octave-package-install", "install-script", "batch-call", "tool",
            "c-install", "c-embed", "c-embed-cmake", "python-install", "python-call",
            "python-dask", "octave-cmake"]
NEEDED = ["cmake", "ninja", "cc", "pkg-config", "octave-cli", "mkoctfile"]
MODULES = ["numpy", "pybind11", "setuptools", "wheel", "pip", "venv", "dask", "distributed"]
TAGGED = re.compile(r"^<!-- readme-test: ([\w-]+) -->\n```(\w+)\n(.*?)^```$", re.M | re.S)
MARK = "::: readme block "
RUNNERS = {"sh": None, "matlab": "octave-cli -q", "python": "python3"}
EXTENSIONS = {"matlab": ".m", "python": ".py"}


def tagged_blocks(readme):
    return [(name, language, text) for name, language, text in TAGGED.findall(readme)]


def copy_tree(source, target):
    """The files of a fresh clone: those git tracks, and new ones not ignored
    (outside a git checkout, every file but the build folders')."""
    if not shutil.which("git") or not (source / ".git").exists():
        shutil.copytree(source, target, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("build*", ".git"))
        return
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for relative in filter(None, listed.decode().split("\0")):
        origin = source / relative
        if origin.is_file():
            (target / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(origin, target / relative)


def script(blocks, folder):
    """One bash script running the blocks in order, each announced first."""
    lines = ["set -eo pipefail"]
    for name, language, text in blocks:
        lines.append(f"echo '{MARK}{name}'; date +%s.%N")
        if language == "sh":
            lines.append(text)
            continue
        file = folder / (name.replace("-", "_") + EXTENSIONS[language])
        file.write_text(text)
        lines.append(f"{RUNNERS[language]} {file}")
    lines.append(f"echo '{MARK}end'; date +%s.%N")
    return "\n".join(lines) + "\n"


def outputs_by_block(output):
    """{name: (output, seconds)} from the marked output of the script."""
    parts = output.split(MARK)[1:]
    found = {}
    for part, following in zip(parts, parts[1:]):
        name, started, text = part.split("\n", 2)
        ended = following.split("\n", 2)[1]
        found[name] = (text, float(ended) - float(started))
    return found


def main():
    source = Path(sys.argv[1]).resolve()
    missing = [tool for tool in NEEDED if not shutil.which(tool)]
    missing += [f"Python's {name}" for name in MODULES if importlib.util.find_spec(name) is None]
    if missing:
        print(f"SKIPPED: the README's blocks need {', '.join(missing)}")
        return 77
    blocks = tagged_blocks((source / "README.md").read_text())
    names = [name for name, _, _ in blocks]
    if names != EXPECTED:
        sys.exit(f"the README's tagged blocks are {names}, expected {EXPECTED}")

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        tree, home, folder = scratch / "polyfeas", scratch / "home", scratch / "blocks"
        for made in (tree, home, folder):
            made.mkdir()
        copy_tree(source, tree)
        env = dict(os.environ, HOME=str(home), CMAKE_BUILD_PARALLEL_LEVEL="4",
                   OMP_NUM_THREADS="4", PIP_NO_CACHE_DIR="1", PYTHONDONTWRITEBYTECODE="1",
                   # Debian's interpreter, which CMake found, before any other.
                   PATH=os.pathsep.join([os.path.dirname(sys.executable), os.environ["PATH"]]))
        for variable in ("PYTHONPATH", "PKG_CONFIG_PATH", "VIRTUAL_ENV", "OCTAVE_PATH"):
            env.pop(variable, None)
        earlier = subprocess.run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja",
                                  "-DPOLYFEAS_ONLY_PLUGINS=ON", "-DPOLYFEAS_BUILD_TESTS=OFF"],
                                 cwd=tree, env=env, capture_output=True, text=True)
        if earlier.returncode != 0:
            sys.exit(f"configuring the earlier plug-in-only build failed:\n{earlier.stderr}")
        started = time.monotonic()
        result = subprocess.run(["bash", "-c", script(blocks, folder)], cwd=tree, env=env,
                                capture_output=True, text=True)
        seconds = time.monotonic() - started
        found = outputs_by_block(result.stdout)
        for name in names:
            if name in found:
                print(f"{found[name][1]:6.1f} s  {name}")
        if result.returncode != 0:
            failed = result.stdout.split(MARK)[-1].split("\n", 1)[0]
            sys.exit(f"the README block '{failed}' failed ({result.returncode}):\n"
                     f"{result.stdout[-4000:]}\n{result.stderr[-4000:]}")

        promised = [tree / "build-octave" / "interfaces" / "octave" / f"{name}.mex"
                    for name in ("polyfeas", "polyfeas_batch")]
        if not all(path.is_file() for path in promised):
            sys.exit("the package target did not build the plug-ins it promises for addpath")
        progress = re.findall(r"^\[\s*\d+/\d+\] (compiled|built|wrote) ", found["install-script"][0], re.M)
        if not progress:
            sys.exit("install_polyfeas printed no progress lines:\n" + found["install-script"][0])
        expected = lambda_bits_of_tool(tree / "build" / "cli" / "polyfeas",
                                       tree / "examples" / "feasible.json")
        for name in ("c-embed", "c-embed-cmake"):
            runs = lambda_bits_of_runs(found[name][0])
            if runs != [expected, expected]:  # shared, then static
                sys.exit(f"the example in '{name}' gave lambda bits {runs}, "
                         f"the tool {expected}:\n{found[name][0]}")
    print(f"every tagged README block works ({seconds:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
