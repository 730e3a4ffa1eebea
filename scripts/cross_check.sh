#!/usr/bin/env bash
# The same bits on 64-bit ARM, where Apple-silicon Macs and ARM servers run,
# proven on an x86-64 Linux machine. For GCC and for Clang, it cross-builds
# the unit tests, the command-line tool and the plug-in's core for aarch64
# Linux (cmake/aarch64-linux-gnu.cmake) and runs
#   - the whole ctest suite under qemu-aarch64, CMake's cross-compiling
#     emulator: the NEON form of the lane helpers against plain loops, the
#     FPCR cases of the floating-point environment test, no fused
#     multiply-add in the plug-in's code, the tool's own tests;
#   - the reference cases and recorded transcripts through the aarch64 tool,
#     which must give the console text and result bits of the x86-64 build.
#
#   scripts/cross_check.sh [gcc|clang]...        (default: both)
#
# Builds in build-aarch64/ (POLYFEAS_CROSS_BUILD names another folder):
# googletest/ (Debian's GoogleTest sources compiled for the target once),
# gcc/ and clang/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}" "${cross_packages[@]}"
. "$root/scripts/same_bits.sh"

out=$(realpath -m "${POLYFEAS_CROSS_BUILD:-$root/build-aarch64}")
toolchain="$root/cmake/aarch64-linux-gnu.cmake"
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(gcc clang)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# GoogleTest is compiled, not installed, for the target. One build with GCC
# serves Clang too: both use GCC's C++ library.
gtest="$out/googletest"
build_googletest() {
  [ -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  echo "== GoogleTest for aarch64 from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$out/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$out/googletest-build" --target install -j "$jobs" >/dev/null
}

# cross_build NAME BUILD: configures and builds with gcc or clang into BUILD.
# (Called as a condition, where set -e does not stop it: hence the &&.)
cross_build() {
  local name=$1 build=$2 compiler=()
  [ "$name" = clang ] && compiler=(-DCMAKE_CXX_COMPILER=clang++)
  echo "== aarch64 $name build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${compiler[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DPOLYFEAS_BUILD_BENCHMARKS=OFF \
    -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null &&
    cmake --build "$build" -j "$jobs"
}

for name in "${compilers[@]}"; do
  case "$name" in
    gcc | clang) ;;
    *) echo "usage: scripts/cross_check.sh [gcc|clang]..." >&2; exit 2 ;;
  esac
done
build_googletest
for name in "${compilers[@]}"; do
  start=$SECONDS
  build="$out/$name"
  if ! cross_build "$name" "$build"; then
    note FAIL "aarch64 $name: the build failed"
    continue
  fi
  echo "== aarch64 $name: ctest under qemu-aarch64"
  check_suite "aarch64 $name, ctest under qemu-aarch64" "$build"
  # The wrapper that runs the aarch64 tool under the emulator (cli/CMakeLists.txt).
  check_cases "aarch64 $name" "$build/cli/polyfeas_run"
  echo "== aarch64 $name: $((SECONDS - start))s"
done
finish_summary "64-bit ARM: the same bits as x86-64"
