// Problems with a linear objective: the optimum, its proven lower bound and
// the verdict. The boxes below have their optimum in exact arithmetic
// (-sum |c_j| u_j, small integers), so that a bound is judged exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "result_fields.h"

using namespace testing_problems;

namespace {

constexpr double inf = INFINITY;

// The box |lambda_j| <= u_j (rows 2j and 2j + 1) and rows that cut no
// corner of it: a'lambda <= sum |a_j| u_j + 1 + margin.
struct BoxProblem {
  Problem problem;
  std::vector<double> c;
  double optimum;  // exact: a sum of small integers
};

BoxProblem box_problem(std::uint64_t seed) {
  testing_random::Random random(seed);
  BoxProblem box{{std::vector<double>(n_ineq * n_primal, 0.0), std::vector<double>(n_ineq)},
                 std::vector<double>(n_primal),
                 0.0};
  double u[n_primal];
  for (int j = 0; j < n_primal; j++) {
    u[j] = std::floor(random.uniform(1.0, 5.0));
    box.c[j] = std::floor(random.uniform(-4.0, 5.0));
    box.problem.A[2 * j + n_ineq * j] = 1.0;
    box.problem.A[2 * j + 1 + n_ineq * j] = -1.0;
    box.problem.b[2 * j] = box.problem.b[2 * j + 1] = u[j];
    box.optimum -= std::fabs(box.c[j]) * u[j];
  }
  for (int i = 2 * n_primal; i < n_ineq; i++) {
    double reach = 0.0;
    for (int j = 0; j < n_primal; j++) {
      const double a = random.uniform(-1.0, 1.0);
      box.problem.A[i + n_ineq * j] = a;
      reach += std::fabs(a) * u[j];
    }
    box.problem.b[i] = reach + 1.0 + random.uniform(0.0, 1.0);
  }
  return box;
}

polyfeas_settings preset(bool optimal) {
  polyfeas_settings settings;
  if (optimal)
    polyfeas_optimal_settings(&settings);
  else
    polyfeas_default_settings(&settings);
  return settings;
}

polyfeas_problem problem_of(const Problem &p, const double *c) {
  return {n_ineq, n_primal, p.A.data(), n_ineq, p.b.data(), c, nullptr, nullptr};
}

polyfeas_result solved(const Problem &p, const polyfeas_settings &settings, const double *c) {
  const polyfeas_problem problem = problem_of(p, c);
  polyfeas_result result;
  EXPECT_EQ(polyfeas_solve_problem(&problem, &settings, &result), POLYFEAS_OK);
  return result;
}

double relative(double difference, double scale) {
  return difference / std::fmax(1.0, std::fabs(scale));
}

// Under the preset optimal: the optimum to 1e-8, a bound never above it and
// within 1e-6 of it, and the verdict that says so. Under the defaults: the
// bound is still never above the optimum.
TEST(Objective, BoxOptimaAndTheirBounds) {
  for (std::uint64_t seed = 1; seed <= 40; seed++) {
    const BoxProblem box = box_problem(seed);
    SCOPED_TRACE(seed);
    const polyfeas_result optimal = solved(box.problem, preset(true), box.c.data());
    EXPECT_EQ(optimal.converged, 1);
    EXPECT_LE(std::fabs(relative(optimal.objective - box.optimum, box.optimum)), 1e-8);
    EXPECT_LE(optimal.objective_bound, box.optimum);
    EXPECT_LE(relative(box.optimum - optimal.objective_bound, box.optimum), 1e-6);
    EXPECT_EQ(optimal.verdict, POLYFEAS_OPTIMAL);
    EXPECT_TRUE(optimal.objective_bound_radius == 1e6 || optimal.objective_bound_radius == inf);

    const polyfeas_result defaults = solved(box.problem, preset(false), box.c.data());
    EXPECT_LE(defaults.objective_bound, box.optimum);
  }
}

// The bound holds for the radius the result names: of 0, it speaks of the
// point 0 alone, which the box holds, so that it is at most c'0 = 0.
TEST(Objective, BoundsFollowTheRadiusAsked) {
  const BoxProblem box = box_problem(7);
  const struct {
    double radius;
    double at_most;  // what the bound may not exceed
  } cases[] = {{1e6, box.optimum}, {inf, box.optimum}, {0.0, 0.0}};
  for (const auto &[radius, at_most] : cases) {
    polyfeas_settings settings = preset(true);
    settings.objective_radius = radius;
    const polyfeas_result result = solved(box.problem, settings, box.c.data());
    SCOPED_TRACE(radius);
    EXPECT_LE(result.objective_bound, at_most);
    EXPECT_TRUE(result.objective_bound_radius == radius || result.objective_bound_radius == inf);
    if (result.objective_bound_radius == inf) EXPECT_LE(result.objective_bound, box.optimum);
  }
}

// An objective takes nothing from the early feasible stop, whose first
// proven point is no optimum; an infeasible problem keeps its proof.
TEST(Objective, EarlyStopsAndInfeasibleProblems) {
  const BoxProblem box = box_problem(3);
  polyfeas_settings settings = preset(true);
  settings.stop_when_feasible = 1;
  const polyfeas_result result = solved(box.problem, settings, box.c.data());
  EXPECT_NE(result.stop_reason, POLYFEAS_STOP_FEASIBLE);
  EXPECT_EQ(result.verdict, POLYFEAS_OPTIMAL);

  const Problem infeasible = infeasible_problem();
  const polyfeas_result proven = solved(infeasible, preset(true), box.c.data());
  EXPECT_EQ(proven.verdict, POLYFEAS_INFEASIBLE);
  EXPECT_EQ(proven.certified_feasible, 0);
}

// Without an objective the fields are those of c = 0, and every other field
// keeps the bits of polyfeas_solve and polyfeas_solve_sized.
TEST(Objective, NoObjectiveKeepsTheBitsOfTheSolvesBefore) {
  const Problem p = feasible_problem();
  const polyfeas_settings settings = preset(false);
  polyfeas_result plain, record;
  ASSERT_EQ(polyfeas_solve(p.A.data(), p.b.data(), &settings, &plain), POLYFEAS_OK);
  record = solved(p, settings, nullptr);
  EXPECT_TRUE(testing_results::same_fields(plain, record));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain.objective), std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain.objective_bound),
            std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(plain.objective_bound_radius, inf);
  EXPECT_EQ(plain.verdict, POLYFEAS_FEASIBLE);

  // A smaller problem, its rows 5 apart in A.
  constexpr std::size_t m = 20, n = 5, lda = 25;
  std::vector<double> A(lda * n);
  for (std::size_t j = 0; j < n; j++)
    for (std::size_t i = 0; i < m; i++) A[i + lda * j] = p.A[i + n_ineq * j];
  polyfeas_result sized;
  ASSERT_EQ(polyfeas_solve_sized(m, n, A.data(), lda, p.b.data(), &settings, &sized), POLYFEAS_OK);
  const polyfeas_problem small{m, n, A.data(), lda, p.b.data(), nullptr, nullptr, nullptr};
  ASSERT_EQ(polyfeas_solve_problem(&small, &settings, &record), POLYFEAS_OK);
  EXPECT_TRUE(testing_results::same_fields(sized, record));
}

