#!/usr/bin/env bash
# Proves the bits of the lane helpers' portable form (src/portable_lanes.h),
# the one MSVC compiles: builds it with GCC in its own build directory, with
# POLYFEAS_PORTABLE_LANES on for the baseline and the instruction-set builds
# of the solver alike (sources.txt's build lines: two, four and eight lanes), and runs the CTest suite there:
# the unit tests, which hold every kernel of every build to its loop version
# bit for bit and each build's lanes to the single solve, and the
# command-line tool on the reference cases and recorded transcripts.
#
#   scripts/portable_lanes.sh [ctest arguments...]
#
# Environment: POLYFEAS_PORTABLE_BUILD (default build-portable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
. "$root/scripts/build_lines.sh"
need_packages "${build_packages[@]}"

build="${POLYFEAS_PORTABLE_BUILD:-$root/build-portable}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
  -DPOLYFEAS_PORTABLE_LANES=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPOLYFEAS_PYTHON=OFF
# What the tests below run, and nothing else (src/kkt/factor.cpp alone takes ~20 s).
cmake --build "$build" -j "$jobs" --target polyfeas_tests polyfeas_cli_tests polyfeas_cli \
  polyfeas_thread_tests polyfeas_batch_tests polyfeas_npy_batch_tests polyfeas \
  $(build_names x86_64 | sed 's/.*/polyfeas_lanes_&_tests/') polyfeas_abi_description \
  polyfeas_flop_count_tests

# Else a lost definition would let the vector form pass for the portable one.
python3 - "$build/compile_commands.json" "$root/sources.txt" <<'PY'
import json, sys
# The kernels: the sources that the manifest compiles for the AVX builds too.
rows = [line.split() for line in open(sys.argv[2])]
kernels = tuple("/" + r[1] for r in rows if r and r[0] == "source" and "avx" in r[2:])
compiles = [c for c in json.load(open(sys.argv[1])) if c["file"].endswith(kernels)]
plain = [c["output"] for c in compiles if "-DPOLYFEAS_PORTABLE_LANES" not in c["command"]]
if not compiles or plain:
    sys.exit("kernels compiled without POLYFEAS_PORTABLE_LANES: %s" % (plain or "none found"))
print("%d kernel compilations use the portable lanes" % len(compiles))
PY

# The Octave suite and the Windows build make plug-ins of their own, outside
# the targets built here, and the install test installs them all.
ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$jobs}" \
  -E '^(octave_|windows_|library_installed)' "$@"
