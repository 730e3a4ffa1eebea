#!/usr/bin/env bash
# No result depends on the compiler: builds the project with Clang on x86-64
# and checks it as scripts/test.sh checks the GCC build.
#   avx:      the default build, the baseline and every instruction-set
#             build of sources.txt side by side; the whole ctest suite (the
#             Octave suite and the Windows build aside: those use compilers
#             of their own), which holds every build that runs here to the
#             same bits, and the reference cases and transcripts through the
#             tool, which runs the widest build this processor has;
#   baseline: -DPOLYFEAS_AVX_BUILDS=OFF, so that the tool runs the baseline
#             build on the reference cases and transcripts on any processor.
#
#   scripts/clang_check.sh
#
# Builds in build-clang/ (POLYFEAS_CLANG_BUILD names another folder):
# avx/ and baseline/. CXX names another clang++.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}" clang
. "$root/scripts/same_bits.sh"
. "$root/scripts/build_lines.sh"

out=$(realpath -m "${POLYFEAS_CLANG_BUILD:-$root/build-clang}")
cxx="${CXX:-clang++}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# clang_build NAME TARGET [cmake options...]: configures $out/NAME and builds
# TARGET there. (Called as a condition, where set -e does not stop it: hence
# the &&.)
clang_build() {
  local build="$out/$1" target=$2
  shift 2
  echo "== clang build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DPOLYFEAS_BUILD_BENCHMARKS=OFF "$@" >/dev/null &&
    cmake --build "$build" -j "$jobs" --target "$target"
}

runs="the $(widest_build_here) build"

if clang_build avx all; then
  check_suite "x86-64 clang" "$out/avx" -E '^(octave_|windows_mingw_)'
  check_cases "x86-64 clang, tool running $runs" "$out/avx/cli/polyfeas"
else
  note FAIL "x86-64 clang: the build failed"
fi
if clang_build baseline polyfeas_cli -DPOLYFEAS_AVX_BUILDS=OFF; then
  check_cases "x86-64 clang, baseline build only" "$out/baseline/cli/polyfeas"
else
  note FAIL "x86-64 clang, baseline build only: the build failed"
fi
finish_summary "Clang on x86-64: the same bits as GCC"
