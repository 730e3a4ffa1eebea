#!/usr/bin/env bash
# Builds the benchmarks in build-bench (Release) and runs them.
#   scripts/bench.sh [--rounds N] [--csv FILE] [--octave] [--python] [--callgrind] [--all]
#   scripts/bench.sh --floor [--core K] [--floor-out DIR] [--against FLOOR_BINARY]
#   scripts/bench.sh --front-ends [--build DIR] [--problems N] [--rounds R] [--peers]
# By default: polyfeas_compare (polyfeas against GLPK and Clp on the fixed problem
# set, iterations, time per iteration and per kernel) and the Google Benchmark
# cases of polyfeas_bench. --octave adds the Octave comparison (polyfeas.mex
# against Octave's glpk on the same problems), --python the Python package's
# (bench/python_bench.py: against SciPy's linprog, batches, Dask), --callgrind
# the instruction counts of scripts/callgrind.sh; --all does all three and --floor.
# --floor alone runs only polyfeas_floor (every build against the machine's floor,
# single-thread figures on core K), writes its figures and their plot into DIR
# (floor.csv, floor.svg; default bench/) and prints the batch's ratios to Octave's
# glpk and to SciPy's linprog as "N x glpk" and "N x linprog" lines. --against
# also runs another tree's polyfeas_floor (built in its own build folder), three
# runs of each tree alternately, and prints the speed-ups of this one's figures.
# --front-ends alone times each front end (Python's solve_batch, Octave's
# polyfeas_batch, the tool's --batch-npy and --batch) against polyfeas_solve_batch
# called directly on the same N comfortable problems (default 30,000), on 1 thread
# and on every core, the fastest of 5 back-to-back calls, R rounds (default 3)
# alternating the order, and the library's speed-up beside a register-only loop's
# (bench/front_ends_bench.py); --peers then adds the batch's "N x glpk" and
# "N x linprog" lines of --floor. --build runs the benchmarks of another Release
# build folder instead of build-bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
rounds=7
csv=""
octave=0
python=0
callgrind=0
floor=0
compare=1
core_args=()
floor_out="$root/bench"
against=""
front_ends=0
peers=0
front_end_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --csv) csv="$2"; shift 2 ;;
    --octave) octave=1; shift ;;
    --python) python=1; shift ;;
    --callgrind) callgrind=1; shift ;;
    --all) octave=1; python=1; callgrind=1; floor=1; shift ;;
    --floor) floor=1; shift ;;
    --core) core_args=(--core "$2"); shift 2 ;;
    --floor-out) floor_out="$2"; shift 2 ;;
    --against) against="$2"; shift 2 ;;
    --front-ends) front_ends=1; shift ;;
    --peers) peers=1; shift ;;
    --problems) front_end_args+=(--problems "$2"); shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n 2,25p "$0"; exit 0 ;;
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


# --floor by itself is the floor report alone.
[ "$floor" = 1 ] && [ "$octave$python$callgrind" = 000 ] && compare=0

generator=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null

# The Octave comparison, its output without glpk's chatter in $octave_log.
octave_log=""
run_octave_bench() {
  build_targets polyfeas_octave polyfeas_batch_octave polyfeas_octave_call_floor
  local problems status=0
  problems=$(mktemp --suffix=.bin)
  octave_log=$(mktemp)
  trap 'rm -f "$octave_log"' EXIT
  "$build/bench/polyfeas_compare" --write-problems "$problems" >/dev/null
  (cd "$root/interfaces/octave" &&
    octave-cli --no-gui --eval "bench_polyfeas ('$build/interfaces/octave', '$problems', 5);") \
    >"$octave_log.raw" 2>&1 || status=$?
  rm -f "$problems"
  # Octave's glpk prints these on every call without presolve, whatever msglev says.
  grep -vE '^(Scaling\.\.\.| A: min\||EQ: min\||Constructing initial basis\.\.\.|Size of triangular part)' \
    "$octave_log.raw" >"$octave_log" || true
  rm -f "$octave_log.raw"
  [ "$status" = 0 ] || { cat "$octave_log"; echo "octave-cli failed (status $status)" >&2; exit 1; }
}

# python_bench.py with the package built, on the problem set.
run_python_bench() {
  . "$root/scripts/deps.sh"
  need_packages "${python_packages[@]}" "${python_bench_packages[@]}"
  cmake "$build" -DPOLYFEAS_PYTHON=ON >/dev/null
  build_targets polyfeas_python
  local problems status=0
  problems=$(mktemp --suffix=.bin)
  "$build/bench/polyfeas_compare" --write-problems "$problems" >/dev/null
  PYTHONPATH="$build/python" "$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")" \
    "$root/bench/python_bench.py" "$problems" "$@" || status=$?
  rm -f "$problems"
  [ "$status" = 0 ] || { echo "python_bench.py failed (status $status)" >&2; exit 1; }
}

