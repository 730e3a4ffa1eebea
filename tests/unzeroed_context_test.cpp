// The library's single solve does not zero its context: whatever a context
// holds before a solve (garbage of every kind, or what the solve before left
// behind), the result, the return value and every printed line have the bits
// of a solve on a zeroed context.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "result_fields.h"
#include "service.h"

using namespace testing_problems;

namespace {

// What a context may hold before a solve, as one 8-byte pattern repeated over
// all of it: pointers too, which a solve must set before it follows them.
struct Garbage {
  const char *name;
  std::uint64_t pattern;
};

const Garbage garbage_cases[] = {
    {"quiet NaN", std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())},
    {"all bits set (a negative NaN)", ~std::uint64_t{0}},
    {"huge values", std::bit_cast<std::uint64_t>(1e300)},
    {"negative zero", std::bit_cast<std::uint64_t>(-0.0)},
    {"smallest subnormal", 1},
};

std::unique_ptr<Context> context_of(const Garbage &garbage) {
  auto context = std::make_unique<Context>();
  auto *bytes = reinterpret_cast<unsigned char *>(context.get());
  for (std::size_t k = 0; k + sizeof garbage.pattern <= sizeof(Context); k += sizeof garbage.pattern)
    std::memcpy(bytes + k, &garbage.pattern, sizeof garbage.pattern);
  return context;
}

// The lines a solve printed, for the settings that print.
void append_text(void *user, const char *text) { *static_cast<std::string *>(user) += text; }

// An interrupt that asks the solve to stop at its third question.
bool third_question(void *user) { return ++*static_cast<int *>(user) >= 3; }

struct Solved {
  bool finished;
  polyfeas_result result;
  std::string printed;
};

// How a case's solve ends: a stop reason, or the interrupt.
constexpr std::int32_t interrupted = -1;

struct Case {
  std::string name;
  Problem problem;
  polyfeas::ProblemShape shape;
  std::function<void(polyfeas_settings &)> adjust;
  std::int32_t ends;
};

Solved solved_on(Context &context, const Case &c) {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  c.adjust(settings);
  Solved solved{};
  settings.print = append_text;
  settings.print_user = &solved.printed;
  int questions = 0;
  const polyfeas::Interrupt interrupt{third_question, &questions};
  solved.finished = polyfeas::solve_problem(context, c.problem.A.data(), c.problem.b.data(),
                                            settings, solved.result,
                                            c.ends == interrupted ? &interrupt : nullptr, c.shape);
  return solved;
}

// The problem of a smaller shape, padded to 42 x 8 as the library pads it.
Problem padded(const Problem &p, polyfeas::ProblemShape shape) {
  std::vector<double> A(shape.rows * shape.cols), b(p.b.begin(), p.b.begin() + shape.rows);
  for (int j = 0; j < shape.cols; j++)
    for (int i = 0; i < shape.rows; i++) A[i + shape.rows * j] = p.A[i + n_ineq * j];
  Problem out{std::vector<double>(n_ineq * n_primal), std::vector<double>(n_ineq)};
  polyfeas::pad_problem(shape, A.data(), shape.rows, b.data(), out.A.data(), out.b.data());
  return out;
}

