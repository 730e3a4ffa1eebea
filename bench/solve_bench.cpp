// solve(context) of each build and mexFunction on a fixed feasible and a fixed infeasible problem
// (the first comfortable and the first infeasible problem of a one-per-family
// set, see problem_set.h). Iterations per solve are reported as a counter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>

#include "context_fixture.h"
#include "core.h"
#include "host.h"
#include "problem_set.h"
#include "solver_builds.h"

using namespace polyfeas;

namespace {

const bench::Problem &fixed_problem(bool feasible) {
  // One problem per family, so index 0 is the comfortable one and 2 the infeasible one. The set is
  // built once and lives to the end of the program, which keeps the returned reference valid.
  static const auto set = bench::make_problem_set(1);
  return set[feasible ? 0 : 2];
}

// The sizes come from the destination, so both structures must hold A and b with the same
// dimensions and column-major order.
void load(const bench::Problem &p) {
  std::memcpy(params.A, p.A, sizeof params.A);
  std::memcpy(params.b, p.b, sizeof params.b);
}

void solve_case(benchmark::State &state, const SolverBuild &build, bool feasible) {
  load(fixed_problem(feasible));
  int iterations = 0;
  for (auto _ : state) {
    // Settings are reset within the timed loop, so their small cost is part of the result. verbose
    // is cleared afterwards, so that the defaults cannot override it.
    set_defaults(context);
    settings.verbose = 0;
    iterations = build.solve(context);
    benchmark::DoNotOptimize(work.x[0]);
  }
  state.counters["iterations"] = iterations;
  state.counters["converged"] = work.converged;
  // The rate divides by the elapsed time and the inversion turns that into time per iteration: 10
  // iterations over 1000 solves in 0.02 s give 0.02 / 10000 = 2 microseconds. It takes the last
  // solve's count for all of them.
  state.counters["time_per_iteration"] = benchmark::Counter(
      static_cast<double>(iterations) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The variable exists only so that its initializer registers the benchmarks during static
// initialization; its value is not used.
const int solve_feasible = bench::register_per_build(
    "BM_solve_feasible", [](benchmark::State &state, const SolverBuild &build) {
      solve_case(state, build, true);
    },
    benchmark::kMicrosecond);
const int solve_infeasible = bench::register_per_build(
    "BM_solve_infeasible", [](benchmark::State &state, const SolverBuild &build) {
      solve_case(state, build, false);
    },
    benchmark::kMicrosecond);

void mex_case(benchmark::State &state, bool feasible) {
  const bench::Problem &p = fixed_problem(feasible);
  host::Value prm = host::make_struct();
  host::set_field(*prm, 0, "A", host::make_double(n_ineq, n_primal, {p.A, std::size(p.A)}));
  host::set_field(*prm, 0, "b", host::make_double(n_ineq, 1, {p.b, std::size(p.b)}));
  host::Value set = host::make_struct();
  const double zero[] = {0.0};
  host::set_field(*set, 0, "verbose", host::make_double(1, 1, zero));
  // These are borrowed pointers; prm and set own the arrays and must outlive the loop. Building
  // them stays outside the timing, while each call's results are also released within it.
  const mxArray *args[] = {prm.get(), set.get()};
  for (auto _ : state) {
    host::CallResult r = host::call(2, args);
    benchmark::DoNotOptimize(r.outputs.data());
  }
}

void BM_mexFunction_feasible(benchmark::State &state) { mex_case(state, true); }
void BM_mexFunction_infeasible(benchmark::State &state) { mex_case(state, false); }

}  // namespace

BENCHMARK(BM_mexFunction_feasible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mexFunction_infeasible)->Unit(benchmark::kMicrosecond);
