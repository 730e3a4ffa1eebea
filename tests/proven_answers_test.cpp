// The proven answers of the library: their settings, the early stop (a run
// cut short, nothing else changed), and verdicts that follow the proofs and
// the goal. The exact checker (tests/certificates) holds every proof to exact
// arithmetic; here, the bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"

using namespace testing_problems;

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every field, bit for bit (padding aside).
testing::AssertionResult same_bits(const polyfeas_result &a, const polyfeas_result &b) {
  std::vector<std::pair<std::string, std::pair<double, double>>> values = {
      {"optval", {a.optval, b.optval}},
      {"gap", {a.gap, b.gap}},
      {"max_violation", {a.max_violation, b.max_violation}},
      {"infeasible_radius", {a.infeasible_radius, b.infeasible_radius}}};
  for (int j = 0; j < n_primal; j++)
    values.push_back({"lambda[" + std::to_string(j) + "]", {a.lambda[j], b.lambda[j]}});
  for (int i = 0; i < n_ineq; i++)
    values.push_back(
        {"certificate[" + std::to_string(i) + "]", {a.certificate[i], b.certificate[i]}});
  for (const auto &[name, pair] : values)
    if (bits(pair.first) != bits(pair.second))
      return testing::AssertionFailure() << name << ": " << pair.first << " vs " << pair.second;
  const std::pair<const char *, std::pair<std::int32_t, std::int32_t>> integers[] = {
      {"steps", {a.steps, b.steps}},
      {"converged", {a.converged, b.converged}},
      {"certified_feasible", {a.certified_feasible, b.certified_feasible}},
      {"verdict", {a.verdict, b.verdict}}};
  for (const auto &[name, pair] : integers)
    if (pair.first != pair.second)
      return testing::AssertionFailure() << name << ": " << pair.first << " vs " << pair.second;
  return testing::AssertionSuccess();
}

polyfeas_settings defaults() {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  return settings;
}

polyfeas_result solved(const Problem &p, const polyfeas_settings &settings) {
  polyfeas_result result;
  EXPECT_EQ(polyfeas_solve(p.A.data(), p.b.data(), &settings, &result), 0);
  return result;
}

// Feasible, tight and infeasible problems, and the fixed ones of the tests.
std::vector<Problem> mixed_problems(int count) {
  testing_random::Random random(0xce27);
  std::vector<Problem> problems = {feasible_problem(), infeasible_problem()};
  while (static_cast<int>(problems.size()) < count) {
    const int kind = static_cast<int>(problems.size()) % 3;
    problems.push_back(random_problem(random, kind == 1 ? 1e-9 : 1.0, kind == 2));
  }
  return problems;
}

TEST(ProvenAnswers, DefaultsAreTheTables) {
  const polyfeas_settings settings = defaults();
  Context context{};
  set_defaults(context);
  EXPECT_EQ(settings.stop_when_infeasible, 0);
  EXPECT_EQ(settings.infeasible_radius_goal, 1e6);
  EXPECT_EQ(context.settings.stop_when_infeasible, settings.stop_when_infeasible);
  EXPECT_EQ(context.settings.infeasible_radius_goal, settings.infeasible_radius_goal);
}

// A stopped run is the run without the stop, cut at the iteration it stopped
// at: every field has the bits of a run with max_iters = steps. A problem it
// does not stop keeps every bit of its run without the stop.
TEST(ProvenAnswers, TheEarlyStopCutsTheRunShortAndChangesNothingElse) {
  int stopped = 0;
  for (const Problem &p : mixed_problems(90)) {
    polyfeas_settings off = defaults(), on = defaults();
    on.stop_when_infeasible = 1;
    const polyfeas_result unstopped = solved(p, off);
    const polyfeas_result result = solved(p, on);
    if (result.steps == unstopped.steps) {
      ASSERT_TRUE(same_bits(result, unstopped));
      continue;
    }
    stopped++;
    ASSERT_LT(result.steps, unstopped.steps);
    EXPECT_EQ(result.converged, 0);
    EXPECT_EQ(result.verdict, POLYFEAS_INFEASIBLE);
    EXPECT_GE(result.infeasible_radius, on.infeasible_radius_goal);
    off.max_iters = result.steps;
    ASSERT_TRUE(same_bits(result, solved(p, off))) << "stopped after " << result.steps;
  }
  EXPECT_GE(stopped, 29);  // every infeasible problem
}

