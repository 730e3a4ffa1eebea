// The C library's return codes: settings no caller could mean, a count too
// large for memory's addresses and results over the problems are each
// refused with their code and nothing written; polyfeas_check_settings says
// why, and polyfeas_error_name names every code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "result_fields.h"

using namespace testing_problems;
using testing_results::same_fields;

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t A_size = POLYFEAS_ROWS * POLYFEAS_COLS, b_size = POLYFEAS_ROWS;

polyfeas_settings defaults() {
  polyfeas_settings s;
  polyfeas_default_settings(&s);
  return s;
}

// A result that no solve writes: any byte changed shows a write.
polyfeas_result untouched_result() {
  polyfeas_result r;
  std::memset(&r, 0x5a, sizeof r);
  return r;
}

// Every byte, padding included: for results that nothing may have written.
bool same_bytes(const polyfeas_result &x, const polyfeas_result &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

struct SettingsCase {
  const char *name;
  void (*change)(polyfeas_settings &);
  const char *refusal;  // null: taken
};

const SettingsCase settings_cases[] = {
    {"negative eps", [](polyfeas_settings &s) { s.eps = -1; }, "eps must not be negative."},
    {"NaN eps", [](polyfeas_settings &s) { s.eps = nan_value; }, "eps must not be NaN."},
    {"negative resid_tol", [](polyfeas_settings &s) { s.resid_tol = -1e-6; },
     "resid_tol must not be negative."},
    {"NaN resid_tol", [](polyfeas_settings &s) { s.resid_tol = nan_value; },
     "resid_tol must not be NaN."},
    {"negative max_iters", [](polyfeas_settings &s) { s.max_iters = -1; },
     "max_iters must not be negative."},
    {"negative refine_steps", [](polyfeas_settings &s) { s.refine_steps = -1; },
     "refine_steps must not be negative."},
    {"negative kkt_reg", [](polyfeas_settings &s) { s.kkt_reg = -1e-7; },
     "kkt_reg must not be negative."},
    {"NaN kkt_reg", [](polyfeas_settings &s) { s.kkt_reg = nan_value; }, "kkt_reg must not be NaN."},
    // The first refused key in the table's order is the one named.
    {"two refused", [](polyfeas_settings &s) { s.resid_tol = nan_value; s.max_iters = -5; },
     "max_iters must not be negative."},
    // Values at the edges of their meaning are taken.
    {"zero tolerances and regularization",
     [](polyfeas_settings &s) { s.eps = 0; s.resid_tol = 0; s.kkt_reg = 0; }, nullptr},
    {"infinite tolerances", [](polyfeas_settings &s) { s.eps = inf; s.resid_tol = inf; }, nullptr},
    {"no iteration, no refinement", [](polyfeas_settings &s) { s.max_iters = 0; s.refine_steps = 0; },
     nullptr},
    {"an infinite goal of the proofs",
     [](polyfeas_settings &s) { s.stop_when_infeasible = 1; s.infeasible_radius_goal = inf; },
     nullptr},
    {"a NaN goal of the proofs", [](polyfeas_settings &s) { s.infeasible_radius_goal = nan_value; },
     "infeasible_radius_goal must not be NaN."},
    {"a negative goal", [](polyfeas_settings &s) { s.infeasible_radius_goal = -1; }, nullptr},
    {"a negative margin goal", [](polyfeas_settings &s) { s.feasible_margin_goal = -1e-300; },
     "feasible_margin_goal must not be negative."},
    {"a NaN margin goal", [](polyfeas_settings &s) { s.feasible_margin_goal = nan_value; },
     "feasible_margin_goal must not be NaN."},
    {"an infinite margin goal", [](polyfeas_settings &s) { s.feasible_margin_goal = inf; }, nullptr},
    {"any simple start", [](polyfeas_settings &s) { s.better_start = 0; s.s_init = -1; s.z_init = 0; },
     nullptr},
};

class SettingsRule : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRule, RefusedWithTheirReasonAndNothingWritten) {
  const SettingsCase &c = GetParam();
  polyfeas_settings settings = defaults();
  c.change(settings);
  const int expected = c.refusal ? POLYFEAS_BAD_SETTINGS : POLYFEAS_OK;

  char message[100];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(polyfeas_check_settings(&settings, message, sizeof message), expected);
  EXPECT_STREQ(message, c.refusal ? c.refusal : "");

