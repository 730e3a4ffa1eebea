// Numeric extremes through the whole call: NaN, infinite, signed-zero,
// subnormal and huge entries in A and b, and settings at or past the edge of
// their meaning (kkt_reg 0 or negative, eps 0, resid_tol NaN, a huge
// max_iters). Nothing inside the solver checks its numbers, so each of these
// must end the way a run ends: with vars and a status whose converged is 0 or
// 1 and whose steps count is in range, never with a crash or an error. Where
// IEEE arithmetic decides the outcome (a NaN or infinity in the data makes
// every residual non-finite, so the stopping test can never pass) the test
// says which. And none of them may leave anything behind that changes the
// next valid call.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "problems.h"

using namespace testing_problems;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double subnormal = std::numeric_limits<double>::denorm_min();
constexpr double huge = std::numeric_limits<double>::max();

// Everything a caller can see of one call, with doubles as bits.
struct Outcome {
  std::optional<std::string> error;
  std::vector<std::uint64_t> lambda;
  double optval = 0, gap = 0, steps = -1, converged = -1;
  std::string console;

  std::vector<std::uint64_t> status_bits() const {
    return {std::bit_cast<std::uint64_t>(optval), std::bit_cast<std::uint64_t>(gap),
            std::bit_cast<std::uint64_t>(steps), std::bit_cast<std::uint64_t>(converged)};
  }
};

using Keys = std::vector<std::pair<const char *, double>>;

// A quiet settings structure (no iteration table) with the given keys.
host::Value quiet_settings(const Keys &keys) {
  host::Value s = host::make_struct();
  const double zero[] = {0};
  host::set_field(*s, 0, "verbose", host::make_double(1, 1, zero));
  for (const auto &[key, value] : keys) {
    const double v[] = {value};
    host::set_field(*s, 0, key, host::make_double(1, 1, v));
  }
  return s;
}

Outcome run(const Problem &problem, const Keys &keys) {
  host::Value p = params_struct(problem);
  host::Value s = quiet_settings(keys);
  host::CallResult r = call(2, {p.get(), s.get()});
  Outcome out;
  out.error = r.error;
  out.console = r.console;
  if (r.error) return out;
  EXPECT_EQ(r.outputs.size(), 2u);
  const mxArray *lambda = host::field(*r.outputs.at(0), 0, "lambda");
  EXPECT_NE(lambda, nullptr);
  if (lambda == nullptr) return out;
  EXPECT_EQ(host::rows(*lambda), 8u);
  EXPECT_EQ(host::cols(*lambda), 1u);
  for (double v : host::real_data(*lambda)) out.lambda.push_back(std::bit_cast<std::uint64_t>(v));
  const mxArray *status = r.outputs.at(1).get();
  for (const char *name : {"optval", "gap", "steps", "converged"}) {
    const mxArray *f = host::field(*status, 0, name);
    EXPECT_TRUE(f != nullptr && host::rows(*f) == 1 && host::cols(*f) == 1) << name;
  }
  out.optval = scalar_field(status, "optval");
  out.gap = scalar_field(status, "gap");
  out.steps = scalar_field(status, "steps");
  out.converged = scalar_field(status, "converged");
  return out;
}

// The valid call that brackets every extreme one: the default settings, but
// quiet, so the console it compares holds no table.
Outcome valid_call() { return run(feasible_problem(), {}); }

void expect_same(const Outcome &expected, const Outcome &actual) {
  EXPECT_EQ(actual.error, expected.error);
  EXPECT_EQ(actual.lambda, expected.lambda);
  EXPECT_EQ(actual.status_bits(), expected.status_bits());
  EXPECT_EQ(actual.console, expected.console);
}

enum class Ends { converged, not_converged, either };

struct ExtremeCase {
  const char *name;
  std::function<void(Problem &)> change;  // applied to the feasible problem
  Keys settings;
  double max_iters;  // what the gateway makes of the max_iters given (25 if none)
  Ends ends;
};

void PrintTo(const ExtremeCase &c, std::ostream *os) { *os << c.name; }

