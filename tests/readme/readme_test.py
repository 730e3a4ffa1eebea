#!/usr/bin/env python3
"""The command blocks of one page of the guide (README.md or docs/*.md), run
as a new user runs them.

Every fenced block of a page carries a tag on the line before it:

  <!-- readme-test: NAME -->                 run it
  <!-- readme-test: NAME skip: REASON -->    shown, not run here (say why)
  <!-- readme-output: NAME -->               what block NAME prints

An untagged block, a skip without a reason, a name used twice or an output
block of no run block fails, so that a block added or edited without its tag
is never silently left out.

Copies the source tree as a fresh clone holds it (git's files) into a
scratch folder, with a scratch HOME, and runs there, in the page's order,
every run block in one shell, so that what a block sets (the virtual
environment, PKG_CONFIG_PATH, an export) holds for the next ones: sh blocks
as they stand, matlab blocks in octave-cli, python blocks in the python3 of
the moment, c blocks compiled against the library the page installed in
$HOME/polyfeas and run. Before them, build/ is configured as an earlier
README had the Octave package built there (plug-ins only, no tests), which
scripts/run.sh must overcome. Each block must succeed. An output block is
compared with what its block printed: each of its lines, in order, must be a
line of the output (lines between may be left out), where "…" stands for any
text within a line. A few blocks have checks of their own (CHECKS below).

  readme_test.py SOURCE_DIR PAGE          (PAGE: README.md or docs/NAME.md)
  readme_test.py SOURCE_DIR --list        the pages, one a line, once every
                                          page's tags and relative links are sound

Exits 77 with "SKIPPED: ..." when a tool the page's blocks need is missing.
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

NEEDED = ["cmake", "ninja", "cc", "pkg-config", "octave-cli", "mkoctfile"]
MODULES = ["numpy", "pybind11", "setuptools", "wheel", "pip", "venv", "dask", "distributed"]
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)
TAG = re.compile(r"<!-- readme-(test|output): ([\w-]+)(?: skip: (.*?))? -->\n")
MARK = "::: readme block "
RUNNERS = {"sh": None, "matlab": "octave-cli -q", "python": "python3", "c": None}
EXTENSIONS = {"matlab": ".m", "python": ".py", "c": ".c"}
# A c block is a whole program, built against the installed library.
C_BUILD = ('cc -std=c99 {file} $(PKG_CONFIG_PATH="$HOME/polyfeas/lib/pkgconfig" pkg-config '
           '--cflags --libs polyfeas) -Wl,-rpath,"$HOME/polyfeas/lib" -o {program} && {program}')


class Block:
    def __init__(self, page, line, kind, name, language, text, skip):
        self.page, self.line, self.kind, self.name = page, line, kind, name
        self.language, self.text, self.skip = language, text, skip

    def where(self):
        return f"{self.page}:{self.line}"


def page_blocks(page, text):
    """The tagged blocks of a page, in order; a malformed page exits."""
    blocks, faults = [], []
    for fence in FENCE.finditer(text):
        line = text.count("\n", 0, fence.start()) + 1
        tag = TAG.fullmatch(text[:fence.start()].rsplit("\n", 2)[-2] + "\n") \
            if text.count("\n", 0, fence.start()) >= 1 else None
        if not tag:
            faults.append(f"{page}:{line}: a ```{fence[1]} block without a readme-test tag")
            continue
        kind, name, skip = tag[1], tag[2], tag[3]
        if kind == "test" and skip is not None and not skip.strip():
            faults.append(f"{page}:{line}: block '{name}' is skipped without a reason")
        if kind == "test" and skip is None and fence[1] not in RUNNERS:
            faults.append(f"{page}:{line}: block '{name}' is ```{fence[1]}, which no runner takes")
        blocks.append(Block(page, line, kind, name, fence[1], fence[2], skip))
    runs = [block.name for block in blocks if block.kind == "test"]
    faults += [f"{page}: block name '{name}' used twice" for name in set(runs) if runs.count(name) > 1]
    faults += [f"{block.where()}: output of '{block.name}', which is no block that runs"
               for block in blocks if block.kind == "output"
               and block.name not in [b.name for b in blocks if b.kind == "test" and b.skip is None]]
    if faults:
        sys.exit("\n".join(faults))
    return blocks


LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+ (.*)$", re.M)


def anchor(heading):
    """The anchor a Markdown renderer gives a heading."""
    kept = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", ""))
    return kept.replace(" ", "-")


def broken_links(source, page, text):
    """The page's relative links to a file or a heading that is not there."""
    outside_fences = FENCE.sub("", text)
    broken = []
    for target in LINK.findall(outside_fences):
        if re.match(r"\w+:", target):
            continue
        file, _, heading = target.partition("#")
        path = (source / page).parent / file if file else source / page
        if not path.exists():
            broken.append(f"{page}: a link to {target}, which is not there")
        elif heading and path.suffix == ".md":
            anchors = {anchor(h) for h in HEADING.findall(FENCE.sub("", path.read_text()))}
            if heading not in anchors:
                broken.append(f"{page}: a link to {target}, a heading that is not there")
    return broken


