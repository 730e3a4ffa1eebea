#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, the reference
# cases through the command-line tool, the Octave suite and the Windows build
# under Wine (where their tools are installed).
#   scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}" octave liboctave-dev g++-mingw-w64-x86-64 wine64

jobs=$(nproc)
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
