// Every build of the solver gives the same bits: each AVX build against the
// baseline, whole solves and the problem operators, compared byte for byte.
// (The KKT kernels of each build are held to their loop versions in ldl_test.)
//
// The one allowance is which NaN comes out where two NaNs meet: x86 returns
// the first operand's, and a compiler may swap the operands of an addition or
// a product, so the sign of such a NaN is the compiler's choice, in either
// build. Every other bit, and every number that is not NaN, must agree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "builds_fixture.h"
#include "context_fixture.h"
#include "core.h"
#include "problems.h"
#include "random.h"

using namespace polyfeas;
using testing_problems::feasible_problem;
using testing_problems::infeasible_problem;
using testing_problems::Problem;
using testing_problems::random_problem;

namespace {

using testing_random::Random;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

std::vector<Problem> problems() {
  std::vector<Problem> all = {feasible_problem(), feasible_problem(1e-9), infeasible_problem()};
  Random random(0xb1d5);
  for (int k = 0; k < 8; k++) all.push_back(random_problem(random, 1.0, false));
  for (int k = 0; k < 4; k++) all.push_back(random_problem(random, 1e-9, false));
  for (int k = 0; k < 4; k++) all.push_back(random_problem(random, 1.0, true));
  Problem non_finite = feasible_problem();
  non_finite.A[5] = nan_value;
  non_finite.b[7] = inf;
  all.push_back(non_finite);
  Problem zero{std::vector<double>(n_ineq * n_primal, 0.0), std::vector<double>(n_ineq, -0.0)};
  all.push_back(zero);
  Problem huge = feasible_problem();
  for (double &a : huge.A) a *= 1e150;
  all.push_back(huge);
  return all;
}

template <class Record>
double word(const Record &record, std::size_t offset) {
  double x;
  std::memcpy(&x, reinterpret_cast<const char *>(&record) + offset, sizeof x);
  return x;
}

template <class Record>
bool has_nan(const Record &record) {
  for (std::size_t offset = 0; offset < sizeof(Record); offset += sizeof(double))
    if (std::isnan(word(record, offset))) return true;
  return false;
}

// Byte for byte, except that any NaN matches any NaN. The records are
// 8-byte words: doubles, pointers (never a NaN pattern) and a zero-padded int.
template <class Record>
bool same_up_to_nan_signs(const Record &a, const Record &b) {
  static_assert(sizeof(Record) % sizeof(double) == 0);
  for (std::size_t offset = 0; offset < sizeof(Record); offset += sizeof(double)) {
    const double x = word(a, offset), y = word(b, offset);
    if (std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(y) &&
        !(std::isnan(x) && std::isnan(y)))
      return false;
  }
  return true;
}

// The text with "-nan" as "nan" and each run of spaces as one, since a padded
// column holds either.
std::string without_nan_signs(const std::string &text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); at++) {
    if (text.compare(at, 4, "-nan") == 0) continue;
    if (text[at] == ' ' && !plain.empty() && plain.back() == ' ') continue;
    plain += text[at];
  }
  return plain;
}

struct SettingsCase {
  const char *name;
  void (*apply)(Settings &);
};

const SettingsCase settings_cases[] = {
    {"defaults", [](Settings &) {}},
    {"printing everything",
     [](Settings &s) {
       s.verbose = 1;
       s.verbose_refinement = 1;
       s.debug = 1;
     }},
    {"simple start, three refinements",
     [](Settings &s) {
       s.better_start = 0;
       s.refine_steps = 3;
     }},
    {"no regularization, no refinement",
     [](Settings &s) {
       s.kkt_reg = 0;
       s.refine_steps = 0;
     }},
};

struct Outcome {
  int steps = 0;
  std::string console;
  Params params_after;
  Workspace work_after;
};

