#!/usr/bin/env bash
# The Windows build, proven on Linux:
#   1. cross-compiles the project with MinGW-w64 into BUILD_DIR: the plug-in
#      polyfeas.mexw64, our host layer and the command-line tool
#      polyfeas.exe, statically linked;
#   2. checks that polyfeas.mexw64 and polyfeas_batch.mexw64 export only
#      mexFunction and import only
#      from libmex.dll, libmx.dll and Windows itself, and that the C library's
#      DLL exports only its polyfeas_ functions;
#   3. runs polyfeas.exe under Wine on every reference case of CASE_DIR with
#      compare_cases.py, which wants the same console text and result bits
#      as the Linux build, and its --batch through tests/cli/batch_test.py
#      and batch_faults_test.py (without its Ctrl-C and co-process checks).
#
#   tests/wine/run_wine_cases.sh [BUILD_DIR [CASE_DIR...]]
#       defaults: build-mingw, and tests/data/cases and tests/data/transcripts
#       in the source tree
#
# Non-interactive and headless: Wine gets a prefix of its own in BUILD_DIR, no
# display, no debug output, and no Mono or Gecko installers. Exits 77 with a
# line "SKIPPED: ..." when a tool is missing (Debian: g++-mingw-w64-x86-64,
# wine64, python3).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build-mingw}")
case_dirs=()
for dir in "${@:2}"; do case_dirs+=("$(realpath -m "$dir")"); done
[ ${#case_dirs[@]} -gt 0 ] || case_dirs=("$root/tests/data/cases" "$root/tests/data/transcripts")
cmake=${CMAKE_COMMAND:-cmake}
triplet=x86_64-w64-mingw32

skip() {
  echo "SKIPPED: $*"
  exit 77
}
step() { echo "== $*"; }

command -v "$triplet-g++" >/dev/null || skip "$triplet-g++ not found (Debian: apt-get install g++-mingw-w64-x86-64); the Windows build was not tried"
wine=
for candidate in /usr/lib/wine/wine64 wine64 wine; do
  if command -v "$candidate" >/dev/null; then
    wine=$(command -v "$candidate")
    break
  fi
done
[ -n "$wine" ] || skip "wine not found (Debian: apt-get install wine64); the Windows build was not run"
command -v python3 >/dev/null || skip "python3 not found; the reference cases cannot be compared"
compare=
for candidate in "$root/tests/tools/compare_cases.py" "$root/../shared/tools/compare_cases.py"; do
  if [ -f "$candidate" ]; then
    compare=$candidate
    break
  fi
done
[ -n "$compare" ] || skip "compare_cases.py not found in tests/tools"

step "cross build in $build"
# The command-line tool's two header-only libraries come from the build
# machine's packages, but only their own headers: the packages name
# /usr/include, which would put Linux's C headers before MinGW's. So each
# package is copied into a prefix of its own whose include/ holds just its
# headers (the package finds its prefix from where its files lie).
deps="$build/header-only"
package_dirs=()
mkdir -p "$deps/include" "$deps/share/cmake"
for dep in nlohmann_json:nlohmann CLI11:CLI; do
  package=${dep%%:*}
  headers=${dep#*:}
  config=
  for candidate in "/usr/share/cmake/$package" "/usr/lib/cmake/$package" /usr/lib/*/cmake/"$package"; do
    [ -d "$candidate" ] && config=$candidate && break
  done
  [ -n "$config" ] && [ -d "/usr/include/$headers" ] ||
    { echo "the CMake package $package (its headers in /usr/include/$headers) is needed"; exit 1; }
  rm -rf "${deps:?}/share/cmake/$package"
  cp -r "$config" "$deps/share/cmake/$package"
  ln -sfn "/usr/include/$headers" "$deps/include/$headers"
  package_dirs+=("-D${package}_DIR=$deps/share/cmake/$package")
done

# A new build tree takes the generator named by CMAKE_GENERATOR, which CTest
# sets to the native build's.
"$cmake" -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPOLYFEAS_BUILD_TESTS=OFF -DPOLYFEAS_BUILD_BENCHMARKS=OFF \
  "${package_dirs[@]}"
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

for plugin in polyfeas polyfeas_batch; do
  step "export and import tables of $plugin.mexw64"
  "$cmake" -DFORMAT=pe -DTOOL="$triplet-objdump" -DFILE="$build/interfaces/matlab/$plugin.mexw64" \
    -P "$root/cmake/CheckExports.cmake"
done

step "export and import tables of the C library's DLL"
"$cmake" -DFORMAT=pe -DTOOL="$triplet-objdump" -DFILE="$build/lib/libpolyfeas.dll" \
  "-DEXPECTED=$(sed 's/^_//' "$root/lib/polyfeas.exp" | paste -sd '|')" \
  -P "$root/cmake/CheckExports.cmake"

exe=$(find "$build" -name polyfeas.exe -type f -not -path '*/CMakeFiles/*' | head -n 1)
[ -n "$exe" ] || { echo "no polyfeas.exe in $build"; exit 1; }
# Statically linked: nothing but Windows' own DLLs, so Wine needs no MinGW
# runtime beside it.
if "$triplet-objdump" -p "$exe" | grep -i 'DLL Name:' | grep -v -i -E 'DLL Name: (kernel32|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'; then
  echo "$exe needs the DLLs above; it must be linked with -static"
  exit 1
fi

step "reference cases under Wine ($wine)"
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$(realpath "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
stop_wineserver() {
  [ -n "$wineserver" ] && "$wineserver" -k 2>/dev/null || true
}
trap stop_wineserver EXIT
# The first run creates the prefix, which takes longer than compare_cases.py
# gives one case.
"$wine" wineboot --init >/dev/null 2>&1 || true

# compare_cases.py runs one command; Wine reads its Linux paths on drive Z:.
runner="$build/polyfeas-under-wine"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$exe" > "$runner"
chmod +x "$runner"
status=0
for dir in "${case_dirs[@]}"; do
  echo "$dir:"
  python3 "$compare" "$runner" "$dir" || status=1
done
step "--batch against single runs, under Wine"
python3 "$root/tests/cli/batch_test.py" "$runner" "${case_dirs[0]}" --singles 12 || status=1
step "the proofs of single answers, under Wine"
python3 "$root/tests/cli/proofs_test.py" "$runner" "${case_dirs[0]}" "$root/examples" || status=1
if python3 -c "import numpy" 2>/dev/null; then
  step "--batch-npy against --batch, under Wine"
  python3 "$root/tests/cli/npy_batch_test.py" "$runner" "${case_dirs[0]}" --portable || status=1
else
  echo "NumPy not found (Debian: apt-get install python3-numpy): --batch-npy was not run under Wine"
fi
step "--batch on hostile and unusual input, under Wine"
python3 "$root/tests/cli/batch_faults_test.py" "$runner" "$root/src/settings_table.h" --no-signals --no-coprocess ||
  status=1
exit $status
