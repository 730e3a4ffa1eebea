#!/usr/bin/env bash
# Instruction counts of polyfeas under callgrind: exact and repeatable on a
# noisy machine, unlike times.
#   scripts/callgrind.sh [--cycles-per-iteration N] [--build DIR] [--solver BUILD]
# Reports instructions per solve and per iteration for the fixed feasible and
# infeasible problems of the benchmarks, instructions per ldl_factor, ldl_solve
# and matrix_multiply call, and, from a cycles-per-iteration figure (given, or
# measured with polyfeas_compare --cycles), cycles per arithmetic operation.
# --solver picks the build of the solver, baseline or one of sources.txt's
# build lines (default: the one mexFunction runs); valgrind knows no
# AVX-512, so under it a build that needs it never runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cycles=""
solver=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cycles-per-iteration) cycles="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --solver) solver=(--build "$2"); shift 2 ;;
    -h|--help) sed -n 2,11p "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! log=$(cmake --build "$build" --target polyfeas_compare 2>&1); then
  echo "$log" >&2
  exit 1
fi
compare="$build/bench/polyfeas_compare"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions executed inside the function $1 (callees included) while
# running polyfeas_compare with the remaining arguments. Its stdout goes to
# $tmp/out.
collected() {
  local fn="$1"; shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" --toggle-collect="$fn" \
    "$compare" "${solver[@]}" "$@" >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  # Callgrind writes the collected total as "summary:" (older: "totals:").
  awk '/^(summary|totals):/ {print $2; exit}' "$tmp/cg.out"
}
field() { awk -F': ' -v k="$1" '$1 == k {print $2}' "$tmp/out"; }

n=20
# Whole solves, counted inside solve() itself.
feas_ir=$(collected '*::solve(polyfeas::Context&)' --profile feasible --count $n)
feas_it=$(field "iterations per solve")
infeas_ir=$(collected '*::solve(polyfeas::Context&)' --profile infeasible --count $n)
infeas_it=$(field "iterations per solve")
# The infeasible problem runs to the iteration limit: two limits give the cost
# of one more iteration without the setup and the starting point.
lo_ir=$(collected '*::solve(polyfeas::Context&)' --profile infeasible --count $n --max-iters 5)
lo_it=$(field "iterations per solve")

# Kernels, counted inside loops of n calls each (the loop adds a few
# instructions per call).
k=1000
factor_ir=$(collected 'polyfeas_profile_factor' --profile kernels --count $k)
solve_ir=$(collected 'polyfeas_profile_ldl_solve' --profile kernels --count $k)
mult_ir=$(collected 'polyfeas_profile_multiply' --profile kernels --count $k)

if [ -z "$cycles" ]; then
  read -r cycles unit < <("$compare" "${solver[@]}" --cycles)
  cycles_note="$unit, measured now by polyfeas_compare --cycles"
else
  cycles_note="given"
fi

# One factorization 92 + 2450 + 1610, one solve 406+406+92+406+315+91, one
# product 840 + 748; an iteration has 1 factorization, 4 solves (2 + 2 in the
# refinement), 2 products and about 3000 operations of vector work.
python3 - "$n" "$feas_ir" "$feas_it" "$infeas_ir" "$infeas_it" "$lo_ir" "$lo_it" \
  "$k" "$factor_ir" "$solve_ir" "$mult_ir" "$cycles" "$cycles_note" <<'EOF'
import sys
(n, feas_ir, feas_it, infeas_ir, infeas_it, lo_ir, lo_it,
 k, factor_ir, solve_ir, mult_ir, cycles, cycles_note) = sys.argv[1:]
n, k = int(n), int(k)
feas_ir, infeas_ir, lo_ir = int(feas_ir), int(infeas_ir), int(lo_ir)
feas_it, infeas_it, lo_it = int(feas_it), int(infeas_it), int(lo_it)
factor_ir, solve_ir, mult_ir = int(factor_ir), int(solve_ir), int(mult_ir)
cycles = float(cycles)

ops_factor = 92 + 2450 + 1610
ops_solve = 406 + 406 + 92 + 406 + 315 + 91
ops_mult = 840 + 748
ops_vector = 3000
ops_iter = ops_factor + 4 * ops_solve + 2 * ops_mult + ops_vector

per_solve_f = feas_ir / n
per_solve_i = infeas_ir / n
marginal = (infeas_ir - lo_ir) / n / (infeas_it - lo_it)

print("Instructions (callgrind Ir)")
print("-" * 72)
print(f"{'':44s} {'per call':>12s} {'per iteration':>14s}")
print("-" * 72)
print(f"{'solve(), fixed feasible (%d iterations)' % feas_it:44s} {per_solve_f:12.0f} {per_solve_f / feas_it:14.0f}")
print(f"{'solve(), fixed infeasible (%d iterations)' % infeas_it:44s} {per_solve_i:12.0f} {per_solve_i / infeas_it:14.0f}")
print(f"{'iteration, marginal (%d vs %d iterations)' % (infeas_it, lo_it):44s} {'':12s} {marginal:14.0f}")
print(f"{'ldl_factor (%d operations)' % ops_factor:44s} {factor_ir / k:12.0f}")
print(f"{'ldl_solve (%d operations)' % ops_solve:44s} {solve_ir / k:12.0f}")
print(f"{'matrix_multiply (%d operations)' % ops_mult:44s} {mult_ir / k:12.0f}")
print("-" * 72)
print(f"operations per iteration: {ops_factor} + 4 x {ops_solve} + 2 x {ops_mult} + ~{ops_vector} = {ops_iter}")
print(f"instructions per operation: iteration {marginal / ops_iter:.3f}, ldl_factor {factor_ir / k / ops_factor:.3f}, "
      f"ldl_solve {solve_ir / k / ops_solve:.3f}, matrix_multiply {mult_ir / k / ops_mult:.3f}")
print(f"cycles per iteration: {cycles:.0f} ({cycles_note})")
print(f"cycles per operation: {cycles / ops_iter:.3f}")
print(f"instructions per cycle: {marginal / cycles:.2f}" +
      (" (per TSC tick: the core clock may differ from the TSC rate)" if "TSC" in cycles_note else ""))
EOF