// One solve from a fixed state: the same records, zeroed workspace.
Outcome run(const SolverBuild &build, const Problem &problem, const SettingsCase &c) {
  std::memset(&work, 0, sizeof work);
  std::memcpy(params.A, problem.A.data(), sizeof params.A);
  std::memcpy(params.b, problem.b.data(), sizeof params.b);
  set_defaults(context);
  settings.verbose = 0;
  c.apply(settings);

  Outcome outcome;
  context.console = {[](void *out, const char *text) { *static_cast<std::string *>(out) += text; },
                     &outcome.console};
  outcome.steps = build.solve(context);
  context.console = {};
  // Byte copies, padding included, for the byte comparisons below.
  std::memcpy(&outcome.params_after, &params, sizeof params);
  std::memcpy(&outcome.work_after, &work, sizeof work);
  return outcome;
}

// The AVX build of the parameter against the baseline.
class Builds : public testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    avx_build = runnable_build(GetParam());
    if (!avx_build) GTEST_SKIP() << skipped_without(GetParam());
  }
  const SolverBuild *avx_build = nullptr;
};

TEST_P(Builds, EverySolveGivesTheSameStateAndText) {
  const std::vector<Problem> all = problems();
  for (const SettingsCase &c : settings_cases) {
    for (std::size_t k = 0; k < all.size(); k++) {
      SCOPED_TRACE(testing::Message() << c.name << ", problem " << k);
      const Outcome expected = run(baseline::this_build, all[k], c);
      const Outcome actual = run(*avx_build, all[k], c);
      EXPECT_EQ(actual.steps, expected.steps);
      EXPECT_EQ(without_nan_signs(actual.console), without_nan_signs(expected.console));
      EXPECT_TRUE(same_up_to_nan_signs(actual.work_after, expected.work_after));
      EXPECT_TRUE(same_up_to_nan_signs(actual.params_after, expected.params_after));
      if (!has_nan(expected.work_after)) {
        EXPECT_EQ(actual.console, expected.console);
        EXPECT_EQ(std::memcmp(&actual.work_after, &expected.work_after, sizeof(Workspace)), 0);
      }
    }
  }
}

TEST_P(Builds, OperatorsGiveTheSameBits) {
  using Product = void (*)(Context &, double *, const double *);
  struct Operator {
    const char *name;
    Product baseline, avx;
  };
  const Operator operators[] = {{"multbymG", baseline::this_build.multbymG, avx_build->multbymG},
                                {"multbymGT", baseline::this_build.multbymGT, avx_build->multbymGT}};
  Random random(0x0e7a);
  for (int trial = 0; trial < 50; trial++) {
    for (double &a : params.A) a = random.normal() * std::exp(20 * random.normal());
    std::vector<double> source(n_kkt);
    for (double &x : source) x = random.normal();
    if (trial % 5 == 0) source[trial % n_primal] = nan_value;
    for (const Operator &op : operators) {
      SCOPED_TRACE(testing::Message() << op.name << ", trial " << trial);
      std::vector<double> expected(n_kkt, 1.0), actual(n_kkt, 1.0);
      op.baseline(context, expected.data(), source.data());
      op.avx(context, actual.data(), source.data());
      EXPECT_EQ(std::memcmp(actual.data(), expected.data(), n_kkt * sizeof(double)), 0);
    }
  }
}

// Every build but the baseline, the first.
INSTANTIATE_TEST_SUITE_P(Avx, Builds,
                         testing::ValuesIn(std::begin(instruction_sets) + 1, std::end(instruction_sets)),
                         [](const auto &info) { return std::string(name_of(info.param)); });

// Each build says which it is; the widest that runs is the fastest.
TEST(FastestBuild, IsTheWidestBuildThatRuns) {
  const SolverBuild *widest = &baseline::this_build;
  for (const InstructionSet set : instruction_sets) {
    const SolverBuild *build = runnable_build(set);
    if (!build) continue;
    EXPECT_EQ(build->instruction_set, set);
    EXPECT_STREQ(build->name, name_of(set));
    widest = build;
  }
  EXPECT_EQ(&fastest_build(), widest) << fastest_build().name;
  EXPECT_EQ(runnable_build(InstructionSet::baseline), &baseline::this_build);
}

}  // namespace
