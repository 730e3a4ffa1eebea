// The gateway's inputs: argument count, settings overrides, parameter checks,
// the C dump, and which records a call leaves changed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "problems.h"

using namespace testing_problems;

namespace {

using Builder = std::function<host::Value()>;

// An empty Builder leaves its field out altogether, which is how the cases for missing parameters
// are made. A field that is present but wrong needs a Builder that returns the wrong value.
host::Value params_with(Builder A, Builder b) {
  host::Value s = host::make_struct();
  if (A) host::set_field(*s, 0, "A", A());
  if (b) host::set_field(*s, 0, "b", b());
  return s;
}

// Returns a recipe rather than an array: the closure copies its arguments, and the array is made
// only when a test calls it. The case table can therefore be built during static initialization
// without making any host arrays. A complex array gets ones in its imaginary part as well.
Builder full(host::ClassId cls, std::size_t rows, std::size_t cols, bool complex = false) {
  return [=] {
    std::vector<double> values(rows * cols, 1.0);
    return host::make_numeric(cls, rows, cols, values, complex ? values : std::vector<double>{},
                              complex);
  };
}
Builder good_A() { return full(host::ClassId::Double, 42, 8); }
Builder good_b() { return full(host::ClassId::Double, 42, 1); }
Builder sparse(std::size_t rows, std::size_t cols) {
  return [=] {
    std::vector<double> values(rows * cols, 1.0);
    return host::make_sparse(rows, cols, values);
  };
}

// The console text is compared whole, so it fixes the order of the messages as well as their
// wording.
struct InputCase {
  const char *name;
  std::function<host::Value()> params;
  std::string console;
};

// Makes a failing case show up by its name instead of as a dump of its bytes.
void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class ParameterChecks : public ::testing::TestWithParam<InputCase> {};

TEST_P(ParameterChecks, PrintEveryFailedCheckThenEndTheCall) {
  const InputCase &c = GetParam();
  host::Value params_in = c.params();
  host::CallResult r = call(2, {params_in.get()});
  EXPECT_EQ(r.console, c.console);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "invalid parameters found.");
  EXPECT_EQ(r.identifier, "polyfeas:invalidParameters");
  // A call that fails its checks must leave each result slot null, even though two were requested.
  for (const auto &slot : r.outputs) EXPECT_EQ(slot, nullptr);
}

// Within one parameter the size message comes first, then the one about being real, then the one
// about storage or class. The closing count is of parameters, not messages: b_row_complex_single
// prints three complaints about b and still ends with 1, while both_wrong ends with 2. A sparse
// matrix gets the shorter "full matrix" message and no second one about doubles.
const InputCase parameter_cases[] = {
    {"A_missing", [] { return params_with(nullptr, good_b()); },
     "could not find params.A.\nError: 1 parameters are invalid.\n"},
    {"both_missing", [] { return params_with(nullptr, nullptr); },
     "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n"},
    {"params_not_a_structure", [] { return host::make_double(42, 8); },
     "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n"},
    {"empty_structure_array", [] { return host::make_struct(0, 0); },
     "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n"},
    {"A_transposed_complex", [] { return params_with(full(host::ClassId::Double, 8, 42, true), good_b()); },
     "A must be size (42,8), not (8,42).\nparameter A must be real.\n"
     "Error: 1 parameters are invalid.\n"},
    {"A_sparse", [] { return params_with(sparse(42, 8), good_b()); },
     "parameter A must be a full matrix.\nError: 1 parameters are invalid.\n"},
    {"A_single", [] { return params_with(full(host::ClassId::Single, 42, 8), good_b()); },
     "parameter A must be a full matrix of doubles.\nError: 1 parameters are invalid.\n"},
    {"A_int32", [] { return params_with(full(host::ClassId::Int32, 42, 8), good_b()); },
     "parameter A must be a full matrix of doubles.\nError: 1 parameters are invalid.\n"},
    {"A_logical", [] { return params_with(full(host::ClassId::Logical, 42, 8), good_b()); },
     "parameter A must be a full matrix of doubles.\nError: 1 parameters are invalid.\n"},
    {"A_string", [] { return params_with([] { return host::make_string("A"); }, good_b()); },
     "A must be size (42,8), not (1,1).\nparameter A must be a full matrix of doubles.\n"
     "Error: 1 parameters are invalid.\n"},
    {"b_row_complex_single", [] { return params_with(good_A(), full(host::ClassId::Single, 1, 42, true)); },
     "b must be size (42,1), not (1,42).\nparameter b must be real.\n"
     "parameter b must be a full matrix of doubles.\nError: 1 parameters are invalid.\n"},
    {"both_wrong", [] { return params_with(sparse(8, 42), full(host::ClassId::Double, 0, 0)); },
     "A must be size (42,8), not (8,42).\nparameter A must be a full matrix.\n"
     "b must be size (42,1), not (0,0).\nError: 2 parameters are invalid.\n"},
};