struct GoalCase {
  const char *name;
  double goal;
  bool infeasible;  // the verdict of the fixed infeasible problem
};

std::ostream &operator<<(std::ostream &out, const GoalCase &c) { return out << c.name; }

const GoalCase goal_cases[] = {
    {"the default", 1e6, true},
    {"zero", 0.0, true},
    {"negative", -1.0, true},
    // Met only by an exact certificate, which the contradictory pair of the
    // fixed problem gives once its duals are purified.
    {"infinite", inf, true},
    // A NaN goal is refused (return_codes_test).
};

class RadiusGoal : public testing::TestWithParam<GoalCase> {};

// The goal decides the verdict and the stop alike; a goal that no radius
// meets never stops a run, and proven feasibility comes first.
TEST_P(RadiusGoal, DecidesTheVerdictAndTheStop) {
  const GoalCase &c = GetParam();
  polyfeas_settings settings = defaults();
  settings.infeasible_radius_goal = c.goal;
  const polyfeas_result off = solved(infeasible_problem(), settings);
  settings.stop_when_infeasible = 1;
  const polyfeas_result on = solved(infeasible_problem(), settings);
  EXPECT_EQ(off.verdict, c.infeasible ? POLYFEAS_INFEASIBLE : POLYFEAS_UNKNOWN);
  EXPECT_GT(off.infeasible_radius, 1e6);
  EXPECT_EQ(on.verdict, off.verdict);
  if (c.infeasible)
    EXPECT_LT(on.steps, off.steps);
  else
    EXPECT_TRUE(same_bits(on, off));

  const polyfeas_result feasible = solved(feasible_problem(), settings);
  EXPECT_EQ(feasible.certified_feasible, 1);
  EXPECT_EQ(feasible.verdict, POLYFEAS_FEASIBLE);
}

