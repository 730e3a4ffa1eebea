// The nearest point to x_ref and the deepest point of a polytope: the
// answers, their proven bounds and the verdicts. The boxes below have both
// answers in exact arithmetic (the nearest point clips x_ref to the box; the
// largest ball has the box's smallest half-width), so that every bound is
// judged exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "random.h"
#include "result_fields.h"

using namespace testing_problems;

namespace {

constexpr double inf = INFINITY;

// The box |lambda_j| <= u_j (rows 2j and 2j + 1) over the first `cols`
// columns, rows 0*lambda <= u_j for the others, and rows that cut no corner
// of the box: a'lambda <= sum |a_j| u_j + 1 + margin. u_j are halves, x_ref
// quarters: the optimum 1/2 |clip(x_ref) - x_ref|^2 is exact in double.
struct Box {
  Problem problem;
  std::vector<double> x_ref;
  double nearest_optimum;
  double deepest_radius;  // min u_j over the first `cols` columns
};

Box box(std::uint64_t seed, int cols = n_primal) {
  testing_random::Random random(seed);
  Box box{{std::vector<double>(n_ineq * n_primal, 0.0), std::vector<double>(n_ineq)},
          std::vector<double>(n_primal, 0.0), 0.0, inf};
  double u[n_primal];
  for (int j = 0; j < n_primal; j++) {
    u[j] = std::floor(random.uniform(2.0, 10.0)) / 2;
    if (j < cols) {
      box.problem.A[2 * j + n_ineq * j] = 1.0;
      box.problem.A[2 * j + 1 + n_ineq * j] = -1.0;
      box.x_ref[j] = std::floor(random.uniform(-40.0, 40.0)) / 4;
      const double gap = box.x_ref[j] - std::clamp(box.x_ref[j], -u[j], u[j]);
      box.nearest_optimum += 0.5 * gap * gap;
      box.deepest_radius = std::fmin(box.deepest_radius, u[j]);
    }
    box.problem.b[2 * j] = box.problem.b[2 * j + 1] = u[j];
  }
  for (int i = 2 * n_primal; i < n_ineq; i++) {
    double reach = 0.0;
    for (int j = 0; j < cols; j++) {
      const double a = random.uniform(-1.0, 1.0);
      box.problem.A[i + n_ineq * j] = a;
      reach += std::fabs(a) * u[j];
    }
    box.problem.b[i] = reach + 1.0 + random.uniform(0.0, 1.0);
  }
  return box;
}

polyfeas_settings optimal_settings() {
  polyfeas_settings settings;
  polyfeas_optimal_settings(&settings);
  return settings;
}

polyfeas_settings default_settings() {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  return settings;
}

polyfeas_problem problem_of(const Problem &p, int cols, const double *nearest, int deepest) {
  return {n_ineq, static_cast<std::size_t>(cols), p.A.data(), n_ineq, p.b.data(), nullptr,
          nearest, nullptr, deepest};
}

polyfeas_result solved(const polyfeas_problem &problem, const polyfeas_settings &settings) {
  polyfeas_result result;
  EXPECT_EQ(polyfeas_solve_problem(&problem, &settings, &result), POLYFEAS_OK);
  return result;
}

double relative(double difference, double scale) {
  return difference / std::fmax(1.0, std::fabs(scale));
}

// Under the preset optimal: the optimum to 1e-8, a lower bound never above
// it and within 1e-6 of it, for every feasible point (radius Inf), and the
// verdict that says so; x_ref inside its box is its own nearest point. Under
// the defaults the bound is still never above the optimum.
TEST(Nearest, BoxesNearestPointsAndTheirBounds) {
  for (std::uint64_t seed = 1; seed <= 30; seed++) {
    for (const int cols : {n_primal, 3}) {
      Box b = box(seed, cols);
      if (seed % 5 == 0) {  // inside
        for (int j = 0; j < cols; j++) b.x_ref[j] = b.x_ref[j] / 16;
        b.nearest_optimum = 0.0;
        for (int j = 0; j < cols; j++) ASSERT_LE(std::fabs(b.x_ref[j]), 1.0);
      }
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", columns " << cols);
      const polyfeas_problem problem = problem_of(b.problem, cols, b.x_ref.data(), 0);
      const polyfeas_result optimal = solved(problem, optimal_settings());
      EXPECT_EQ(optimal.converged, 1);
      EXPECT_LE(std::fabs(relative(optimal.objective - b.nearest_optimum, b.nearest_optimum)),
                1e-8);
      EXPECT_LE(optimal.objective_bound, b.nearest_optimum);
      EXPECT_LE(relative(b.nearest_optimum - optimal.objective_bound, b.nearest_optimum), 1e-6);
      EXPECT_EQ(optimal.objective_bound_radius, inf);
      EXPECT_EQ(optimal.verdict, POLYFEAS_OPTIMAL);
      for (int j = cols; j < n_primal; j++) EXPECT_EQ(optimal.lambda[j], 0.0);

      const polyfeas_result defaults = solved(problem, default_settings());
      EXPECT_LE(defaults.objective_bound, b.nearest_optimum);
    }
  }
}