# The batch's ratios to Octave's glpk and to SciPy's linprog, as "N x glpk"
# and "N x linprog" lines.
print_peer_ratios() {
  build_targets polyfeas_compare
  echo
  echo "== The batch against Octave's glpk and SciPy's linprog (comfortable family)"
  if ! command -v octave-cli >/dev/null; then
    echo "octave-cli not found; the glpk ratios skipped"
  else
    [ -n "$octave_log" ] || run_octave_bench
    # bench_polyfeas.m's summary line: "comfortable: glpk / polyfeas_batch = 45x on 1
    # thread (goal ...), 335x on 15 cores (goal ...)".
    sed -nE 's/^comfortable: glpk \/ polyfeas_batch = ([0-9]+)x on 1 thread \(([^)]*)\), ([0-9]+)x on ([0-9]+) cores \(([^)]*)\).*/\1 x glpk: polyfeas_batch on 1 thread, 10,000 comfortable problems per call (\2)\n\3 x glpk: polyfeas_batch on \4 cores, 10,000 comfortable problems per call (\5)/p' \
      "$octave_log"
  fi
  run_python_bench --rounds "$rounds" --ratios | grep ' x linprog: '
}

if [ "$front_ends" = 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPOLYFEAS_PYTHON=ON >/dev/null
  build_targets polyfeas polyfeas_cli polyfeas_python polyfeas_octave polyfeas_batch_octave \
    polyfeas_batch_file_solve
  . "$root/scripts/deps.sh"
  need_packages "${python_packages[@]}"
  [ "$rounds" = 7 ] && rounds=3  # the default of the other modes is for single solves
  PYTHONPATH="$build/python" "$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")" \
    "$root/bench/front_ends_bench.py" "$build" --rounds "$rounds" "${front_end_args[@]}"
  [ "$peers" = 1 ] && print_peer_ratios
  exit 0
fi

targets=(polyfeas_compare)
[ "$floor" = 1 ] && targets+=(polyfeas_floor)
[ "$compare" = 1 ] && ! grep -q '^benchmark_DIR:.*-NOTFOUND' "$build/CMakeCache.txt" && targets+=(polyfeas_bench)
build_targets "${targets[@]}"

if [ "$compare" = 1 ]; then
  compare_args=(--rounds "$rounds")
  [ -n "$csv" ] && compare_args+=(--csv "$csv")
  echo "== polyfeas_compare"
  "$build/bench/polyfeas_compare" "${compare_args[@]}"

  if [ -x "$build/bench/polyfeas_bench" ]; then
    echo
    echo "== polyfeas_bench (Google Benchmark)"
    "$build/bench/polyfeas_bench" --benchmark_min_time=0.5
  fi
fi

if [ "$octave" = 1 ]; then
  echo
  echo "== Octave: polyfeas.mex against glpk"
  if ! command -v octave-cli >/dev/null; then
    echo "octave-cli not found; skipped"
  else
    run_octave_bench
    cat "$octave_log"
  fi
fi

if [ "$python" = 1 ]; then
  echo
  echo "== Python: polyfeas against scipy.optimize.linprog"
  run_python_bench --rounds "$rounds"
fi

if [ "$callgrind" = 1 ]; then
  echo
  echo "== callgrind"
  "$root/scripts/callgrind.sh" --build "$build"
fi

if [ "$floor" = 1 ]; then
  echo
  echo "== polyfeas_floor: every build against the floor of this machine"
  mkdir -p "$floor_out"
  "$build/bench/polyfeas_floor" --rounds "$rounds" "${core_args[@]}" --csv "$floor_out/floor.csv"
  . "$root/scripts/deps.sh"
  need_packages "${floor_packages[@]}"
  /usr/bin/python3 "$root/bench/plot_floor.py" "$floor_out/floor.csv" "$floor_out/floor.svg"
  echo "figures: $floor_out/floor.csv; plot: $floor_out/floor.svg"

  if [ -n "$against" ]; then
    echo
    echo "== polyfeas_floor against $against"
    runs_dir=$(mktemp -d)
    cp "$floor_out/floor.csv" "$runs_dir/ours-1.csv"
    for run in 1 2 3; do
      [ "$run" = 1 ] || "$build/bench/polyfeas_floor" --rounds "$rounds" "${core_args[@]}" \
        --csv "$runs_dir/ours-$run.csv" >/dev/null
      "$against" --rounds "$rounds" "${core_args[@]}" --csv "$runs_dir/theirs-$run.csv" >/dev/null
    done
    /usr/bin/python3 "$root/bench/floor_against.py" --ours "$runs_dir"/ours-*.csv \
      --theirs "$runs_dir"/theirs-*.csv
    rm -rf "$runs_dir"
  fi

  print_peer_ratios
fi
