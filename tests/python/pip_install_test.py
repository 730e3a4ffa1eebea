#!/usr/bin/env python3
"""The package as a user installs it: offline, with pip, from Debian's packages only.

Copies the source tree (without build folders), makes a virtual environment
with --system-site-packages, runs
    python -m pip install --no-build-isolation --no-index SOURCE
in it, and then, from another folder, imports polyfeas from the environment
and checks a reference case's bits.

  pip_install_test.py PYTHON SOURCE_DIR CASES_DIR
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = r"""
import json, sys, numpy as np, polyfeas, polyfeas.dask
assert polyfeas.__file__.startswith(sys.prefix), polyfeas.__file__
case = json.load(open(sys.argv[1]))
expected = json.load(open(sys.argv[2]))
result = polyfeas.solve(case["params"]["A"], case["params"]["b"])
assert np.array_equal(result.lambda_.view(np.int64),
                      np.array(expected["vars"]["lambda"]).view(np.int64))
assert result.steps == expected["status"]["steps"]
# Typed, with signatures that inspect reads.
import inspect, os
folder = os.path.dirname(polyfeas.__file__)
assert all(os.path.exists(os.path.join(folder, f)) for f in ("py.typed", "_polyfeas.pyi")), os.listdir(folder)
assert "max_iters" in inspect.signature(polyfeas.solve).parameters
print("polyfeas", polyfeas.__version__, "installed in", sys.prefix)
"""


def run(args, **kwargs):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, args))} failed ({done.returncode}):\n"
                 f"{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
    return done.stdout


def main():
    python, source, cases = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="polyfeas-pip-") as scratch:
        scratch = Path(scratch)
        copy = scratch / "source"
        shutil.copytree(source, copy, ignore=shutil.ignore_patterns(
            ".git", "build", "build-*", "__pycache__", "*.egg-info"))
        venv = scratch / "venv"
        # Debian's pip, seen through the system's site-packages, installs into
        # the environment that runs it.
        run([python, "-m", "venv", "--system-site-packages", "--without-pip", venv])
        env_python = venv / "bin" / "python"
        run([env_python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
             "--no-cache-dir", copy])
        print(run([env_python, "-c", CHECK, cases / "feas_gauss_default.json",
                   cases / "feas_gauss_default.expected.json"], cwd=scratch), end="")


main()