// Every family, each path of the solve (starts, early stops, no iteration,
// scaled rows, an interrupt) and every printing path.
std::vector<Case> cases() {
  testing_random::Random random(0xc0a7e57);
  const Problem comfortable = random_problem(random, 1.0, false);
  const Problem tight = random_problem(random, 1e-9, false);
  const Problem infeasible = random_problem(random, 1.0, true);
  const polyfeas::ProblemShape full = polyfeas::full_shape, small{30, 5};
  auto defaults = [](polyfeas_settings &) {};
  auto stop_infeasible = [](polyfeas_settings &s) { s.stop_when_infeasible = 1; };
  auto prove = [](polyfeas_settings &s) { polyfeas_prove_settings(&s); };
  auto printing = [](polyfeas_settings &s) { s.verbose = s.verbose_refinement = s.debug = 1; };
  constexpr std::int32_t converged = POLYFEAS_STOP_CONVERGED, feasible = POLYFEAS_STOP_FEASIBLE,
                         infeasible_stop = POLYFEAS_STOP_INFEASIBLE,
                         max_iters = POLYFEAS_STOP_MAX_ITERS;
  std::vector<Case> all = {
      {"comfortable", comfortable, full, defaults, converged},
      {"tight", tight, full, defaults, converged},
      {"infeasible", infeasible, full, defaults, max_iters},
      {"infeasible, early stop", infeasible, full, stop_infeasible, infeasible_stop},
      {"comfortable, prove", comfortable, full, prove, feasible},
      {"tight, prove", tight, full, prove, feasible},
      {"infeasible, prove", infeasible, full, prove, infeasible_stop},
      {"comfortable, simple start", comfortable, full,
       [](polyfeas_settings &s) { s.better_start = 0; }, converged},
      {"tight, no iteration", tight, full, [](polyfeas_settings &s) { s.max_iters = 0; },
       max_iters},
      {"comfortable, proven feasible at its start", comfortable, full,
       [](polyfeas_settings &s) { s.stop_when_feasible = 1; }, feasible},
      {"infeasible, rows scaled", infeasible, full,
       [](polyfeas_settings &s) { s.scale_rows = 1; }, max_iters},
      {"comfortable, printing", comfortable, full, printing, converged},
      {"infeasible, prove, printing", infeasible, full,
       [&](polyfeas_settings &s) {
         prove(s);
         printing(s);
       },
       infeasible_stop},
      // Cut to its first 30 rows and 5 columns, the comfortable problem has no point.
      {"comfortable cut to 30 x 5", padded(comfortable, small), small, defaults, max_iters},
      {"infeasible cut to 30 x 5, prove", padded(infeasible, small), small, prove,
       infeasible_stop},
      {"tight, interrupted", tight, full, defaults, interrupted},
  };
  return all;
}

testing::AssertionResult same_solve(const Solved &expected, const Solved &actual) {
  if (expected.finished != actual.finished)
    return testing::AssertionFailure() << "finished " << actual.finished;
  if (!expected.finished) return testing::AssertionSuccess();  // the result is unwritten
  if (!testing_results::same_fields(expected.result, actual.result) ||
      expected.result.stop_reason != actual.result.stop_reason)
    return testing::AssertionFailure() << "the results differ";
  if (expected.printed != actual.printed)
    return testing::AssertionFailure() << "printed\n" << actual.printed << "instead of\n"
                                       << expected.printed;
  return testing::AssertionSuccess();
}

// Each garbage once, then every case after another on the same context, so
// that each solve also meets what the one before it left.
TEST(UnzeroedContext, SolvesGiveTheBitsOfAZeroedContext) {
  const std::vector<Case> all = cases();
  std::vector<Solved> expected;
  for (const Case &c : all) {
    auto fresh = std::make_unique<Context>();
    expected.push_back(solved_on(*fresh, c));
    const Solved &solved = expected.back();
    ASSERT_EQ(solved.finished ? solved.result.stop_reason : interrupted, c.ends) << c.name;
    ASSERT_EQ(solved.printed.empty(), c.name.find("printing") == std::string::npos) << c.name;
  }
  for (const Garbage &garbage : garbage_cases) {
    const std::unique_ptr<Context> context = context_of(garbage);
    for (std::size_t k = 0; k < all.size(); k++)
      EXPECT_TRUE(same_solve(expected[k], solved_on(*context, all[k])))
          << garbage.name << ": " << all[k].name;
    // And in the opposite order, each after another neighbour.
    for (std::size_t k = all.size(); k-- > 0;)
      EXPECT_TRUE(same_solve(expected[k], solved_on(*context, all[k])))
          << garbage.name << ", backwards: " << all[k].name;
  }
}

// polyfeas_solve on a stack that holds garbage where its context will lie.
__attribute__((noinline)) void fill_stack(const Garbage &garbage) {
  volatile std::uint64_t filler[(sizeof(Context) + 4096) / sizeof(std::uint64_t)];
  for (auto &word : filler) word = garbage.pattern;
}

TEST(UnzeroedContext, PolyfeasSolveGivesTheBitsOfAZeroedContext) {
  for (const Case &c : cases()) {
    if (c.ends == interrupted || !(c.shape == polyfeas::full_shape)) continue;
    auto fresh = std::make_unique<Context>();
    const Solved expected = solved_on(*fresh, c);
    for (const Garbage &garbage : garbage_cases) {
      polyfeas_settings settings;
      polyfeas_default_settings(&settings);
      c.adjust(settings);
      std::string printed;
      settings.print = append_text;
      settings.print_user = &printed;
      polyfeas_result result;
      fill_stack(garbage);
      ASSERT_EQ(polyfeas_solve(c.problem.A.data(), c.problem.b.data(), &settings, &result),
                POLYFEAS_OK);
      EXPECT_TRUE(same_solve(expected, {true, result, printed})) << garbage.name << ": " << c.name;
    }
  }
}

}  // namespace