def pages(source):
    return ["README.md"] + sorted(f"docs/{path.name}" for path in (source / "docs").glob("*.md"))


def shown_lines_found(shown, output):
    """The first line of `shown` not found, in order, among the lines of
    `output` ("…" matching any text), or None when all are."""
    actual = [line.rstrip() for line in output.splitlines()]
    position = 0
    for wanted in filter(None, (line.rstrip() for line in shown.splitlines())):
        pattern = re.compile(".*".join(map(re.escape, wanted.split("…"))) + r"\Z")
        while position < len(actual) and not pattern.match(actual[position]):
            position += 1
        if position == len(actual):
            return wanted
        position += 1
    return None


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
    for block in blocks:
        lines.append(f"echo '{MARK}{block.name}'; date +%s.%N")
        if block.language == "sh":
            lines.append(block.text)
            continue
        file = folder / (block.name.replace("-", "_") + EXTENSIONS[block.language])
        file.write_text(block.text)
        if block.language == "c":
            lines.append(C_BUILD.format(file=file, program=file.with_suffix("")))
        else:
            lines.append(f"{RUNNERS[block.language]} {file}")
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


# ---- The checks of particular blocks, beyond their success -------------------

def check_octave_package(tree, home, output):
    promised = [tree / "build-octave" / "interfaces" / "octave" / f"{name}.mex"
                for name in ("polyfeas", "polyfeas_batch")]
    if not all(path.is_file() for path in promised):
        return "the package target did not build the plug-ins it promises for addpath"
    return None


def check_install_script(tree, home, output):
    if not re.findall(r"^\[\s*\d+/\d+\] (compiled|built|wrote) ", output, re.M):
        return "install_polyfeas printed no progress lines:\n" + output
    return None


def check_embedded_bits(tree, home, output):
    """The example's lambda against the installed tool's on the same file."""
    expected = lambda_bits_of_tool(home / "polyfeas" / "bin" / "polyfeas",
                                   tree / "examples" / "feasible.json")
    runs = lambda_bits_of_runs(output)
    if runs != [expected, expected]:  # shared, then static
        return f"the example gave lambda bits {runs}, the tool {expected}:\n{output}"
    return None


CHECKS = {"octave-package": check_octave_package, "install-script": check_install_script,
          "c-embed": check_embedded_bits, "c-embed-cmake": check_embedded_bits}


def missing_tools():
    missing = [tool for tool in NEEDED if not shutil.which(tool)]
    return missing + [f"Python's {name}" for name in MODULES if importlib.util.find_spec(name) is None]


def run_page(source, page, blocks):
    runnable = [block for block in blocks if block.kind == "test" and block.skip is None]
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
        result = subprocess.run(["bash", "-c", script(runnable, folder)], cwd=tree, env=env,
                                capture_output=True, text=True)
        seconds = time.monotonic() - started
        found = outputs_by_block(result.stdout)
        for block in runnable:
            if block.name in found:
                print(f"{found[block.name][1]:6.1f} s  {block.name}")
        if result.returncode != 0:
            failed = result.stdout.split(MARK)[-1].split("\n", 1)[0]
            sys.exit(f"the block '{failed}' of {page} failed ({result.returncode}):\n"
                     f"{result.stdout[-4000:]}\n{result.stderr[-4000:]}")
        faults = []
        for block in blocks:
            if block.kind == "output":
                missing = shown_lines_found(block.text, found[block.name][0])
                if missing is not None:
                    faults.append(f"{block.where()}: '{block.name}' does not print the line\n"
                                  f"  {missing}\nas shown; it printed:\n{found[block.name][0][-3000:]}")
            elif block.name in CHECKS and block.name in found:
                fault = CHECKS[block.name](tree, home, found[block.name][0])
                if fault:
                    faults.append(f"{block.where()}: '{block.name}': {fault}")
        if faults:
            sys.exit("\n".join(faults))
    return seconds


def main():
    source = Path(sys.argv[1]).resolve()
    every_page = {page: page_blocks(page, (source / page).read_text()) for page in pages(source)}
    if sys.argv[2] == "--list":
        broken = [fault for page in every_page
                  for fault in broken_links(source, page, (source / page).read_text())]
        if broken:
            sys.exit("\n".join(broken))
        print("\n".join(every_page))
        return 0
    # A check whose block left every page would be lost without a word.
    names = {block.name for blocks in every_page.values() for block in blocks if block.skip is None}
    lost = sorted(set(CHECKS) - names)
    if lost:
        sys.exit(f"no page runs the blocks {lost}, which readme_test.py checks")
    page = sys.argv[2]
    blocks = every_page[page]
    if not any(block.kind == "test" and block.skip is None for block in blocks):
        print(f"{page}: every block is tagged, none runs here")
        return 0
    missing = missing_tools()
    if missing:
        print(f"SKIPPED: the blocks of {page} need {', '.join(missing)}")
        return 77
    seconds = run_page(source, page, blocks)
    print(f"every block of {page} works, and prints what it shows ({seconds:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