INSTANTIATE_TEST_SUITE_P(Gateway, ParameterChecks, ::testing::ValuesIn(parameter_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Gateway, NoInputsIsAnErrorBeforeAnythingIsRead) {
  host::CallResult r = call(2, {});
  EXPECT_EQ(r.console, "");
  // The newline at the end belongs to this message; the one for invalid parameters has none.
  EXPECT_EQ(r.error, "Not enough arguments: You need to specify at least the parameters.\n");
  EXPECT_EQ(r.identifier, "polyfeas:notEnoughArguments");
}

// A valid A is kept when b fails, and an invalid b leaves the old b in place.
TEST(Gateway, ValidAIsLoadedEvenWhenBFails) {
  // This successful call puts known values in the global params, so that the failing call below
  // has an old b to preserve.
  Problem first = feasible_problem();
  host::Value good = params_struct(first);
  ASSERT_FALSE(call(2, {good.get()}).error);

  Problem second = feasible_problem();
  // Negation flips the sign bit of each entry, so the second A differs from the first in every
  // element and a stale copy cannot pass the comparison.
  for (double &a : second.A) a = -a;
  host::Value bad_b = params_struct(second);
  // One row short of the required 42, so b fails on its size alone while A stays valid.
  host::set_field(*bad_b, 0, "b", host::make_double(41, 1));
  host::CallResult r = call(2, {bad_b.get()});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(std::memcmp(params.A, second.A.data(), sizeof params.A), 0);
  EXPECT_EQ(std::memcmp(params.b, first.b.data(), sizeof params.b), 0);
}

// --- settings -------------------------------------------------------------

TEST(Settings, DefaultsAreRestoredAtTheStartOfEveryCall) {
  host::Value p = params_struct(feasible_problem());
  // These three values all differ from the defaults checked below, so a setting carried over from
  // this call would be noticed.
  host::Value s = settings_struct({{"max_iters", 3}, {"kkt_reg", 1e-3}, {"resid_tol", 2}});
  ASSERT_FALSE(call(2, {p.get(), s.get()}).error);
  EXPECT_EQ(settings.max_iters, 3);
  EXPECT_EQ(settings.kkt_reg, 1e-3);

  // With no settings argument, whatever the global settings hold afterwards comes from the
  // gateway's own defaults.
  host::CallResult r = call(2, {p.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(settings.max_iters, 25);
  EXPECT_EQ(settings.kkt_reg, 1e-7);
  EXPECT_EQ(settings.resid_tol, 1e-6);
  EXPECT_EQ(settings.eps, 1e-4);
  EXPECT_EQ(settings.refine_steps, 1);
  EXPECT_EQ(settings.better_start, 1);
  EXPECT_EQ(settings.s_init, 1.0);
  EXPECT_EQ(settings.z_init, 1.0);
  EXPECT_EQ(settings.verbose_refinement, 0);
  EXPECT_EQ(settings.debug, 0);
  EXPECT_EQ(settings.verbose, 0);  // switched off after the first solve
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the table heading.
  EXPECT_EQ(r.console.rfind("iter ", 0), 0u) << "one input: verbose is on for the solve";
}

struct TruncationCase {
  double given;
  std::int32_t stored;
};

void PrintTo(const TruncationCase &c, std::ostream *os) { *os << c.given; }

class IntegerSettings : public ::testing::TestWithParam<TruncationCase> {};

// better_start serves as the carrier for the conversion: the call must succeed with each value,
// and the stored integer is read back from the global settings afterwards.
TEST_P(IntegerSettings, AreTruncatedTowardZeroAndClampedToInt32) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = settings_struct({{"better_start", GetParam().given}});
  ASSERT_FALSE(call(2, {p.get(), s.get()}).error);
  EXPECT_EQ(settings.better_start, GetParam().stored);
}

constexpr double inf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(Settings, IntegerSettings,
                         ::testing::Values(TruncationCase{30.9, 30}, TruncationCase{-0.5, 0},
                                           TruncationCase{0.5, 0}, TruncationCase{2, 2},
                                           TruncationCase{-1, -1}, TruncationCase{-2.7, -2},
                                           TruncationCase{-inf, INT32_MIN},
                                           TruncationCase{1e300, INT32_MAX},
                                           TruncationCase{-3e9, INT32_MIN}),
                         [](const auto &info) { return number_name(info.param.given); });

TEST(Settings, MaxItersBelowOneRunsNoIteration) {
  host::Value p = params_struct(feasible_problem());
  // Both values truncate to 0, one from each side, so the console holds the heading without a
  // single iteration row.
  for (double max_iters : {-0.5, 0.9}) {
    host::Value s = settings_struct({{"max_iters", max_iters}});
    host::CallResult r = call(2, {p.get(), s.get()});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.console, "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
    EXPECT_EQ(scalar_field(r.outputs[1].get(), "steps"), 0.0);
  }
}

TEST(Settings, ValuesOfOtherClassesAreUsedByValue) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = host::make_struct();
  // Each value is converted when its array is made, before the gateway sees it: 7.9 is rounded to
  // 8 by the int32 array, and 2e-3 becomes the nearest float. The expected eps is therefore the
  // float widened back to double, which is not equal to the double 2e-3.
  const double f[] = {0}, n[] = {7.9}, tiny[] = {2e-3};
  host::set_field(*s, 0, "verbose", host::make_numeric(host::ClassId::Logical, 1, 1, f));
  host::set_field(*s, 0, "max_iters", host::make_numeric(host::ClassId::Int32, 1, 1, n));
  host::set_field(*s, 0, "eps", host::make_numeric(host::ClassId::Single, 1, 1, tiny));
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.console, "") << "verbose = false prints no table";
  EXPECT_EQ(settings.max_iters, 8) << "int32(7.9) rounds to 8 in the array itself";
  EXPECT_EQ(settings.eps, static_cast<double>(2e-3f));
}

