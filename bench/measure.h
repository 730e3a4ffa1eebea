// What the benchmark programs share: the machine they ran on, medians, and
// the problems of the fixed set gathered into one batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "problem_set.h"

namespace bench {

// The median; NaN for no values.
double median_of(std::vector<double> values);

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string load_average();

// The processor's model name, as /proc/cpuinfo gives it.
std::string cpu_model();

// Seconds of `total` steps of a register-only floating-point loop (four
// independent chains of a multiply and an add) shared out to `threads`
// threads, started here as the batch starts its own: the speed-up no
// batch on those threads can beat.
double register_loop_seconds(std::int64_t total, int threads);

// Problems one after another, as polyfeas_solve_batch takes them.
struct ProblemBatch {
  std::vector<double> A, b;
  std::size_t count = 0;

  void add(const Problem &p);
  const double *A_of(std::size_t k) const { return A.data() + k * (n_ineq * n_primal); }
  const double *b_of(std::size_t k) const { return b.data() + k * n_ineq; }
};

// The problems of `family` in `set`, `copies` times over.
ProblemBatch family_batch(const std::vector<Problem> &set, Family family, int copies);

// All of `problems`, `copies` times over.
ProblemBatch batch_of(const std::vector<Problem> &problems, int copies);

}  // namespace bench
