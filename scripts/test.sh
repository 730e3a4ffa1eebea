#!/usr/bin/env bash
# Builds the project in build/ and runs its tests.
#
# By default the quick run: every test of that build that does not build or
# install the project again or elsewhere (ctest -L quick): the unit and
# end-to-end tests, the reference cases through the command-line tool, the
# Octave suite against the real Octave MEX host, the Python package under
# pytest with a Dask cluster. Every behaviour of every front end is tested,
# on the native builds.
#
# --all runs everything, as CI does: every test of build/ (the quick ones,
# the install and package tests, the guide's blocks in a scratch copy, the
# Windows build under Wine), and before them the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the unit tests and the
# reference cases with the portable form of the lane helpers, a bounded run
# of the fuzzer, the plug-in in Octave under valgrind, and the same bits from
# Clang on x86-64 and from GCC and Clang on 64-bit ARM (under qemu).
#
#   scripts/test.sh [--all] [--dry-run]
#
# Builds use CMAKE_BUILD_PARALLEL_LEVEL jobs and ctest CTEST_PARALLEL_LEVEL
# tests at once where the caller sets them, else one per processor.
# --dry-run prints the commands instead of running them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

all=0
dry_run=0
for arg in "$@"; do
  case "$arg" in
    --all) all=1 ;;
    --dry-run) dry_run=1 ;;
    *) echo "usage: scripts/test.sh [--all] [--dry-run]" >&2; exit 2 ;;
  esac
done

run() {
  if [ "$dry_run" = 1 ]; then
    echo "$*"
  else
    "$@"
  fi
}

. "$root/scripts/deps.sh"
. "$root/scripts/main_build.sh"
packages=("${build_packages[@]}" octave liboctave-dev pkg-config git "${python_packages[@]}")
if [ "$all" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64 wine64 clang libclang-rt-14-dev valgrind "${cross_packages[@]}")
fi
[ "$dry_run" = 1 ] || need_packages "${packages[@]}"

# The stage scripts and every cmake --build and ctest below read these.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
build="$root/build"
run configure_main_build "$build" -DPOLYFEAS_PYTHON=ON
run cmake --build "$build" -j "$CMAKE_BUILD_PARALLEL_LEVEL"

if [ "$all" = 1 ]; then
  run "$root/scripts/sanitize.sh"
  run "$root/scripts/portable_lanes.sh"
  run "$root/scripts/fuzz.sh" 60
  run "$root/scripts/octave_memcheck.sh"
  run "$root/scripts/clang_check.sh"
  run "$root/scripts/cross_check.sh"
  # Last, so that its summary closes the run.
  run ctest --test-dir "$build" --output-on-failure -j "$CTEST_PARALLEL_LEVEL"
else
  run ctest --test-dir "$build" --output-on-failure -j "$CTEST_PARALLEL_LEVEL" -L quick
fi
