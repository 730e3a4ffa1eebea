// One call of each KKT kernel on the matrix of a real interior-point
// iteration: a feasible problem is solved for a few iterations first, so the
// scalings z/s are spread the way they are in practice.
#include <benchmark/benchmark.h>

#include <cmath>

#include "context_fixture.h"
#include "core.h"
#include "solver_builds.h"

using namespace polyfeas;

namespace {

// A deterministic, well-spread feasible problem: b = A*x0 + margin.
void load_problem() {
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < n_primal; ++j) params.A[i + n_ineq * j] = 1.5 * std::sin(1.0 + 8.0 * i + j);
  for (int i = 0; i < n_ineq; ++i) {
    double row = 0.0;
    for (int j = 0; j < n_primal; ++j) row += params.A[i + n_ineq * j] * 0.1 * (j - 3);
    params.b[i] = row + 0.5 + 0.01 * i;
  }
}

// Leaves the workspace as the fourth iteration of solve left it: KKT, its
// factor and a right-hand side.
void prepare_iteration_matrix() {
  static bool prepared = false;
  if (prepared) return;
  load_problem();
  set_defaults(context);
  settings.verbose = 0;
  settings.max_iters = 4;
  solve(context);
  prepared = true;
}

const int fill_kkt = bench::register_per_build("BM_fill_KKT", [](benchmark::State &state,
                                                                  const SolverBuild &build) {
  prepare_iteration_matrix();
  for (auto _ : state) {
    build.fill_KKT(context);
    benchmark::ClobberMemory();
  }
});

const int factor = bench::register_per_build("BM_ldl_factor", [](benchmark::State &state,
                                                                 const SolverBuild &build) {
  prepare_iteration_matrix();
  for (auto _ : state) {
    build.ldl_factor(context);
    benchmark::ClobberMemory();
  }
});

const int solve_kkt = bench::register_per_build("BM_ldl_solve", [](benchmark::State &state,
                                                                   const SolverBuild &build) {
  prepare_iteration_matrix();
  static double target[n_kkt], var[n_kkt];
  for (int i = 0; i < n_kkt; ++i) target[i] = work.rhs[i];
  for (auto _ : state) {
    build.ldl_solve(context, target, var);
    benchmark::ClobberMemory();
  }
});

const int multiply = bench::register_per_build("BM_matrix_multiply", [](benchmark::State &state,
                                                                        const SolverBuild &build) {
  prepare_iteration_matrix();
  static double source[n_kkt], result[n_kkt];
  for (int i = 0; i < n_kkt; ++i) source[i] = work.step_aff[i];
  for (auto _ : state) {
    build.matrix_multiply(context, result, source);
    benchmark::ClobberMemory();
  }
});

}  // namespace