void set_A(Problem &p, double v) {
  for (double &a : p.A) a = v;
}

const ExtremeCase extreme_cases[] = {
    // Data that no arithmetic survives: the residual is NaN or infinite for
    // every iterate, so the run uses every iteration.
    {"A_one_nan", [](Problem &p) { p.A[5 + 42 * 3] = nan_value; }, {}, 25, Ends::not_converged},
    {"A_one_plus_inf", [](Problem &p) { p.A[0] = inf; }, {}, 25, Ends::not_converged},
    {"A_one_minus_inf", [](Problem &p) { p.A[335] = -inf; }, {}, 25, Ends::not_converged},
    {"A_all_nan", [](Problem &p) { set_A(p, nan_value); }, {}, 25, Ends::not_converged},
    {"b_one_nan", [](Problem &p) { p.b[41] = nan_value; }, {}, 25, Ends::not_converged},
    {"b_one_plus_inf", [](Problem &p) { p.b[7] = inf; }, {}, 25, Ends::not_converged},
    {"b_one_minus_inf", [](Problem &p) { p.b[0] = -inf; }, {}, 25, Ends::not_converged},
    {"b_all_inf", [](Problem &p) { for (double &b : p.b) b = inf; }, {}, 25, Ends::not_converged},
    {"nan_with_simple_start", [](Problem &p) { p.b[3] = nan_value; }, {{"better_start", 0}}, 25,
     Ends::not_converged},
    // Finite but extreme data: any outcome, as long as it is one.
    {"A_all_huge", [](Problem &p) { set_A(p, huge); }, {}, 25, Ends::either},
    {"A_scaled_1e300", [](Problem &p) { for (double &a : p.A) a *= 1e300; }, {}, 25, Ends::either},
    {"A_all_subnormal", [](Problem &p) { set_A(p, subnormal); }, {}, 25, Ends::either},
    {"A_scaled_subnormal", [](Problem &p) { for (double &a : p.A) a *= 1e-310; }, {}, 25, Ends::either},
    {"A_all_minus_zero", [](Problem &p) { set_A(p, -0.0); }, {}, 25, Ends::either},
    {"A_zero_b_negative", [](Problem &p) { set_A(p, 0.0); for (double &b : p.b) b = -1; }, {}, 25,
     Ends::either},
    {"b_huge", [](Problem &p) { for (double &b : p.b) b = huge; }, {}, 25, Ends::either},
    {"b_subnormal", [](Problem &p) { for (double &b : p.b) b = subnormal; }, {}, 25, Ends::either},
    // Settings at the edge of their meaning.
    {"kkt_reg_zero", nullptr, {{"kkt_reg", 0}}, 25, Ends::either},
    {"kkt_reg_negative", nullptr, {{"kkt_reg", -1e-7}}, 25, Ends::either},
    {"kkt_reg_minus_one", nullptr, {{"kkt_reg", -1}}, 25, Ends::either},
    {"kkt_reg_nan", nullptr, {{"kkt_reg", nan_value}}, 25, Ends::not_converged},
    {"kkt_reg_inf", nullptr, {{"kkt_reg", inf}}, 25, Ends::either},
    // The gap test is strict and the iterates stay interior, so eps = 0 never
    // stops; a NaN eps or resid_tol fails every comparison.
    {"eps_zero", nullptr, {{"eps", 0}}, 25, Ends::not_converged},
    {"eps_nan", nullptr, {{"eps", nan_value}}, 25, Ends::not_converged},
    {"resid_tol_nan", nullptr, {{"resid_tol", nan_value}}, 25, Ends::not_converged},
    {"resid_tol_zero", nullptr, {{"resid_tol", 0}}, 25, Ends::either},
    {"z_init_nan", nullptr, {{"better_start", 0}, {"z_init", nan_value}}, 25, Ends::not_converged},
    {"z_init_zero", nullptr, {{"better_start", 0}, {"z_init", 0}}, 25, Ends::either},
    {"s_init_negative", nullptr, {{"better_start", 0}, {"s_init", -1}}, 25, Ends::either},
    {"s_init_inf", nullptr, {{"better_start", 0}, {"s_init", inf}}, 25, Ends::either},
    {"refine_steps_negative", nullptr, {{"refine_steps", -1e12}}, 25, Ends::either},
    // A huge limit is clamped, not wrapped: the run stops when it converges.
    {"max_iters_1e12", nullptr, {{"max_iters", 1e12}}, 2147483647, Ends::converged},
    {"max_iters_inf", nullptr, {{"max_iters", inf}}, 2147483647, Ends::converged},
    {"max_iters_minus_inf", nullptr, {{"max_iters", -inf}}, 0, Ends::not_converged},
    {"max_iters_minus_1e12", nullptr, {{"max_iters", -1e12}}, 0, Ends::not_converged},
};

class Extremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(Extremes, EndAsARunEndsAndLeaveNothingBehind) {
  const ExtremeCase &c = GetParam();
  const Outcome before = valid_call();
  ASSERT_FALSE(before.error);
  ASSERT_EQ(before.converged, 1.0);

  Problem problem = feasible_problem();
  if (c.change) c.change(problem);
  host::Value p = params_struct(problem);
  host::Value s = quiet_settings(c.settings);
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.outputs.size(), 2u);
  const mxArray *lambda = host::field(*r.outputs[0], 0, "lambda");
  ASSERT_NE(lambda, nullptr);
  EXPECT_EQ(host::real_data(*lambda).size(), 8u);
  const double converged = scalar_field(r.outputs[1].get(), "converged");
  const double steps = scalar_field(r.outputs[1].get(), "steps");
  EXPECT_TRUE(converged == 0 || converged == 1) << converged;
  EXPECT_EQ(steps, static_cast<double>(static_cast<std::int64_t>(steps)));
  EXPECT_GE(steps, 0);
  EXPECT_LE(steps, std::max(0.0, c.max_iters));
  if (converged == 0) {
    EXPECT_EQ(steps, std::max(0.0, c.max_iters)) << "a run that did not converge stopped early";
  }
  switch (c.ends) {
    case Ends::converged: EXPECT_EQ(converged, 1); break;
    case Ends::not_converged: EXPECT_EQ(converged, 0); break;
    case Ends::either: break;
  }

  const Outcome after = valid_call();
  expect_same(before, after);
}

INSTANTIATE_TEST_SUITE_P(Call, Extremes, ::testing::ValuesIn(extreme_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A limit far beyond what the problem needs changes nothing: the same
// iterations, the same bits, as with the default limit.
TEST(Extremes, HugeIterationLimitGivesTheDefaultRunsResult) {
  const Outcome limited = run(feasible_problem(), {});
  const Outcome unlimited = run(feasible_problem(), {{"max_iters", 1e12}});
  ASSERT_FALSE(unlimited.error);
  EXPECT_EQ(settings.max_iters, std::numeric_limits<std::int32_t>::max());
  expect_same(limited, unlimited);
}

// Non-finite data must not poison the records for later calls: a whole
// sequence of extreme calls, each followed by a valid call that must give
// the first valid call's bits.
TEST(Extremes, ValidCallsBetweenExtremeOnesAllGiveTheSameBits) {
  const Outcome first = valid_call();
  ASSERT_FALSE(first.error);
  Problem bad = feasible_problem();
  bad.A[100] = nan_value;
  bad.b[20] = -inf;
  const std::vector<Keys> extreme_settings = {
      {{"kkt_reg", 0}}, {{"kkt_reg", -1}}, {{"eps", 0}, {"debug", 1}},
      {{"resid_tol", nan_value}, {"extra_solves", 2}}, {{"max_iters", 0}},
      {{"better_start", 0}, {"z_init", 0}, {"s_init", nan_value}}};
  for (const Keys &keys : extreme_settings) {
    for (const Problem &problem : {bad, feasible_problem()}) {
      SCOPED_TRACE(keys.front().first);
      host::Value p = params_struct(problem);
      host::Value s = quiet_settings(keys);
      ASSERT_FALSE(call(2, {p.get(), s.get()}).error);
      expect_same(first, valid_call());
    }
  }
}

}  // namespace
