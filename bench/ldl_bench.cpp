// One call of each KKT kernel on the matrix of a real interior-point
// iteration: a feasible problem is solved for a few iterations first, so the
// scalings z/s are spread the way they are in practice.
#include <benchmark/benchmark.h>

#include <cmath>

#include "polyfeas.h"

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
  set_defaults();
  settings.verbose = 0;
  settings.max_iters = 4;
  solve();
  prepared = true;
}

void BM_fill_KKT(benchmark::State &state) {
  prepare_iteration_matrix();
  for (auto _ : state) {
    fill_KKT();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_fill_KKT);

void BM_ldl_factor(benchmark::State &state) {
  prepare_iteration_matrix();
  for (auto _ : state) {
    ldl_factor();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ldl_factor);

void BM_ldl_solve(benchmark::State &state) {
  prepare_iteration_matrix();
  static double target[n_kkt], var[n_kkt];
  for (int i = 0; i < n_kkt; ++i) target[i] = work.rhs[i];
  for (auto _ : state) {
    ldl_solve(target, var);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ldl_solve);

void BM_matrix_multiply(benchmark::State &state) {
  prepare_iteration_matrix();
  static double source[n_kkt], result[n_kkt];
  for (int i = 0; i < n_kkt; ++i) source[i] = work.step_aff[i];
  for (auto _ : state) {
    matrix_multiply(result, source);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_matrix_multiply);

}  // namespace