// The largest ball of a box has its smallest half-width: the radius proven
// about lambda is at most that, the bound at least, the gap within 1e-6
// under the preset optimal; a ball of radius `objective` about lambda is
// inside every row (checked here with a margin the exact proof need not
// have). Under the defaults the claims still hold.
TEST(Deepest, BoxesDeepestPointsAndTheirBounds) {
  for (std::uint64_t seed = 1; seed <= 30; seed++) {
    for (const int cols : {n_primal - 1, 2}) {
      const Box b = box(seed, cols);
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", columns " << cols);
      const polyfeas_problem problem = problem_of(b.problem, cols, nullptr, 1);
      for (const bool optimal : {true, false}) {
        const polyfeas_result result =
            solved(problem, optimal ? optimal_settings() : default_settings());
        EXPECT_LE(result.objective, b.deepest_radius);
        EXPECT_GE(result.objective_bound, b.deepest_radius);
        EXPECT_TRUE(result.objective_bound_radius == 1e6 || result.objective_bound_radius == inf);
        for (int i = 0; i < n_ineq; i++) {
          double row = 0.0, norm = 0.0;
          for (int j = 0; j < cols; j++) {
            row += b.problem.A[i + n_ineq * j] * result.lambda[j];
            norm += b.problem.A[i + n_ineq * j] * b.problem.A[i + n_ineq * j];
          }
          EXPECT_GE(b.problem.b[i] - row, result.objective * std::sqrt(norm) * (1 - 1e-12)) << i;
        }
        for (int j = cols; j < n_primal; j++) EXPECT_EQ(result.lambda[j], 0.0);
        if (!optimal) continue;
        EXPECT_LE(relative(b.deepest_radius - result.objective, b.deepest_radius), 1e-6);
        EXPECT_LE(relative(result.objective_bound - b.deepest_radius, b.deepest_radius), 1e-6);
        EXPECT_EQ(result.verdict, POLYFEAS_OPTIMAL);
      }
    }
  }
}

// An empty polytope (x_0 <= -1 and x_0 >= 1) keeps its infeasibility proof,
// whatever is asked of it; its deepest point proves no radius.
TEST(NearestAndDeepest, EmptyPolytopesKeepTheirProofs) {
  Box empty = box(4);
  empty.problem.b[0] = empty.problem.b[1] = -1.0;
  for (const polyfeas_settings &settings : {optimal_settings(), default_settings()}) {
    for (const int deepest : {0, 1}) {
      SCOPED_TRACE(deepest);
      const polyfeas_problem problem = problem_of(
          empty.problem, deepest ? n_primal - 1 : n_primal, deepest ? nullptr : empty.x_ref.data(),
          deepest);
      const polyfeas_result result = solved(problem, settings);
      EXPECT_EQ(result.certified_feasible, 0);
      EXPECT_EQ(result.verdict, POLYFEAS_INFEASIBLE);
      if (deepest) EXPECT_EQ(result.objective, 0.0);
    }
  }
}

// Batches that mix feasibility problems, objectives, nearest and deepest
// points of two shapes: each answer has the bits of its problem alone.
TEST(NearestAndDeepest, MixedBatchesHaveTheSingleAnswersBits) {
  std::vector<Box> boxes;
  for (std::uint64_t seed = 60; seed < 68; seed++) boxes.push_back(box(seed, 6));
  const double c[n_primal] = {1, -2, 0, 3, -1, 2, 0, 0};
  std::vector<polyfeas_problem> problems;
  for (std::size_t k = 0; k < boxes.size(); k++) {
    polyfeas_problem problem = problem_of(boxes[k].problem, 6, nullptr, 0);
    if (k % 4 == 1) problem.nearest = boxes[k].x_ref.data();
    if (k % 4 == 2) problem.deepest = 1;
    if (k % 4 == 3) problem.c = c;
    if (k % 2 == 1) problem.m = 30;
    problems.push_back(problem);
  }
  const polyfeas_settings settings = optimal_settings();
  std::vector<polyfeas_result> results(problems.size());
  ASSERT_EQ(polyfeas_solve_problems(problems.size(), problems.data(), &settings, results.data(), 0),
            POLYFEAS_OK);
  for (std::size_t k = 0; k < problems.size(); k++) {
    polyfeas_result alone;
    ASSERT_EQ(polyfeas_solve_problem(&problems[k], &settings, &alone), POLYFEAS_OK);
    EXPECT_EQ(std::memcmp(&alone, &results[k], sizeof alone), 0) << k;
  }
}