TEST(Settings, UnknownKeysAreIgnored) {
  host::Value p = params_struct(feasible_problem());
  // One key differs from a real one in case and the other lacks its last letter. If max_iter were
  // taken for max_iters, the limit would be 0 instead of 25.
  host::Value s = settings_struct({{"Verbose", 0}, {"max_iter", 0}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(settings.max_iters, 25);
}

struct BadSettingCase {
  const char *name;
  std::function<host::Value()> value;
  const char *key;
  std::string error;
};

void PrintTo(const BadSettingCase &c, std::ostream *os) { *os << c.name; }

class BadSettings : public ::testing::TestWithParam<BadSettingCase> {};

// The empty console shows that the call ended before the solver could print its table, which is on
// by default.
TEST_P(BadSettings, EndTheCallNamingTheKeyBeforeSolving) {
  const BadSettingCase &c = GetParam();
  host::Value p = params_struct(feasible_problem());
  host::Value s = host::make_struct();
  host::set_field(*s, 0, c.key, c.value());
  host::CallResult r = call(2, {p.get(), s.get()});
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.identifier, "polyfeas:invalidSetting");
}

// The string "10" is refused, not parsed as a number. NaN is a numeric scalar and passes that
// check, but verbose is an integer setting and NaN has no integer value, so it gets a message of
// its own.
const BadSettingCase bad_setting_cases[] = {
    {"empty", [] { return host::make_double(0, 0); }, "max_iters",
     "settings.max_iters must be a numeric scalar."},
    {"string", [] { return host::make_string("10"); }, "eps", "settings.eps must be a numeric scalar."},
    {"cell", [] { return host::make_cell(1, 1); }, "debug", "settings.debug must be a numeric scalar."},
    {"structure", [] { return host::make_struct(); }, "kkt_reg",
     "settings.kkt_reg must be a numeric scalar."},
    {"nan_integer", [] { const double v[] = {std::nan("")}; return host::make_double(1, 1, v); },
     "verbose", "settings.verbose must not be NaN."},
};

INSTANTIATE_TEST_SUITE_P(Settings, BadSettings, ::testing::ValuesIn(bad_setting_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Keys are read in a fixed order, so of several bad values the first in that
// order is the one reported; mending it reveals the next.
TEST(Settings, KeysAreReadInTheirFixedOrder) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = host::make_struct();
  // This must list the keys in the gateway's reading order, since each pass of the loop below
  // expects the next name here to be the one reported.
  const char *reading_order[] = {"eps", "max_iters", "refine_steps", "verbose",
                                 "better_start", "verbose_refinement", "debug", "kkt_reg",
                                 "s_init", "z_init", "resid_tol", "extra_solves",
                                 "prepare_for_c"};
  // Every key starts out bad, so a key read too early would be reported in place of the expected
  // one.
  for (const char *key : reading_order) host::set_field(*s, 0, key, host::make_string("x"));
  for (const char *key : reading_order) {
    host::CallResult r = call(2, {p.get(), s.get()});
    EXPECT_EQ(r.error, std::string("settings.") + key + " must be a numeric scalar.");
    const double zero[] = {0.0};
    // Zero is accepted for each key, so this one stops failing and the next call gets one key
    // further. After the last pass all thirteen are valid and the final call succeeds.
    host::set_field(*s, 0, key, host::make_double(1, 1, zero));
  }
  EXPECT_FALSE(call(2, {p.get(), s.get()}).error);
}

TEST(Settings, ANanRealSettingIsStoredAsItIs) {
  host::Value p = params_struct(feasible_problem());
  // Real settings take NaN where integer ones refuse it. The limit of 2 keeps the run short, since
  // it cannot end by converging.
  host::Value s = settings_struct({{"resid_tol", std::nan("")}, {"max_iters", 2}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(std::isnan(settings.resid_tol));
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "converged"), 0.0) << "NaN never passes the test";
}

// --- the C dump -------------------------------------------------------------

// The flag as given, and whether the dump is expected.
class PrepareForC : public ::testing::TestWithParam<std::pair<double, bool>> {};

TEST_P(PrepareForC, DumpsEveryParameterWhenTheTruncatedFlagIsNonZero) {
  Problem prob = feasible_problem();
  // The first and last entries of A get values whose printed form is easy to get wrong: a negative
  // zero, which must keep its sign, and a number with seven digits, which %.6g shortens to six in
  // exponent form.
  prob.A[0] = -0.0;
  prob.A[335] = 1234567.0;
  host::Value p = params_struct(prob);
  host::Value s = settings_struct({{"prepare_for_c", GetParam().first}, {"verbose", 0}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  // With verbose at 0 the solver prints nothing, so the dump is the only possible source of
  // console text. A flag of 0.5 truncates to 0 and must leave the console empty.
  if (!GetParam().second) {
    EXPECT_EQ(r.console, "");
    return;
  }
  std::string expected = "settings.prepare_for_c == 1. thus, outputting for C.\n";
  char line[96];
  // The index runs through A in storage order, column by column, counting from zero, so k = 42 is
  // the first row of the second column.
  for (int k = 0; k < 336; k++) {
    std::snprintf(line, sizeof line, "  params.A[%d] = %.6g;\n", k, prob.A[k]);
    expected += line;
  }
  for (int k = 0; k < 42; k++) {
    std::snprintf(line, sizeof line, "  params.b[%d] = %.6g;\n", k, prob.b[k]);
    expected += line;
  }
  EXPECT_EQ(r.console, expected);
  // The expected text above comes from snprintf itself; these two literals check the format
  // independently of it.
  EXPECT_NE(r.console.find("  params.A[0] = -0;\n"), std::string::npos);
  EXPECT_NE(r.console.find("  params.A[335] = 1.23457e+06;\n"), std::string::npos);
}

// Any non-zero integer turns the dump on, negative ones included, though the heading says == 1 for
// each of them.
INSTANTIATE_TEST_SUITE_P(Gateway, PrepareForC,
                         ::testing::Values(std::pair{0.5, false}, std::pair{0.0, false},
                                           std::pair{1.0, true}, std::pair{2.0, true},
                                           std::pair{-1.0, true}),
                         [](const auto &info) { return "flag_" + number_name(info.param.first); });

// --- result slots -----------------------------------------------------------

TEST(Gateway, WritesTheStatusSlotOnlyWhenAskedForIt) {
  host::Value p = params_struct(feasible_problem());
  for (int nlhs : {0, 1, 2}) {
    host::CallResult r = call(nlhs, {p.get()});
    ASSERT_FALSE(r.error);
    // Asking for no outputs still yields one slot, so the vars structure is present for nlhs 0 as
    // well as for 1.
    ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(std::max(nlhs, 1)));
    const mxArray *vars_out = r.outputs[0].get();
    ASSERT_NE(vars_out, nullptr);
    const mxArray *lambda = host::field(*vars_out, 0, "lambda");
    ASSERT_NE(lambda, nullptr);
    EXPECT_EQ(host::rows(*lambda), 8u);
    EXPECT_EQ(host::cols(*lambda), 1u);
    if (nlhs < 2) continue;
    const mxArray *status = r.outputs[1].get();
    // The comparison is of ordered lists, so the order of the status fields is part of what
    // callers can rely on.
    EXPECT_EQ(host::field_names(*status),
              (std::vector<std::string>{"optval", "gap", "steps", "converged"}));
    for (const char *name : {"optval", "gap", "steps", "converged"}) {
      const mxArray *f = host::field(*status, 0, name);
      EXPECT_EQ(host::rows(*f) * host::cols(*f), 1u) << name;
    }
  }
}

}  // namespace
