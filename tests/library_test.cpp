// The C library against the plug-in: the same bits for the same problem and
// settings, a status that always describes the point returned, printing only
// through the caller's callback, the caller's floating-point state kept, and
// pointers it cannot use refused.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "polyfeas/polyfeas.h"
#include "problems.h"

using namespace testing_problems;

namespace {

// Solves the same polytope problems through polyfeas_solve and through the plug-in and compares
// the results bit by bit. A SettingsCase holds one set of options as key and value pairs, which
// library_settings and plugin_settings turn into the form each side takes. Other tests hold the
// library against the core solver run on a local Context, or against sums redone here. The
// plug-in's records outlive a call, so the tests that call it reset plugin_records() first.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Comparing patterns tells -0.0 from +0.0, which == treats as equal, and lets a NaN match itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Uses EXPECT, not ASSERT, because an ASSERT can only stand in a function that returns void. Null
// settings are passed on as null.
polyfeas_result solved(const Problem &p, const polyfeas_settings *settings = nullptr) {
  polyfeas_result result;
  EXPECT_EQ(polyfeas_solve(p.A.data(), p.b.data(), settings, &result), 0);
  return result;
}

// Settings for the library and the same ones as plug-in keys.
struct SettingsCase {
  const char *name;
  std::vector<std::pair<const char *, double>> keys;
};

const SettingsCase settings_cases[] = {
    {"defaults", {}},
    {"simple start, three refinements",
     {{"better_start", 0}, {"refine_steps", 3}, {"s_init", 2}, {"z_init", 0.5}}},
    {"no regularization, no refinement", {{"kkt_reg", 0}, {"refine_steps", 0}}},
    {"tight tolerances, few iterations", {{"eps", 1e-12}, {"resid_tol", 1e-12}, {"max_iters", 7}}},
    {"one iteration", {{"max_iters", 1}}},
};

// Starts from the library's defaults and overwrites the fields named in the case. A key with no
// branch here is silently skipped while plugin_settings still passes it on, so a new key in
// settings_cases needs its own line below.
polyfeas_settings library_settings(const SettingsCase &c) {
  polyfeas_settings s;
  polyfeas_default_settings(&s);
  for (const auto &[key, value] : c.keys) {
    const std::string k = key;
    // The integer settings are kept as doubles in the case, since the plug-in takes every option
    // as a 1x1 double; the library's fields need the cast.
    if (k == "better_start") s.better_start = static_cast<std::int32_t>(value);
    if (k == "refine_steps") s.refine_steps = static_cast<std::int32_t>(value);
    if (k == "max_iters") s.max_iters = static_cast<std::int32_t>(value);
    if (k == "s_init") s.s_init = value;
    if (k == "z_init") s.z_init = value;
    if (k == "kkt_reg") s.kkt_reg = value;
    if (k == "eps") s.eps = value;
    if (k == "resid_tol") s.resid_tol = value;
  }
  return s;
}

// Switches verbose off first, to agree with the library's default, then adds the case's keys as
// 1x1 doubles.
host::Value plugin_settings(const SettingsCase &c) {
  host::Value s = settings_struct({{"verbose", 0}});
  for (const auto &[key, value] : c.keys) {
    const double v[] = {value};
    host::set_field(*s, 0, key, host::make_double(1, 1, v));
  }
  return s;
}

// Cycles through roomy, barely feasible and contradictory problems, so a count of 12 gives four of
// each. All draws come from one generator, so the same seed and count repeat the same list.
std::vector<Problem> mixed_problems(int count, std::uint64_t seed) {
  testing_random::Random random(seed);
  std::vector<Problem> all;
  for (int k = 0; k < count; k++) {
    switch (k % 3) {
      case 0: all.push_back(random_problem(random, 1.0, false)); break;
      case 1: all.push_back(random_problem(random, 1e-9, false)); break;
      default: all.push_back(random_problem(random, 1.0, true)); break;
    }
  }
  return all;
}

TEST(Library, ResultsCarryThePluginsBits) {
  std::vector<Problem> all = {feasible_problem(), feasible_problem(1e-9), infeasible_problem()};
  for (Problem &p : mixed_problems(12, 0x11b)) all.push_back(p);
  // Non-finite input must take the same path on both sides too: A[5] is row 5 of column 0, b[7]
  // the bound of row 7.
  Problem non_finite = feasible_problem();
  non_finite.A[5] = nan_value;
  non_finite.b[7] = inf;
  all.push_back(non_finite);

  for (const SettingsCase &c : settings_cases) {
    const polyfeas_settings settings = library_settings(c);
    const host::Value keys = plugin_settings(c);
    for (std::size_t k = 0; k < all.size(); k++) {
      SCOPED_TRACE(testing::Message() << c.name << ", problem " << k);
      // Clears what the previous call left in the records, so that the status read below comes
      // from this call.
      plugin_records() = Context{};
      const host::Value p = params_struct(all[k]);
      const host::CallResult plugin = call(2, {p.get(), keys.get()});
      ASSERT_FALSE(plugin.error);
      const polyfeas_result r = solved(all[k], &settings);

      const std::vector<double> lambda = lambda_of(plugin);
      // An entry is skipped only when both sides are NaN, since NaN patterns may differ. If just
      // one side is NaN the comparison still runs and fails.
      for (int j = 0; j < n_primal; j++)
        if (!std::isnan(lambda[j]) || !std::isnan(r.lambda[j]))
          EXPECT_EQ(bits(r.lambda[j]), bits(lambda[j])) << "lambda " << j;
      const mxArray *status = plugin.outputs[1].get();
      EXPECT_EQ(r.steps, scalar_field(status, "steps"));
      EXPECT_EQ(r.converged, scalar_field(status, "converged"));
      if (!std::isnan(r.gap)) EXPECT_EQ(bits(r.gap), bits(scalar_field(status, "gap")));
      // With verbose off the plug-in writes optval only when the test passes.
      if (r.converged) EXPECT_EQ(bits(r.optval), bits(scalar_field(status, "optval")));
    }
  }
}

// Whatever came before, the status is that of the point returned: a problem
// with NaN in A leaves NaN in the plug-in's optval, never in the next result.
TEST(Library, StatusDescribesThePointReturned) {
  // Solved first on purpose: the solves after it would show any NaN carried over from one call to
  // the next.
  Problem poisoned = feasible_problem();
  poisoned.A[0] = nan_value;
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  const polyfeas_result bad = solved(poisoned, &settings);
  EXPECT_EQ(bad.converged, 0);

  const polyfeas_result infeasible = solved(infeasible_problem(), &settings);
  EXPECT_EQ(infeasible.converged, 0);
  // EXPECT_EQ on the doubles themselves would accept +0.0 here; the bits pin the sign of the zero.
  EXPECT_EQ(bits(infeasible.optval), bits(-0.0));

  // No iteration: the gap is that of the starting point, s'z.
  settings.max_iters = 0;
  const polyfeas_result start = solved(feasible_problem(), &settings);
  EXPECT_EQ(start.steps, 0);
  EXPECT_EQ(bits(start.optval), bits(-0.0));
  // Runs the core directly on a local Context to get the starting point's s and z, which
  // polyfeas_result does not carry. The overrides of verbose and max_iters follow set_defaults so
  // that the defaults cannot replace them.
  Context context{};
  const Problem p = feasible_problem();
  std::memcpy(context.params.A, p.A.data(), sizeof context.params.A);
  std::memcpy(context.params.b, p.b.data(), sizeof context.params.b);
  set_defaults(context);
  context.settings.verbose = 0;
  context.settings.max_iters = 0;
  solve(context);
  double gap = 0;
  // The sum runs in index order from zero; another order could round differently and break the
  // comparison of bits.
  for (int i = 0; i < n_ineq; i++) gap += context.work.z[i] * context.work.s[i];
  EXPECT_EQ(bits(start.gap), bits(gap));
  for (int j = 0; j < n_primal; j++) EXPECT_EQ(bits(start.lambda[j]), bits(context.work.x[j]));
}

TEST(Library, MaxViolationIsTheLargestRowInOrder) {
  const Problem p = feasible_problem();
  const polyfeas_result r = solved(p);
  // Starting from minus infinity lets the first row set the maximum even when every row is
  // negative, as it is for a point strictly inside.
  double largest = -inf;
  for (int i = 0; i < n_ineq; i++) {
    // The first product starts the sum and the others are added from left to right, because the
    // result is compared by its bits.
    double row = p.A[i] * r.lambda[0];
    for (int j = 1; j < n_primal; j++) row = row + p.A[i + n_ineq * j] * r.lambda[j];
    largest = std::max(largest, row - p.b[i]);
  }
  EXPECT_EQ(bits(r.max_violation), bits(largest));
  EXPECT_LT(r.max_violation, 0.0) << "the answer is inside the polytope";

  // std::max(largest, NaN) returns largest, as a comparison with NaN is false, so a loop like the
  // one above would drop row 30. The library has to report the NaN instead.
  Problem nan_row = p;
  nan_row.b[30] = nan_value;
  EXPECT_TRUE(std::isnan(solved(nan_row).max_violation));
}

TEST(Library, DefaultsAreThePluginsWithVerboseOff) {
  polyfeas_settings s;
  // Fills the struct with a pattern first, so that a field polyfeas_default_settings leaves unset
  // shows up as a wrong value.
  std::memset(&s, 0xab, sizeof s);
  polyfeas_default_settings(&s);
  Context context{};
  set_defaults(context);
  EXPECT_EQ(s.verbose, 0);
  EXPECT_EQ(s.print, nullptr);
  EXPECT_EQ(s.print_user, nullptr);
  EXPECT_EQ(s.eps, context.settings.eps);
  EXPECT_EQ(s.resid_tol, context.settings.resid_tol);
  EXPECT_EQ(s.max_iters, context.settings.max_iters);
  EXPECT_EQ(s.refine_steps, context.settings.refine_steps);
  EXPECT_EQ(s.better_start, context.settings.better_start);
  EXPECT_EQ(s.s_init, context.settings.s_init);
  EXPECT_EQ(s.z_init, context.settings.z_init);
  EXPECT_EQ(s.kkt_reg, context.settings.kkt_reg);
  EXPECT_EQ(s.verbose_refinement, context.settings.verbose_refinement);
  EXPECT_EQ(s.debug, context.settings.debug);
  polyfeas_default_settings(nullptr);  // does nothing

  // Null settings are the defaults.
  const polyfeas_result with_null = solved(feasible_problem(), nullptr);
  const polyfeas_result with_defaults = solved(feasible_problem(), &s);
  EXPECT_EQ(std::memcmp(&with_null, &with_defaults, sizeof with_null), 0);
}

TEST(Library, PointersItCannotUseAreRefusedAndNothingIsWritten) {
  const Problem p = feasible_problem();
  polyfeas_result result;
  // The pattern makes any write to the result visible. Each call below passes one null among the
  // required pointers, and the null settings are allowed.
  std::memset(&result, 0x5a, sizeof result);
  const polyfeas_result untouched = result;
  EXPECT_EQ(polyfeas_solve(nullptr, p.b.data(), nullptr, &result), 1);
  EXPECT_EQ(polyfeas_solve(p.A.data(), nullptr, nullptr, &result), 1);
  EXPECT_EQ(polyfeas_solve(p.A.data(), p.b.data(), nullptr, nullptr), 1);
  EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0);
}