INSTANTIATE_TEST_SUITE_P(ProvenAnswers, RadiusGoal, testing::ValuesIn(goal_cases),
                         [](const testing::TestParamInfo<GoalCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A result that proves nothing says so: no certificate, radius 0, unknown.
// With the early stop on, the first iterate is not finite, and the run ends
// before it.
TEST(ProvenAnswers, NonFiniteDataProveNothing) {
  Problem p = infeasible_problem();
  p.A[3] = nan_value;
  for (const int stop : {0, 1}) {
    polyfeas_settings settings = defaults();
    settings.stop_when_infeasible = stop;
    const polyfeas_result result = solved(p, settings);
    EXPECT_EQ(result.certified_feasible, 0);
    EXPECT_EQ(result.infeasible_radius, 0.0);
    EXPECT_EQ(result.verdict, POLYFEAS_UNKNOWN);
    EXPECT_EQ(result.steps, stop ? 0 : settings.max_iters);
    EXPECT_EQ(result.stop_reason, stop ? POLYFEAS_STOP_NUMERICAL : POLYFEAS_STOP_MAX_ITERS);
    for (const double y : result.certificate) EXPECT_EQ(bits(y), bits(0.0));
  }
}

TEST(ProvenAnswers, VerdictsHaveNames) {
  EXPECT_STREQ(polyfeas_verdict_name(POLYFEAS_UNKNOWN), "unknown");
  EXPECT_STREQ(polyfeas_verdict_name(POLYFEAS_FEASIBLE), "feasible");
  EXPECT_STREQ(polyfeas_verdict_name(POLYFEAS_INFEASIBLE), "infeasible");
  EXPECT_STREQ(polyfeas_verdict_name(POLYFEAS_OPTIMAL), "optimal");
  EXPECT_EQ(polyfeas_verdict_name(4), nullptr);
  EXPECT_EQ(polyfeas_verdict_name(-1), nullptr);
}

}  // namespace

// ---- The early feasible stop, the scaled rows and the preset ------------------------

namespace {

polyfeas_settings with_feasible_stop(double margin) {
  polyfeas_settings settings = defaults();
  settings.stop_when_feasible = 1;
  settings.feasible_margin_goal = margin;
  return settings;
}

polyfeas_settings prove() {
  polyfeas_settings settings;
  polyfeas_prove_settings(&settings);
  return settings;
}

// The least slack b_i - A_i*lambda as rounded: well above the margin asked,
// since a margin the rounding could not decide is summed exactly instead.
double least_slack(const Problem &p, const polyfeas_result &r) {
  double least = inf;
  for (int i = 0; i < n_ineq; i++) {
    double row = 0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * r.lambda[j];
    least = std::min(least, p.b[i] - row);
  }
  return least;
}

struct FeasibleStopCase {
  const char *name;
  polyfeas_settings settings;
};

std::ostream &operator<<(std::ostream &out, const FeasibleStopCase &c) { return out << c.name; }

const FeasibleStopCase feasible_stop_cases[] = {
    {"no margin", with_feasible_stop(0)},
    {"a margin of 1e-3", with_feasible_stop(1e-3)},
    {"the preset", prove()},
};

class FeasibleStop : public testing::TestWithParam<FeasibleStopCase> {};

// A run stopped at a proven point is the run without that stop cut at its
// steps, the start (0 steps) included; every feasible problem stops there,
// with the slack asked.
TEST_P(FeasibleStop, CutsTheRunAtAProvenPointAndChangesNothingElse) {
  const polyfeas_settings &on = GetParam().settings;
  int stopped = 0, at_the_start = 0;
  for (const Problem &p : mixed_problems(90)) {
    const polyfeas_result result = solved(p, on);
    if (result.stop_reason != POLYFEAS_STOP_FEASIBLE) continue;
    stopped++;
    at_the_start += result.steps == 0;
    EXPECT_EQ(result.converged, 0);
    EXPECT_EQ(result.verdict, POLYFEAS_FEASIBLE);
    EXPECT_GE(least_slack(p, result), on.feasible_margin_goal);
    polyfeas_settings cut = on;
    cut.stop_when_feasible = 0;
    cut.max_iters = result.steps;
    const polyfeas_result run = solved(p, cut);
    ASSERT_TRUE(same_bits(result, run)) << "stopped after " << result.steps;
    EXPECT_EQ(run.stop_reason, POLYFEAS_STOP_MAX_ITERS);
  }
  EXPECT_GE(stopped, 30);  // every comfortable problem at least
  RecordProperty("stopped at the start", at_the_start);
}

INSTANTIATE_TEST_SUITE_P(ProvenAnswers, FeasibleStop, testing::ValuesIn(feasible_stop_cases),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A margin no point has never stops a run: every bit as without the stop.
TEST(ProvenAnswers, AMarginNoPointHasNeverStops) {
  for (const double margin : {1e3, inf}) {
    const polyfeas_result without = solved(feasible_problem(), defaults());
    const polyfeas_result with = solved(feasible_problem(), with_feasible_stop(margin));
    EXPECT_TRUE(same_bits(with, without)) << margin;
    EXPECT_EQ(with.stop_reason, POLYFEAS_STOP_CONVERGED);
  }
}

// Why each run stopped, by its code and its name.
TEST(ProvenAnswers, EachRunSaysWhyItStopped) {
  polyfeas_settings short_run = defaults();
  short_run.max_iters = 2;
  polyfeas_settings stop_infeasible = defaults();
  stop_infeasible.stop_when_infeasible = 1;
  testing_random::Random random(0x9a1);
  polyfeas_settings only_feasible_stop = prove();
  only_feasible_stop.stop_when_infeasible = 0;
  const std::tuple<const char *, Problem, polyfeas_settings, std::int32_t> cases[] = {
      {"converged", feasible_problem(), defaults(), POLYFEAS_STOP_CONVERGED},
      {"max_iters", feasible_problem(), short_run, POLYFEAS_STOP_MAX_ITERS},
      {"max_iters", infeasible_problem(), defaults(), POLYFEAS_STOP_MAX_ITERS},
      {"feasible", feasible_problem(), with_feasible_stop(0), POLYFEAS_STOP_FEASIBLE},
      {"infeasible", infeasible_problem(), stop_infeasible, POLYFEAS_STOP_INFEASIBLE},
      {"numerical", unequal_pair_problem(random), only_feasible_stop, POLYFEAS_STOP_NUMERICAL},
  };
  for (const auto &[name, problem, settings, reason] : cases) {
    const polyfeas_result result = solved(problem, settings);
    EXPECT_EQ(result.stop_reason, reason) << name;
    EXPECT_EQ(result.converged, reason == POLYFEAS_STOP_CONVERGED) << name;
    EXPECT_STREQ(polyfeas_stop_reason_name(reason), name);
  }
  EXPECT_EQ(polyfeas_stop_reason_name(5), nullptr);
  EXPECT_EQ(polyfeas_stop_reason_name(-1), nullptr);
}

// The preset is the defaults with the values of its table, which a caller
// then changes as any other field.
// With an early stop on, a run whose next iterate would not be finite ends
// with the last finite one: the run with both stops off cut at its steps,
// bit for bit. The pair of unequal rows overflows the iterate of the preset's
// tolerances before it converges; with the infeasible stop on, its duals
// prove it first.
TEST(ProvenAnswers, ARunEndsAtItsLastFiniteIterate) {
  testing_random::Random random(0x9a1);
  polyfeas_settings feasible_stop = prove();
  feasible_stop.stop_when_infeasible = 0;
  polyfeas_settings infeasible_stop = prove();
  infeasible_stop.stop_when_feasible = 0;
  int numerical = 0;
  for (int k = 0; k < 40; k++) {
    const Problem p = unequal_pair_problem(random);
    for (const polyfeas_settings &on : {feasible_stop, infeasible_stop}) {
      const polyfeas_result result = solved(p, on);
      for (const double x : result.lambda) ASSERT_TRUE(std::isfinite(x)) << "problem " << k;
      if (result.stop_reason != POLYFEAS_STOP_NUMERICAL) continue;
      numerical++;
      polyfeas_settings cut = on;
      cut.stop_when_feasible = cut.stop_when_infeasible = 0;
      cut.max_iters = result.steps;
      const polyfeas_result run = solved(p, cut);
      ASSERT_TRUE(same_bits(result, run)) << "problem " << k << " after " << result.steps;
    }
    EXPECT_EQ(solved(p, prove()).verdict, POLYFEAS_INFEASIBLE) << "problem " << k;
  }
  EXPECT_GE(numerical, 20);
}

TEST(ProvenAnswers, ThePresetIsTheDefaultsWithItsValues) {
  polyfeas_settings expected = defaults();
  expected.stop_when_feasible = expected.stop_when_infeasible = expected.scale_rows = 1;
  expected.kkt_reg = 1e-12;
  expected.eps = 1e-12;
  expected.resid_tol = 1e-13;
  expected.max_iters = 60;
  const polyfeas_settings preset = prove();
  EXPECT_EQ(std::memcmp(&preset, &expected, sizeof preset), 0);
  polyfeas_prove_settings(nullptr);  // nothing to write
}

// Rows of one problem on scales a power of two apart are the same rows to a
// solve that scales them: lambda has the same bits, and each certificate
// proves its own rows.
TEST(ProvenAnswers, ScaledRowsGiveTheSamePointForRowsAPowerOfTwoApart) {
  polyfeas_settings scaled = defaults();
  scaled.scale_rows = 1;
  for (const Problem &p : mixed_problems(12)) {
    Problem apart = p;
    for (int i = 0; i < n_ineq; i++) {
      const double factor = std::ldexp(1.0, (i * 37) % 61 - 30);
      for (int j = 0; j < n_primal; j++) apart.A[i + n_ineq * j] *= factor;
      apart.b[i] *= factor;
    }
    const polyfeas_result mine = solved(p, scaled), theirs = solved(apart, scaled);
    EXPECT_EQ(std::memcmp(mine.lambda, theirs.lambda, sizeof mine.lambda), 0);
    EXPECT_EQ(mine.steps, theirs.steps);
    EXPECT_EQ(mine.certified_feasible, theirs.certified_feasible);
  }
}

}  // namespace
