// Problems with a linear objective: the optimum, its proven lower bound and
// the verdict. The boxes below have their optimum in exact arithmetic
// (-sum |c_j| u_j, small integers), so that a bound is judged exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "service.h"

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
  polyfeas_default_settings(&settings);
  if (optimal) polyfeas::apply_optimal_preset(settings);
  return settings;
}

polyfeas_result solved(const Problem &p, const polyfeas_settings &settings, const double *c) {
  polyfeas_result result;
  EXPECT_TRUE(polyfeas::solve_problem(p.A.data(), p.b.data(), settings, result, nullptr,
                                      polyfeas::full_shape, c));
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
// keeps the bits of a solve that never heard of objectives.
TEST(Objective, NoObjectiveIsTheZeroObjective) {
  const Problem p = feasible_problem();
  polyfeas_result plain;
  ASSERT_EQ(polyfeas_solve(p.A.data(), p.b.data(), nullptr, &plain), POLYFEAS_OK);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain.objective), std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain.objective_bound),
            std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(plain.objective_bound_radius, inf);
  EXPECT_EQ(plain.verdict, POLYFEAS_FEASIBLE);
}

}  // namespace
