#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (every report fatal) in its own build directory and runs the ctest suite
# under them; then the C library's many-threads test under ThreadSanitizer,
# which cannot share a build with AddressSanitizer. The benchmarks are not
# built.
#
#   scripts/sanitize.sh [ctest arguments...]     e.g. scripts/sanitize.sh -R Extremes
#
# Environment: CXX (default clang++, else g++), POLYFEAS_SANITIZE (default
# address;undefined), POLYFEAS_SANITIZE_BUILD (default build-asan),
# POLYFEAS_TSAN_BUILD (default build-tsan),
# POLYFEAS_TEST_TIMEOUT (seconds per test, default 120: under the sanitizers
# a hang fails instead of blocking the run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}"

build="${POLYFEAS_SANITIZE_BUILD:-$root/build-asan}"
sanitizers="${POLYFEAS_SANITIZE:-address;undefined}"
cxx="${CXX:-$(command -v clang++ || command -v g++)}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# CMAKE_PROJECT_INCLUDE brings the sanitizer module in right after project(),
# whether or not the top-level list includes it itself (it is include-guarded).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PROJECT_INCLUDE="$root/cmake/Sanitizers.cmake" \
  -DPOLYFEAS_SANITIZE="$sanitizers" \
  -DPOLYFEAS_BUILD_BENCHMARKS=OFF -DPOLYFEAS_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

# Leaks count as errors; a report stops the process and names its stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The Windows build is a cross build of its own, without the sanitizers: the
# native run's ctest covers it.
ctest --test-dir "$build" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$jobs}" -E '^windows_' \
  --timeout "${POLYFEAS_TEST_TIMEOUT:-120}" "$@"

# Only the library's threads test, the batch plug-in's tests and the tool's
# --batch-npy test, whose batches run on many threads: ThreadSanitizer
# reports any state that calls or workers on different threads share.
tsan_build="${POLYFEAS_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PROJECT_INCLUDE="$root/cmake/Sanitizers.cmake" \
  -DPOLYFEAS_SANITIZE=thread \
  -DPOLYFEAS_BUILD_BENCHMARKS=OFF -DPOLYFEAS_BUILD_TESTS=ON
cmake --build "$tsan_build" -j "$jobs" --target polyfeas_thread_tests polyfeas_batch_tests \
  polyfeas_npy_batch_tests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
"$tsan_build/tests/polyfeas_thread_tests"
"$tsan_build/tests/polyfeas_batch_tests"
"$tsan_build/tests/polyfeas_npy_batch_tests"