// The table, the refinement lines and the debug lines, exactly as the
// plug-in prints them, and nowhere without a callback.
TEST(Library, PrintsThePluginsTextThroughTheCallbackOnly) {
  const Problem p = feasible_problem();
  const host::Value params = params_struct(p);
  // Leaves verbose out, so the plug-in prints by its own default, whereas the library needs
  // verbose set to 1 below.
  const host::Value keys = settings_struct({{"verbose_refinement", 1}, {"debug", 1}});
  plugin_records() = Context{};
  const host::CallResult plugin = call(2, {params.get(), keys.get()});

  polyfeas_settings s;
  polyfeas_default_settings(&s);
  s.verbose = 1;
  s.verbose_refinement = 1;
  s.debug = 1;
  // All print settings are on but no callback is set; this run is the reference showing that
  // printing does not alter the result.
  const polyfeas_result silent = solved(p, &s);
  std::string printed;
  // A lambda without captures converts to a plain function pointer, so the string travels through
  // print_user. It appends, because the text may arrive in several pieces.
  s.print = [](void *user, const char *text) { *static_cast<std::string *>(user) += text; };
  s.print_user = &printed;
  const polyfeas_result loud = solved(p, &s);
  EXPECT_EQ(printed, plugin.console);
  EXPECT_EQ(std::memcmp(&silent, &loud, sizeof silent), 0);
}