// A batch of problems with and without objectives, of two shapes, more than
// the lanes of a vector hold and on several threads: each answer has the
// bits of its problem solved alone.
TEST(Objective, MixedBatchesHaveTheSingleAnswersBits) {
  std::vector<BoxProblem> boxes;
  for (std::uint64_t seed = 50; seed < 90; seed++) boxes.push_back(box_problem(seed));
  std::vector<polyfeas_problem> problems;
  for (std::size_t k = 0; k < boxes.size(); k++) {
    polyfeas_problem problem = problem_of(boxes[k].problem, boxes[k].c.data());
    if (k % 3 == 1) problem.c = nullptr;
    if (k % 3 == 2) problem.n = 6;  // the box's first 6 columns, and the rows of all 8
    problems.push_back(problem);
  }
  const polyfeas_settings settings = preset(true);
  for (const int threads : {1, 3}) {
    std::vector<polyfeas_result> results(problems.size());
    ASSERT_EQ(polyfeas_solve_problems(problems.size(), problems.data(), &settings, results.data(),
                                      threads),
              POLYFEAS_OK);
    for (std::size_t k = 0; k < problems.size(); k++) {
      polyfeas_result alone;
      ASSERT_EQ(polyfeas_solve_problem(&problems[k], &settings, &alone), POLYFEAS_OK);
      EXPECT_TRUE(testing_results::same_fields(alone, results[k])) << k << ", " << threads;
    }
  }
}

