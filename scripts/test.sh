#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, the reference
# cases through the command-line tool, the Octave suite, the Python package
# (pytest, a Dask cluster, an offline pip install) and the Windows build
# under Wine; then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the unit tests and the reference cases with the
# portable form of the lane helpers, a bounded run of the fuzzer, the plug-in
# in Octave under valgrind, and the same bits from Clang on x86-64 and from
# GCC and Clang on 64-bit ARM (under qemu).
#   scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
. "$root/scripts/main_build.sh"
need_packages "${build_packages[@]}" octave liboctave-dev g++-mingw-w64-x86-64 wine64 \
  clang libclang-rt-14-dev valgrind pkg-config git "${cross_packages[@]}" "${python_packages[@]}"

jobs=$(nproc)
build="$root/build"
configure_main_build "$build" -DPOLYFEAS_PYTHON=ON
cmake --build "$build" -j "$jobs"

"$root/scripts/sanitize.sh"
"$root/scripts/portable_lanes.sh"
"$root/scripts/fuzz.sh" 60
"$root/scripts/octave_memcheck.sh"
"$root/scripts/clang_check.sh"
"$root/scripts/cross_check.sh"

# Last, so that its summary closes the run.
ctest --test-dir "$build" --output-on-failure -j "$jobs"
