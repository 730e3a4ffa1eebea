// Problems solved side by side, in the lanes of every build and on several
// threads: each has the bits of polyfeas_solve on its problem alone, however
// the batch is cut into lanes, groups and chunks.
//
// Which NaN comes out where two NaNs meet is the compiler's choice of operand
// order, which the lane form and the single-problem form need not share: a
// NaN matches any NaN, every other bit must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "builds_fixture.h"
#include "lane_batch.h"
#include "service.h"
#include "polyfeas/polyfeas.h"
#include "problems.h"

using namespace testing_problems;

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

bool same_value(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

testing::AssertionResult same_result(const polyfeas_result &expected,
                                     const polyfeas_result &actual) {
  for (int j = 0; j < n_primal; j++)
    if (!same_value(expected.lambda[j], actual.lambda[j]))
      return testing::AssertionFailure() << "lambda[" << j << "] " << actual.lambda[j]
                                         << ", alone " << expected.lambda[j];
  const std::pair<const char *, std::pair<double, double>> scalars[] = {
      {"optval", {expected.optval, actual.optval}},
      {"gap", {expected.gap, actual.gap}},
      {"max_violation", {expected.max_violation, actual.max_violation}},
      {"infeasible_radius", {expected.infeasible_radius, actual.infeasible_radius}}};
  for (const auto &[name, values] : scalars)
    if (!same_value(values.first, values.second))
      return testing::AssertionFailure() << name << " " << values.second << ", alone "
                                         << values.first;
  if (expected.steps != actual.steps || expected.converged != actual.converged ||
      expected.stop_reason != actual.stop_reason)
    return testing::AssertionFailure() << "steps/converged/stop_reason " << actual.steps << "/"
                                       << actual.converged << "/" << actual.stop_reason
                                       << ", alone " << expected.steps << "/"
                                       << expected.converged << "/" << expected.stop_reason;
  if (std::memcmp(expected.certificate, actual.certificate, sizeof expected.certificate) != 0)
    return testing::AssertionFailure() << "certificate differs";
  if (expected.certified_feasible != actual.certified_feasible ||
      expected.verdict != actual.verdict)
    return testing::AssertionFailure() << "certified_feasible/verdict "
                                       << actual.certified_feasible << "/" << actual.verdict
                                       << ", alone " << expected.certified_feasible << "/"
                                       << expected.verdict;
  return testing::AssertionSuccess();
}

// The problems of a batch, problem after problem, as polyfeas_solve_batch
// takes them.
struct Batch {
  std::vector<double> A, b;
  std::size_t count() const { return b.size() / n_ineq; }
  void add(const Problem &p) {
    A.insert(A.end(), p.A.begin(), p.A.end());
    b.insert(b.end(), p.b.begin(), p.b.end());
  }
  const double *A_of(std::size_t k) const { return A.data() + k * n_ineq * n_primal; }
  const double *b_of(std::size_t k) const { return b.data() + k * n_ineq; }
};

// Every family mixed in one batch, and the data that no arithmetic survives;
// 1001 problems, so that neither 2 nor 4 lanes nor the chunks divide it.
Batch mixed_batch(int count) {
  testing_random::Random random(0xba7c);
  Batch batch;
  batch.add(feasible_problem());
  batch.add(infeasible_problem());
  Problem non_finite = feasible_problem();
  non_finite.A[5] = nan_value;
  non_finite.b[7] = inf;
  batch.add(non_finite);
  Problem zero{std::vector<double>(n_ineq * n_primal, 0.0), std::vector<double>(n_ineq, -0.0)};
  batch.add(zero);
  while (static_cast<int>(batch.count()) < count) {
    const double pick = random.uniform();
    if (pick < 0.4) batch.add(random_problem(random, 1.0, false));
    else if (pick < 0.7) batch.add(random_problem(random, 1e-9, false));
    else if (pick < 0.9) batch.add(random_problem(random, 1.0, true));
    else batch.add(unequal_pair_problem(random));
  }
  return batch;
}

struct SettingsCase {
  const char *name;
  void (*apply)(polyfeas_settings &);
};

const SettingsCase settings_cases[] = {
    {"defaults", [](polyfeas_settings &) {}},
    {"simple start, three refinements",
     [](polyfeas_settings &s) {
       s.better_start = 0;
       s.refine_steps = 3;
       s.s_init = 2;
     }},
    {"no regularization, no refinement",
     [](polyfeas_settings &s) {
       s.kkt_reg = 0;
       s.refine_steps = 0;
     }},
    {"no iteration", [](polyfeas_settings &s) { s.max_iters = 0; }},
    {"three iterations", [](polyfeas_settings &s) { s.max_iters = 3; }},
    {"stop when infeasible", [](polyfeas_settings &s) { s.stop_when_infeasible = 1; }},
    {"stop when infeasible, radius goal 10",
     [](polyfeas_settings &s) {
       s.stop_when_infeasible = 1;
       s.infeasible_radius_goal = 10;
     }},
    {"stop when feasible", [](polyfeas_settings &s) { s.stop_when_feasible = 1; }},
    {"stop when feasible with a margin of 1e-3",
     [](polyfeas_settings &s) {
       s.stop_when_feasible = 1;
       s.feasible_margin_goal = 1e-3;
     }},
    {"rows scaled", [](polyfeas_settings &s) { s.scale_rows = 1; }},
    {"the preset prove", [](polyfeas_settings &s) { polyfeas_prove_settings(&s); }},
    {"the preset prove, only the feasible stop",
     [](polyfeas_settings &s) {
       polyfeas_prove_settings(&s);
       s.stop_when_infeasible = 0;
     }},
};

std::vector<polyfeas_result> alone(const Batch &batch, const polyfeas_settings &settings) {
  std::vector<polyfeas_result> results(batch.count());
  for (std::size_t k = 0; k < batch.count(); k++)
    EXPECT_EQ(polyfeas_solve(batch.A_of(k), batch.b_of(k), &settings, &results[k]), 0);
  return results;
}

TEST(Batch, EveryProblemHasTheBitsOfItsSolveAlone) {
  const Batch batch = mixed_batch(1001);
  for (const SettingsCase &c : settings_cases) {
    polyfeas_settings settings;
    polyfeas_default_settings(&settings);
    c.apply(settings);
    const std::vector<polyfeas_result> expected = alone(batch, settings);
    for (const int threads : {1, 3, 0}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      std::vector<polyfeas_result> results(batch.count());
      ASSERT_EQ(polyfeas_solve_batch(batch.count(), batch.A.data(), batch.b.data(), &settings,
                                     results.data(), threads),
                0);
      for (std::size_t k = 0; k < batch.count(); k++)
        ASSERT_TRUE(same_result(expected[k], results[k])) << "problem " << k;
    }
  }
}

// Each build solves in lanes of its own width; the lanes of every build give
// the bits of the solve alone.
class EveryBuild : public testing::TestWithParam<InstructionSet> {};

TEST_P(EveryBuild, LanesGiveTheBitsOfTheSolveAlone) {
  const SolverBuild *build = runnable_build(GetParam());
  if (!build) GTEST_SKIP() << skipped_without(GetParam());
  const Batch batch = mixed_batch(203);
  for (const int stop : {0, 1, 2}) {
    polyfeas_settings settings;
    polyfeas_default_settings(&settings);
    settings.stop_when_infeasible = stop;
    // 2: both early stops with the preset's tolerances, on the rows as given
    // (the scaling is the library's, before either build's lanes).
    if (stop == 2) {
      polyfeas_prove_settings(&settings);
      settings.scale_rows = 0;
    }
    const std::vector<polyfeas_result> expected = alone(batch, settings);
    SCOPED_TRACE(testing::Message() << build->name << ", stop_when_infeasible " << stop);
    std::vector<Answer> answers(batch.count());
    ASSERT_TRUE(build->solve_many(batch.A.data(), batch.b.data(), batch.count(),
                                  polyfeas::solver_settings(settings), answers.data(), nullptr,
                                  {}, {}));
    for (std::size_t k = 0; k < batch.count(); k++)
      ASSERT_TRUE(same_result(expected[k],
                              polyfeas::result_of(batch.A_of(k), batch.b_of(k), answers[k],
                                                  settings.infeasible_radius_goal)))
          << "problem " << k << " of " << batch.count() << ", " << build->batch_width << " lanes";
  }
}

// Lanes with and without linear objectives side by side: each lane has the
// bits of its problem solved alone with its objective or without one, the
// objective's fields included, under settings whose stopping test and early
// stops an objective changes.
TEST_P(EveryBuild, LanesWithObjectivesGiveTheBitsOfTheSolveAlone) {
  const SolverBuild *build = runnable_build(GetParam());
  if (!build) GTEST_SKIP() << skipped_without(GetParam());
  const Batch batch = mixed_batch(203);
  testing_random::Random random(0x0b1e);
  std::vector<double> c(batch.count() * n_primal);
  for (double &entry : c) entry = random.uniform(-1.0, 1.0);
  std::vector<std::uint8_t> given(batch.count());
  for (std::size_t k = 0; k < batch.count(); k++) given[k] = k % 3 != 0;
  const polyfeas::Objectives objectives{c.data(), given.data()};
  const SettingsCase cases[] = {
      {"the preset optimal", [](polyfeas_settings &s) { polyfeas_optimal_settings(&s); }},
      {"the preset prove", [](polyfeas_settings &s) { polyfeas_prove_settings(&s); }},
      {"stop when feasible", [](polyfeas_settings &s) { s.stop_when_feasible = 1; }},
  };
  for (const SettingsCase &settings_case : cases) {
    polyfeas_settings settings;
    polyfeas_default_settings(&settings);
    settings_case.apply(settings);
    settings.scale_rows = 0;  // the library's, before either build's lanes
    const polyfeas::ObjectiveGoals goals{settings.objective_radius, settings.objective_gap_goal};
    std::vector<Answer> answers(batch.count());
    ASSERT_TRUE(build->solve_many(batch.A.data(), batch.b.data(), batch.count(),
                                  polyfeas::solver_settings(settings), answers.data(), nullptr,
                                  {}, objectives));
    SCOPED_TRACE(testing::Message() << build->name << ", " << settings_case.name);
    for (std::size_t k = 0; k < batch.count(); k++) {
      polyfeas_result expected;
      ASSERT_TRUE(polyfeas::solve_problem(batch.A_of(k), batch.b_of(k), settings, expected,
                                          nullptr, polyfeas::full_shape, polyfeas::objective_c_of(objectives, k)));
      const polyfeas_result actual =
          polyfeas::result_of(batch.A_of(k), batch.b_of(k), answers[k],
                              settings.infeasible_radius_goal, polyfeas::full_shape, nullptr,
                              polyfeas::objective_c_of(objectives, k), goals);
      ASSERT_TRUE(same_result(expected, actual)) << "problem " << k;
      for (const auto [mine, alone] : {std::pair{actual.objective, expected.objective},
                                       {actual.objective_bound, expected.objective_bound},
                                       {actual.objective_bound_radius,
                                        expected.objective_bound_radius}})
        ASSERT_TRUE(same_value(alone, mine)) << "objective fields of problem " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, EveryBuild, testing::ValuesIn(instruction_sets),
                         [](const auto &info) { return std::string(name_of(info.param)); });

// Problems whose runs end at very different iterations, in runs of uneven
// length: infeasible ones that the early stop ends after two or three
// iterations, tight ones that take many, comfortable ones that the preset
// proves at the start or after one. Lanes then take new problems at every
// point of each other's runs, and started problems wait for a lane.
Batch uneven_batch() {
  testing_random::Random random(0x1a9e);
  Batch batch;
  for (int run = 0; batch.count() < 301; ++run) {
    const int length = 1 + (run * 7) % 6;
    for (int k = 0; k < length; ++k) {
      if (run % 3 == 0) batch.add(random_problem(random, 1.0, true));
      else if (run % 3 == 1) batch.add(random_problem(random, 1e-9, false));
      else batch.add(random_problem(random, 1.0, false));
    }
  }
  return batch;
}

// Each lane that takes the next problem when its own stops gives every
// problem the bits of its solve alone; no lane idles while problems wait,
// so the group runs at most the iterations of its problems shared out
// between the lanes, and then those of the slowest.
TEST(Batch, LanesRefilledAtEveryIterationKeepTheBitsOfTheSolveAlone) {
  const Batch batch = uneven_batch();
  for (const int preset : {0, 1}) {
    polyfeas_settings settings;
    polyfeas_default_settings(&settings);
    settings.stop_when_infeasible = 1;
    if (preset) {
      polyfeas_prove_settings(&settings);
      settings.scale_rows = 0;  // the library's, before the lanes
    }
    const std::vector<polyfeas_result> expected = alone(batch, settings);
    for (const InstructionSet set : instruction_sets) {
      const SolverBuild *build = runnable_build(set);
      if (!build) continue;
      SCOPED_TRACE(testing::Message() << build->name << (preset ? ", prove" : ", early stop"));
      std::vector<Answer> answers(batch.count());
      const LaneUse use = lane_use_of(*build)(batch.A.data(), batch.b.data(), batch.count(),
                                              polyfeas::solver_settings(settings), answers.data(),
                                              {});
      std::uint64_t steps = 0, slowest = 0, at_start = 0;
      for (std::size_t k = 0; k < batch.count(); k++) {
        ASSERT_TRUE(same_result(expected[k],
                                polyfeas::result_of(batch.A_of(k), batch.b_of(k), answers[k],
                                                    settings.infeasible_radius_goal)))
            << "problem " << k << ", " << build->batch_width << " lanes";
        steps += answers[k].steps;
        slowest = std::max<std::uint64_t>(slowest, answers[k].steps);
        at_start += answers[k].steps == 0;
      }
      if (preset) EXPECT_GT(at_start, 0u) << "no problem proven at its start";
      EXPECT_EQ(use.lane_iterations, steps);
      EXPECT_EQ(use.lane_starts, batch.count());
      const std::uint64_t width = static_cast<std::uint64_t>(build->batch_width);
      EXPECT_EQ(use.starts, (batch.count() + width - 1) / width);
      EXPECT_LE(use.iterations, (steps + width - 1) / width + slowest);
      // solve_many, which counts nothing, gives the same answers.
      std::vector<Answer> uncounted(batch.count());
      ASSERT_TRUE(build->solve_many(batch.A.data(), batch.b.data(), batch.count(),
                                    polyfeas::solver_settings(settings), uncounted.data(),
                                    nullptr, {}, {}));
      EXPECT_EQ(std::memcmp(answers.data(), uncounted.data(), answers.size() * sizeof(Answer)),
                0);
    }
  }
}

// A batch prints nothing, whatever the settings ask for.
TEST(Batch, PrintsNothing) {
  const Batch batch = mixed_batch(9);
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  settings.verbose = settings.verbose_refinement = settings.debug = 1;
  std::string printed;
  settings.print = [](void *user, const char *text) { *static_cast<std::string *>(user) += text; };
  settings.print_user = &printed;
  std::vector<polyfeas_result> results(batch.count());
  ASSERT_EQ(polyfeas_solve_batch(batch.count(), batch.A.data(), batch.b.data(), &settings,
                                 results.data(), 1),
            0);
  EXPECT_EQ(printed, "");
  settings.print = nullptr;
  const std::vector<polyfeas_result> expected = alone(batch, settings);
  for (std::size_t k = 0; k < batch.count(); k++)
    EXPECT_TRUE(same_result(expected[k], results[k])) << "problem " << k;
}

TEST(Batch, ArgumentsItCannotUseAreRefusedAndNothingIsWritten) {
  const Batch batch = mixed_batch(5);
  polyfeas_result results[5];
  std::memset(results, 0x5a, sizeof results);
  polyfeas_result untouched[5];
  std::memcpy(untouched, results, sizeof results);
  const double *A = batch.A.data(), *b = batch.b.data();
  struct Case {
    const char *name;
    std::size_t count;
    const double *A, *b;
    polyfeas_result *results;
    int threads;
    int expected;
  };
  const Case cases[] = {
      {"no A", 5, nullptr, b, results, 1, 1},
      {"no b", 5, A, nullptr, results, 1, 1},
      {"no results", 5, A, b, nullptr, 1, 1},
      {"negative threads", 5, A, b, results, -1, 1},
      {"no problems, no pointers", 0, nullptr, nullptr, nullptr, 0, 0},
      {"no problems, negative threads", 0, A, b, results, -2, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(polyfeas_solve_batch(c.count, c.A, c.b, nullptr, c.results, c.threads), c.expected)
        << c.name;
    EXPECT_EQ(std::memcmp(results, untouched, sizeof results), 0) << c.name;
  }
}

}  // namespace