  settings.max_iters = std::min(settings.max_iters, 3);  // keep the taken ones short
  const Problem p = feasible_problem();
  polyfeas_result result = untouched_result();
  EXPECT_EQ(polyfeas_solve(p.A.data(), p.b.data(), &settings, &result), expected);
  std::vector<double> A, b;
  for (int k = 0; k < 3; ++k) {
    A.insert(A.end(), p.A.begin(), p.A.end());
    b.insert(b.end(), p.b.begin(), p.b.end());
  }
  polyfeas_result results[3] = {untouched_result(), untouched_result(), untouched_result()};
  EXPECT_EQ(polyfeas_solve_batch(3, A.data(), b.data(), &settings, results, 1), expected);
  if (c.refusal) {
    EXPECT_TRUE(same_bytes(result, untouched_result()));
    for (const polyfeas_result &r : results) EXPECT_TRUE(same_bytes(r, untouched_result()));
    // Refused whatever the count, as a solve of no problem would be.
    EXPECT_EQ(polyfeas_solve_batch(0, nullptr, nullptr, &settings, nullptr, 0), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(ReturnCodes, SettingsRule, testing::ValuesIn(settings_cases),
                         [](const testing::TestParamInfo<SettingsCase> &info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(ReturnCodes, CheckSettingsFitsTheReasonInTheBufferGiven) {
  polyfeas_settings settings = defaults();
  EXPECT_EQ(polyfeas_check_settings(nullptr, nullptr, 0), POLYFEAS_OK);  // the defaults
  settings.eps = -1;
  char message[8];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(polyfeas_check_settings(&settings, message, sizeof message), POLYFEAS_BAD_SETTINGS);
  EXPECT_STREQ(message, "eps mus");
  EXPECT_EQ(polyfeas_check_settings(&settings, message, 1), POLYFEAS_BAD_SETTINGS);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(polyfeas_check_settings(&settings, nullptr, 0), POLYFEAS_BAD_SETTINGS);
}

// A negative int passed as count, or any count whose problems' bytes no
// address range holds, is refused before anything is read or written.
TEST(ReturnCodes, ACountBeyondMemorysAddressesIsTooMany) {
  const std::size_t most = static_cast<std::size_t>(PTRDIFF_MAX) / (A_size * sizeof(double));
  const std::size_t counts[] = {SIZE_MAX, std::size_t{1} << 63, static_cast<std::size_t>(-1 * 64),
                                SIZE_MAX / (A_size * sizeof(double)) + 1, most + 1};
  const Problem p = feasible_problem();
  for (const std::size_t count : counts) {
    polyfeas_result result = untouched_result();
    EXPECT_EQ(polyfeas_solve_batch(count, p.A.data(), p.b.data(), nullptr, &result, 1),
              POLYFEAS_TOO_MANY)
        << count;
    EXPECT_TRUE(same_bytes(result, untouched_result())) << count;
  }
}

// One buffer holding room for results, two problems' A, then their b, then
// room for results again; results placed over parts of it, or beside them.
TEST(ReturnCodes, ResultsOverTheProblemsAreRefusedAndAAndBMayShareMemory) {
  const Problem p = feasible_problem();
  constexpr std::size_t count = 2;
  static_assert(sizeof(polyfeas_result) % sizeof(double) == 0);
  constexpr std::size_t room = count * sizeof(polyfeas_result) / sizeof(double);
  std::vector<double> memory(room + count * (A_size + b_size) + room);
  double *A = memory.data() + room;
  double *b = A + count * A_size;
  for (std::size_t k = 0; k < count; ++k) {
    std::copy(p.A.begin(), p.A.end(), A + k * A_size);
    std::copy(p.b.begin(), p.b.end(), b + k * b_size);
  }
  const std::vector<double> before = memory;
  auto results_at = [](double *place) { return reinterpret_cast<polyfeas_result *>(place); };
  struct Case {
    const char *name;
    polyfeas_result *results;
  };
  const Case cases[] = {
      {"results over A", results_at(A)},
      {"results over b", results_at(b)},
      {"results ending in A's first double", results_at(A - room + 1)},
      {"results over A's last double", results_at(b - 1)},
      {"results over b's last double", results_at(b + count * b_size - 1)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(polyfeas_solve_batch(count, A, b, nullptr, c.results, 1), POLYFEAS_OVERLAP) << c.name;
    EXPECT_TRUE(memory == before) << c.name;
  }
  EXPECT_EQ(polyfeas_solve(A, b, nullptr, results_at(A + 5)), POLYFEAS_OVERLAP);
  EXPECT_EQ(polyfeas_solve(A, b, nullptr, results_at(b - 1)), POLYFEAS_OVERLAP);
  EXPECT_TRUE(memory == before);

  // Results just before A and just after b touch nothing the solves read.
  polyfeas_result single;
  ASSERT_EQ(polyfeas_solve(p.A.data(), p.b.data(), nullptr, &single), POLYFEAS_OK);
  for (double *place : {A - room, b + count * b_size}) {
    polyfeas_result *results = results_at(place);
    ASSERT_EQ(polyfeas_solve_batch(count, A, b, nullptr, results, 1), POLYFEAS_OK);
    EXPECT_TRUE(same_fields(results[1], single));
  }

  // A and b are only read: one may lie over the other.
  polyfeas_result over_A;
  ASSERT_EQ(polyfeas_solve(A, A, nullptr, &over_A), POLYFEAS_OK);
  polyfeas_result both[count];
  ASSERT_EQ(polyfeas_solve_batch(count, A, A, nullptr, both, 1), POLYFEAS_OK);
  EXPECT_TRUE(same_fields(both[0], over_A));
}

TEST(ReturnCodes, EachCodeHasItsName) {
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_OK), "POLYFEAS_OK");
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_BAD_ARGUMENT), "POLYFEAS_BAD_ARGUMENT");
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_BAD_SETTINGS), "POLYFEAS_BAD_SETTINGS");
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_TOO_MANY), "POLYFEAS_TOO_MANY");
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_OVERLAP), "POLYFEAS_OVERLAP");
  EXPECT_STREQ(polyfeas_error_name(POLYFEAS_INTERRUPTED), "POLYFEAS_INTERRUPTED");
  EXPECT_EQ(polyfeas_error_name(-1), nullptr);
  EXPECT_EQ(polyfeas_error_name(6), nullptr);
}

}  // namespace