// A caller that rounds upward and flushes subnormals to zero gets the bits of
// the default environment, and its own state back.
TEST(Library, ComputesInTheDefaultEnvironmentAndRestoresTheCallers) {
  Problem p = feasible_problem();
  for (int i = 0; i < n_ineq; i += 3) p.b[i] = 0;
  polyfeas_settings s;
  polyfeas_default_settings(&s);
  s.better_start = 0;
  // 1e-308 is already below the smallest normal double, about 2.2e-308, and its product with
  // z_init is about 1e-318. Flushing would turn both into zero, so a solve that kept the caller's
  // mode would start from other numbers.
  s.s_init = 1e-308;  // subnormal products from the start
  s.z_init = 1e-10;
  // Has to be computed before the rounding mode and the flush bits are changed below.
  const polyfeas_result expected = solved(p, &s);

  std::fenv_t saved;
  ASSERT_EQ(std::fegetenv(&saved), 0);
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
#if defined(__SSE2__) || defined(_M_X64)
  const unsigned flush = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero
  _mm_setcsr(_mm_getcsr() | flush);
#endif
  const polyfeas_result actual = solved(p, &s);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
#if defined(__SSE2__) || defined(_M_X64)
  // Masked, because the same register also holds exception flags that the solve may raise.
  EXPECT_EQ(_mm_getcsr() & flush, flush);
#endif
  // Restores the environment before the comparison, so that later tests in this process do not
  // inherit upward rounding.
  std::fesetenv(&saved);
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0);
}

// EXPECT_STREQ compares the characters; EXPECT_EQ would compare the two pointers.
TEST(Library, VersionIsTheProjects) { EXPECT_STREQ(polyfeas_version(), POLYFEAS_TEST_VERSION); }

}  // namespace
