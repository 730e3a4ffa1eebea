#!/usr/bin/env bash
# Builds the benchmarks in build-bench (Release) and runs them.
#   scripts/bench.sh [--rounds N] [--csv FILE] [--octave] [--python] [--callgrind] [--all]
# Always: polyfeas_compare (polyfeas against GLPK and Clp on the fixed problem
# set, iterations, time per iteration and per kernel) and the Google Benchmark
# cases of polyfeas_bench. --octave adds the Octave comparison (polyfeas.mex
# against Octave's glpk on the same problems), --python the Python package's
# (bench/python_bench.py: against SciPy's linprog, batches, Dask), --callgrind
# the instruction counts of scripts/callgrind.sh; --all does all three.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
rounds=7
csv=""
octave=0
python=0
callgrind=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --csv) csv="$2"; shift 2 ;;
    --octave) octave=1; shift ;;
    --python) python=1; shift ;;
    --callgrind) callgrind=1; shift ;;
    --all) octave=1; python=1; callgrind=1; shift ;;
    -h|--help) sed -n 2,9p "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

build_targets() {
  local log
  if ! log=$(cmake --build "$build" -j "$(nproc)" --target "$@" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
}

generator=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(polyfeas_compare)
grep -q '^benchmark_DIR:.*-NOTFOUND' "$build/CMakeCache.txt" || targets+=(polyfeas_bench)
build_targets "${targets[@]}"

compare_args=(--rounds "$rounds")
[ -n "$csv" ] && compare_args+=(--csv "$csv")
echo "== polyfeas_compare"
"$build/bench/polyfeas_compare" "${compare_args[@]}"

if [ -x "$build/bench/polyfeas_bench" ]; then
  echo
  echo "== polyfeas_bench (Google Benchmark)"
  "$build/bench/polyfeas_bench" --benchmark_min_time=0.5
fi

if [ "$octave" = 1 ]; then
  echo
  echo "== Octave: polyfeas.mex against glpk"
  if ! command -v octave-cli >/dev/null; then
    echo "octave-cli not found; skipped"
  else
    build_targets polyfeas_octave polyfeas_batch_octave polyfeas_octave_call_floor
    problems=$(mktemp --suffix=.bin)
    octave_log=$(mktemp)
    trap 'rm -f "$problems" "$octave_log"' EXIT
    "$build/bench/polyfeas_compare" --write-problems "$problems" >/dev/null
    status=0
    (cd "$root/interfaces/octave" &&
      octave-cli --no-gui --eval "bench_polyfeas ('$build/interfaces/octave', '$problems', 5);") \
      >"$octave_log" 2>&1 || status=$?
    # Octave's glpk prints these on every call without presolve, whatever msglev says.
    grep -vE '^(Scaling\.\.\.| A: min\||EQ: min\||Constructing initial basis\.\.\.|Size of triangular part)' \
      "$octave_log" || true
    [ "$status" = 0 ] || { echo "octave-cli failed (status $status)" >&2; exit 1; }
  fi
fi

if [ "$python" = 1 ]; then
  echo
  echo "== Python: polyfeas against scipy.optimize.linprog"
  . "$root/scripts/deps.sh"
  need_packages "${python_packages[@]}" "${python_bench_packages[@]}"
  cmake "$build" -DPOLYFEAS_PYTHON=ON >/dev/null
  build_targets polyfeas_python
  python_problems=$(mktemp --suffix=.bin)
  "$build/bench/polyfeas_compare" --write-problems "$python_problems" >/dev/null
  python_status=0
  PYTHONPATH="$build/python" "$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")" \
    "$root/bench/python_bench.py" "$python_problems" --rounds "$rounds" || python_status=$?
  rm -f "$python_problems"
  [ "$python_status" = 0 ] || { echo "python_bench.py failed (status $python_status)" >&2; exit 1; }
fi

if [ "$callgrind" = 1 ]; then
  echo
  echo "== callgrind"
  "$root/scripts/callgrind.sh" --build "$build"
fi