// What is refused, and that nothing is written then.
TEST(Objective, RefusedProblems) {
  const BoxProblem box = box_problem(9);
  std::vector<double> c_nan = box.c, c_inf = box.c;
  c_nan[3] = NAN;
  c_inf[7] = -inf;
  const double point[n_primal] = {};
  polyfeas_problem base = problem_of(box.problem, box.c.data());
  struct Case {
    const char *what;
    polyfeas_problem problem;
  };
  auto with = [&](auto change) {
    polyfeas_problem problem = base;
    change(problem);
    return problem;
  };
  const Case cases[] = {
      {"NaN in c", with([&](polyfeas_problem &p) { p.c = c_nan.data(); })},
      {"Inf in c", with([&](polyfeas_problem &p) { p.c = c_inf.data(); })},
      {"nearest", with([&](polyfeas_problem &p) { p.nearest = point; })},
      {"start", with([&](polyfeas_problem &p) { p.start = point; })},
      {"no A", with([&](polyfeas_problem &p) { p.A = nullptr; })},
      {"no b", with([&](polyfeas_problem &p) { p.b = nullptr; })},
      {"lda < m", with([&](polyfeas_problem &p) { p.lda = 41; })},
      {"n = 9", with([&](polyfeas_problem &p) { p.n = 9; })},
      {"m = 0", with([&](polyfeas_problem &p) { p.m = 0; })},
  };
  for (const auto &[what, problem] : cases) {
    polyfeas_result result;
    std::memset(&result, 0x5a, sizeof result);
    const polyfeas_result before = result;
    EXPECT_EQ(polyfeas_solve_problem(&problem, nullptr, &result), POLYFEAS_BAD_ARGUMENT) << what;
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0) << what;
    const polyfeas_problem two[] = {base, problem};
    polyfeas_result results[2];
    EXPECT_EQ(polyfeas_solve_problems(2, two, nullptr, results, 1), POLYFEAS_BAD_ARGUMENT) << what;
  }
  polyfeas_result result;
  EXPECT_EQ(polyfeas_solve_problem(nullptr, nullptr, &result), POLYFEAS_BAD_ARGUMENT);
  EXPECT_EQ(polyfeas_solve_problem(&base, nullptr, nullptr), POLYFEAS_BAD_ARGUMENT);
  EXPECT_EQ(polyfeas_solve_problems(1, &base, nullptr, &result, -1), POLYFEAS_BAD_ARGUMENT);
  EXPECT_EQ(polyfeas_solve_problems(0, nullptr, nullptr, nullptr, 0), POLYFEAS_OK);
  polyfeas_settings negative = preset(true);
  negative.objective_radius = -1.0;
  EXPECT_EQ(polyfeas_solve_problem(&base, &negative, &result), POLYFEAS_BAD_SETTINGS);
  negative = preset(true);
  negative.objective_gap_goal = NAN;
  EXPECT_EQ(polyfeas_solve_problem(&base, &negative, &result), POLYFEAS_BAD_SETTINGS);
  // A result over c.
  std::vector<double> room(sizeof(polyfeas_result) / sizeof(double) + 1);
  polyfeas_problem over = base;
  over.c = room.data();
  EXPECT_EQ(polyfeas_solve_problem(&over, nullptr, reinterpret_cast<polyfeas_result *>(room.data())),
            POLYFEAS_OVERLAP);
}

}  // namespace
