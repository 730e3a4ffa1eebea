// polyfeas_solve on many threads at once: every result has the bits of the
// same problem solved alone. Also built with ThreadSanitizer
// (scripts/sanitize.sh), which would report any state the calls share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "random.h"

namespace {

constexpr int rows = POLYFEAS_ROWS, cols = POLYFEAS_COLS;

struct Problem {
  double A[rows * cols];
  double b[rows];
};

// Comfortable, tight and infeasible problems in turn, each from its own seed.
Problem problem(std::uint64_t seed) {
  testing_random::Random random(seed);
  Problem p;
  for (double &a : p.A) a = random.normal();
  double x0[cols];
  for (double &x : x0) x = random.normal();
  const double margin = seed % 3 == 1 ? 1e-9 : 1.0;
  for (int i = 0; i < rows; i++) {
    double row = 0;
    for (int j = 0; j < cols; j++) row += p.A[i + rows * j] * x0[j];
    p.b[i] = row + margin * (0.1 + random.uniform());
  }
  if (seed % 3 == 2) {
    for (int j = 0; j < cols; j++) p.A[1 + rows * j] = -p.A[rows * j];
    p.b[0] = p.b[1] = -1;
  }
  return p;
}

TEST(Threads, EachResultHasTheBitsOfASolveAlone) {
  constexpr int threads = 8, per_thread = 1000;
  std::vector<Problem> problems;
  for (int k = 0; k < threads * per_thread; k++) problems.push_back(problem(0x7e57 + k));

  std::vector<polyfeas_result> alone(problems.size()), together(problems.size());
  for (std::size_t k = 0; k < problems.size(); k++)
    ASSERT_EQ(polyfeas_solve(problems[k].A, problems[k].b, nullptr, &alone[k]), 0);

  // Thread t takes problems t, t + threads, ...: neighbouring problems run at
  // the same time on different threads.
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      polyfeas_settings settings;
      polyfeas_default_settings(&settings);
      for (std::size_t k = t; k < problems.size(); k += threads)
        failures[t] += polyfeas_solve(problems[k].A, problems[k].b, &settings, &together[k]);
    });
  for (std::thread &worker : workers) worker.join();

  for (int t = 0; t < threads; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
  int converged = 0;
  for (std::size_t k = 0; k < problems.size(); k++) {
    converged += alone[k].converged;
    EXPECT_EQ(std::memcmp(&together[k], &alone[k], sizeof(polyfeas_result)), 0) << "problem " << k;
  }
  // Two thirds are feasible: the set exercises both outcomes.
  EXPECT_GT(converged, static_cast<int>(problems.size()) / 2);
  EXPECT_LT(converged, static_cast<int>(problems.size()));
}

}  // namespace