// Extreme data: NaN and Inf in A or b (which are taken, as without an
// objective), entries far out of scale: every solve returns, and a result
// claims nothing that is not so: no optimum without a proven point, no
// bound or radius that is NaN, none on data that are not finite.
TEST(NearestAndDeepest, ExtremeDataClaimNothingFalse) {
  const Box base = box(12);
  struct Case {
    const char *what;
    double A_entry;  // put at A(17, 0) and A(20, 3)
    double b_entry;  // put at b(18)
    double x_ref_scale;
    bool finite;
  };
  const Case cases[] = {
      {"NaN in A", NAN, 1.0, 1.0, false},
      {"Inf in A", inf, 1.0, 1.0, false},
      {"-Inf in b", 0.5, -inf, 1.0, false},
      {"huge entries", 1e300, 1e300, 1.0, true},
      {"tiny entries", 1e-300, 1e-300, 1.0, true},
      {"x_ref far out", 0.5, 40.0, 1e300, true},
      {"x_ref tiny", 0.5, 40.0, 1e-300, true},
  };
  for (const Case &c : cases) {
    Box b = base;
    b.problem.A[17] = c.A_entry;
    b.problem.A[20 + n_ineq * 3] = c.A_entry;
    b.problem.b[18] = c.b_entry;
    for (double &x : b.x_ref) x = x * c.x_ref_scale;
    for (const int deepest : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << (deepest ? ", deepest" : ", nearest"));
      const polyfeas_problem problem = problem_of(
          b.problem, deepest ? n_primal - 1 : n_primal, deepest ? nullptr : b.x_ref.data(), deepest);
      for (const polyfeas_settings &settings : {optimal_settings(), default_settings()}) {
        const polyfeas_result result = solved(problem, settings);
        EXPECT_FALSE(std::isnan(result.objective_bound));
        EXPECT_FALSE(std::isnan(result.objective_bound_radius));
        if (result.verdict == POLYFEAS_OPTIMAL) EXPECT_EQ(result.certified_feasible, 1);
        if (deepest) EXPECT_GE(result.objective, 0.0);
        if (!c.finite) {
          EXPECT_NE(result.verdict, POLYFEAS_OPTIMAL);
          EXPECT_EQ(result.certified_feasible, 0);
          if (deepest) EXPECT_EQ(result.objective, 0.0);
          EXPECT_EQ(result.objective_bound, deepest ? inf : -inf);
        }
      }
    }
  }
}

// What is refused, and that nothing is written then.
TEST(NearestAndDeepest, RefusedProblems) {
  const Box b = box(9);
  std::vector<double> x_nan = b.x_ref, x_inf = b.x_ref;
  x_nan[2] = NAN;
  x_inf[5] = inf;
  const double c[n_primal] = {1, 0, 0, 0, 0, 0, 0, 0};
  const polyfeas_problem nearest = problem_of(b.problem, n_primal, b.x_ref.data(), 0);
  const polyfeas_problem deepest = problem_of(b.problem, n_primal - 1, nullptr, 1);
  auto with = [](polyfeas_problem problem, auto change) {
    change(problem);
    return problem;
  };
  const struct {
    const char *what;
    polyfeas_problem problem;
  } cases[] = {
      {"NaN in nearest", with(nearest, [&](polyfeas_problem &p) { p.nearest = x_nan.data(); })},
      {"Inf in nearest", with(nearest, [&](polyfeas_problem &p) { p.nearest = x_inf.data(); })},
      {"c and nearest", with(nearest, [&](polyfeas_problem &p) { p.c = c; })},
      {"c and deepest", with(deepest, [&](polyfeas_problem &p) { p.c = c; })},
      {"nearest and deepest",
       with(deepest, [&](polyfeas_problem &p) { p.nearest = b.x_ref.data(); })},
      {"deepest with n = 8", with(deepest, [](polyfeas_problem &p) { p.n = n_primal; })},
      {"deepest 2", with(deepest, [](polyfeas_problem &p) { p.deepest = 2; })},
      {"deepest -1", with(deepest, [](polyfeas_problem &p) { p.deepest = -1; })},
  };
  for (const auto &[what, problem] : cases) {
    polyfeas_result result;
    std::memset(&result, 0x5a, sizeof result);
    const polyfeas_result before = result;
    EXPECT_EQ(polyfeas_solve_problem(&problem, nullptr, &result), POLYFEAS_BAD_ARGUMENT) << what;
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0) << what;
  }
  // A result over x_ref.
  std::vector<double> room(sizeof(polyfeas_result) / sizeof(double) + 1);
  polyfeas_problem over = nearest;
  over.nearest = room.data();
  EXPECT_EQ(polyfeas_solve_problem(&over, nullptr, reinterpret_cast<polyfeas_result *>(room.data())),
            POLYFEAS_OVERLAP);
}

}  // namespace
