# Sourced by the run and test scripts: configures build/, the build they
# share, with every option they rely on given each time, so that whatever an
# earlier configure left in its cache (a plug-in-only build, no tests, a
# sanitizer, another build type) is overridden. A folder first configured
# with another generator keeps it.
#   configure_main_build BUILD_DIR [MORE CMAKE OPTIONS]
configure_main_build() {
  local build="$1"
  shift
  local generator=(-G Ninja)
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    generator=()
  fi
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DPOLYFEAS_ONLY_PLUGINS=OFF -DPOLYFEAS_BUILD_TESTS=ON -DPOLYFEAS_BUILD_BENCHMARKS=ON \
    -DPOLYFEAS_AVX_BUILDS=ON -DPOLYFEAS_SANITIZE= \
    -DPOLYFEAS_PORTABLE_LANES=OFF "$@"
}
