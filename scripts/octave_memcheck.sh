#!/usr/bin/env bash
# Runs polyfeas.mex and polyfeas_batch.mex inside octave-cli under valgrind's
# memcheck and fails for memory errors (invalid reads and writes, uses of
# uninitialised values, bad frees, definite leaks) whose stack passes through
# either plug-in's code, wherever in the stack: a leak the plug-in causes by
# its calls of the host counts even when its top frames are Octave's.
# Octave's own noise, reached from neither plug-in, is suppressed by
# tests/octave_memcheck/octave.supp and, where it remains, counted but not
# judged.
#
#   scripts/octave_memcheck.sh                 # tests/octave_memcheck/memcheck_calls.m
#   scripts/octave_memcheck.sh tests/octave/gateway_inputs_test.m ...   # suite files
#
# The plug-ins are built with Octave's mkoctfile through interfaces/octave, in
# a plain (unsanitized) build under build-asan/octave-memcheck;
# POLYFEAS_MEX_DIR names a directory holding both, already built, instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
need_packages "${build_packages[@]}" octave liboctave-dev valgrind

here="$root/tests/octave_memcheck"
out="${POLYFEAS_MEMCHECK_BUILD:-$root/build-asan/octave-memcheck}"
if [ -n "${POLYFEAS_MEX_DIR:-}" ]; then
  mex_dir=$(cd "$POLYFEAS_MEX_DIR" && pwd)
else
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPOLYFEAS_BUILD_TESTS=OFF -DPOLYFEAS_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$out" --target polyfeas_octave polyfeas_batch_octave >/dev/null
  mex_dir="$out/interfaces/octave"
fi
plugins=(polyfeas.mex polyfeas_batch.mex)
for plugin in "${plugins[@]}"; do
  [ -f "$mex_dir/$plugin" ] || { echo "no $plugin in $mex_dir" >&2; exit 2; }
done
mkdir -p "$out/reports"

octave=(octave-cli --norc --no-history --no-window-system --quiet)
# --keep-debuginfo: Octave unloads the plug-ins before the leak check runs, and
# without it their frames would show as bare addresses.
memcheck=(valgrind --tool=memcheck --keep-debuginfo=yes --error-limit=no --num-callers=40
          --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite
          --track-origins=yes --suppressions="$here/octave.supp" --xml=yes)

# Some processors run an instruction that valgrind does not know in a
# library that octave-cli itself loads (a timer's RDTSCP where the processor
# does not advertise it): valgrind then stops Octave before any plug-in is
# loaded, and there is nothing of the plug-ins to check on this machine.
probe="$out/reports/probe.log"
if ! OCTAVE_HISTFILE=/dev/null valgrind --tool=none "${octave[@]}" --eval 'exit(0)' >"$probe" 2>&1; then
  if grep -q 'Unrecognised instruction' "$probe"; then
    grep -m 1 'unhandled instruction bytes' "$probe" >&2 || true
    echo "octave memcheck: skipped: valgrind cannot run octave-cli itself on this processor" \
         "(log: $probe); the sanitizer builds check the plug-ins' memory" >&2
    exit 0
  fi
fi

failures=0
run_one() {  # name, then the octave-cli arguments
  local name=$1
  shift
  local report="$out/reports/$name.xml" log="$out/reports/$name.log"
  echo "== $name under memcheck"
  set +e
  OCTAVE_HISTFILE=/dev/null "${memcheck[@]}" --xml-file="$report" "${octave[@]}" "$@" >"$log" 2>&1
  local status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log"
    echo "$name: octave-cli ended with status $status under valgrind (log: $log)" >&2
    failures=$((failures + 1))
  fi
  if ! python3 "$here/plugin_errors.py" "$report" "${plugins[@]}"; then
    failures=$((failures + 1))
  fi
}

if [ $# -eq 0 ]; then
  run_one memcheck_calls --path "$mex_dir" \
    --eval "run('$here/memcheck_calls.m')"
  if ! grep -q '^memcheck_calls: done$' "$out/reports/memcheck_calls.log"; then
    tail -n 20 "$out/reports/memcheck_calls.log"
    echo "memcheck_calls.m did not finish" >&2
    failures=$((failures + 1))
  fi
else
  for test_file in "$@"; do
    test_file=$(cd "$(dirname "$test_file")" && pwd)/$(basename "$test_file")
    run_one "$(basename "$test_file" .m)" --path "$root/tests/octave" \
      --eval "run_suite('$test_file', '$mex_dir')"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "octave memcheck: $failures failure(s); reports in $out/reports" >&2
  exit 1
fi
echo "octave memcheck: no memory error reached from the plug-ins"
