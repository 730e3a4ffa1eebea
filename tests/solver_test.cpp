// The interior-point method end to end through the gateway: convergence,
// the iteration limit, the starting points, refinement and debug output, extra
// solves, and the state that calls leave for each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "problems.h"

using namespace testing_problems;

namespace {

// Tests match this byte for byte at the start of the console text. Its own newline is why n table
// rows give n + 1 newlines in the counts below.
const std::string header = "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n";

// Comparing bit patterns tells -0.0 from 0.0, which == on doubles does not, and lets a NaN match
// the same NaN.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(Solve, FeasibleProblemConvergesToAPointInsideThePolytope) {
  Problem prob = feasible_problem();
  host::Value p = params_struct(prob);
  host::CallResult r = call(2, {p.get()});
  ASSERT_FALSE(r.error);
  const mxArray *status = r.outputs[1].get();
  EXPECT_EQ(scalar_field(status, "converged"), 1.0);
  const double steps = scalar_field(status, "steps");
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 25);
  EXPECT_LT(scalar_field(status, "gap"), 1e-4);
  // The sign of the zero is part of the expected result; a plain comparison would accept +0.0 as
  // well.
  EXPECT_EQ(bits(scalar_field(status, "optval")), bits(-0.0));
  EXPECT_EQ(count_lines(r.console, "  "), static_cast<int>(steps)) << r.console;
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // check.
  EXPECT_EQ(r.console.rfind(header, 0), 0u);

  std::vector<double> lambda = lambda_of(r);
  for (int i = 0; i < n_ineq; i++) {
    double row = 0;
    // A is stored by columns, so row i takes every n_ineq-th entry starting at i. The 1e-6 below
    // allows for an iterate that meets the constraints only to within a tolerance.
    for (int j = 0; j < n_primal; j++) row += prob.A[i + n_ineq * j] * lambda[j];
    EXPECT_LE(row, prob.b[i] + 1e-6) << "row " << i;
  }
}

// No point satisfies the constraints, so the solve can end only at max_iters: steps equals the
// limit, converged stays 0, and the console holds the header and 12 rows, 13 newlines in all.
TEST(Solve, InfeasibleProblemRunsToTheIterationLimit) {
  host::Value p = params_struct(infeasible_problem());
  host::Value s = settings_struct({{"max_iters", 12}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "converged"), 0.0);
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "steps"), 12.0);
  EXPECT_EQ(count_lines(r.console, " 12   "), 1);
  EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 1 + 12);
}

TEST(Solve, OneIterationPrintsOneRowAndReturnsOne) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = settings_struct({{"max_iters", 1}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "steps"), 1.0);
  EXPECT_EQ(r.console.substr(0, header.size()), header);
  // The iteration number is right-aligned in three characters, so row 1 starts with two spaces and
  // row 12 with one.
  EXPECT_EQ(r.console.substr(header.size(), 5), "  1  ");
  EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 2);
}

// With no iteration and verbose off, optval and gap are whatever the previous
// solve left in the workspace, and lambda is the starting point.
TEST(Solve, MaxItersZeroLeavesTheLastSolvesScalars) {
  host::Value p = params_struct(feasible_problem());
  // This solve runs only to leave a known gap in the shared workspace; the second call must follow
  // it directly, with no other solve in between.
  host::CallResult first = call(2, {p.get()});
  const double gap = scalar_field(first.outputs[1].get(), "gap");
  host::Value s = settings_struct({{"max_iters", 0}, {"verbose", 0}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(bits(scalar_field(r.outputs[1].get(), "gap")), bits(gap));
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "converged"), 0.0);
  // No iteration has overwritten step_aff, so it still holds the solution computed for the start,
  // and the returned lambda must be its first n_primal entries, bit for bit.
  for (int j = 0; j < n_primal; j++) EXPECT_EQ(bits(lambda_of(r)[j]), bits(work.step_aff[j]));
}

TEST(Solve, SimpleStartAlsoConverges) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = settings_struct({{"better_start", 0}, {"s_init", 2}, {"z_init", 3}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "converged"), 1.0);
}

// Both starts are examined with max_iters at 0, because an iteration would move s, z and x away
// from the values being checked.
TEST(Solve, StartingPointsFollowTheirRules) {
  Problem prob = feasible_problem();
  prob.b[0] = 3;
  prob.b[1] = 0;
  prob.b[2] = -2;
  host::Value p = params_struct(prob);
  host::Value s = settings_struct({{"better_start", 0}, {"s_init", 5}, {"z_init", 7},
                                   {"max_iters", 0}});
  ASSERT_FALSE(call(2, {p.get(), s.get()}).error);
  // In the simple start a slack takes b[i] when that is positive and s_init otherwise: b = 3 gives
  // 3, while b = 0 and b = -2 both give 5. Zero counts as not positive, since an interior point
  // needs s > 0.
  EXPECT_EQ(work.s[0], 3);
  EXPECT_EQ(work.s[1], 5);
  EXPECT_EQ(work.s[2], 5);
  for (int i = 0; i < n_ineq; i++) EXPECT_EQ(work.z[i], 7);
  for (int j = 0; j < n_primal; j++) EXPECT_EQ(bits(work.x[j]), bits(0.0));

  host::Value better = settings_struct({{"max_iters", 0}});
  ASSERT_FALSE(call(2, {p.get(), better.get()}).error);
  // 1e300 is just a starting value above what the blocks are expected to hold, so the first
  // entries replace it.
  double smallest_s = 1e300, smallest_z = 1e300;
  for (int i = 0; i < n_ineq; i++) {
    EXPECT_GT(work.s[i], 0);
    EXPECT_GT(work.z[i], 0);
    smallest_s = std::min(smallest_s, work.s[i]);
    smallest_z = std::min(smallest_z, work.z[i]);
  }
  // Either block may be the one with minimum 1, so the test accepts both. The comparison is exact,
  // which ties it to how the shift is rounded.
  EXPECT_TRUE(smallest_s == 1.0 || smallest_z == 1.0) << "one block is shifted to a minimum of 1";
}

// The two counts are lines per linear solve, not per iteration; the test multiplies them by the
// number of solves. refine_steps is a double because settings are passed to the gateway as
// doubles.
struct RefinementCase {
  double refine_steps;
  int initial_lines_per_call;
  int after_lines_per_call;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so it must stay in the namespace of RefinementCase.
void PrintTo(const RefinementCase &c, std::ostream *os) { *os << c.refine_steps; }

class Refinement : public ::testing::TestWithParam<RefinementCase> {};

TEST_P(Refinement, PrintsOneInitialAndOneLinePerStepForEachSolve) {
  const RefinementCase &c = GetParam();
  host::Value p = params_struct(feasible_problem());
  host::Value s = settings_struct({{"refine_steps", c.refine_steps}, {"verbose_refinement", 1},
                                   {"max_iters", 3}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  // The count is read back rather than assumed to be 3, so the expectations also hold if the solve
  // converges sooner. Each iteration solves for two directions: 3 iterations with 3 refinement
  // steps give 6 initial lines and 18 lines after refinement. The start's solve adds none.
  const int iterations = static_cast<int>(scalar_field(r.outputs[1].get(), "steps"));
  EXPECT_EQ(count_lines(r.console, "Initial residual before refinement has norm squared "),
            2 * iterations * c.initial_lines_per_call);
  EXPECT_EQ(count_lines(r.console, "After refinement we get squared norm "),
            2 * iterations * c.after_lines_per_call);
  // Every row of the table comes after the refinement lines of its iteration.
  const std::size_t last_row = r.console.rfind("\n  ");
  EXPECT_EQ(r.console.find("refinement", last_row), std::string::npos);
}

// A negative count acts like zero: the initial residual is still printed, but no step follows.
// Test names may not contain a minus sign, so the value goes through number_name.
INSTANTIATE_TEST_SUITE_P(Solve, Refinement,
                         ::testing::Values(RefinementCase{0, 1, 0}, RefinementCase{1, 1, 1},
                                           RefinementCase{3, 1, 3}, RefinementCase{-2, 1, 0}),
                         [](const auto &info) { return "steps_" + number_name(info.param.refine_steps); });

TEST(Solve, WithoutRefinementTheSolveIsLeftAsTheFactorGaveIt) {
  host::Value p = params_struct(feasible_problem());
  host::Value s = settings_struct({{"refine_steps", 0}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.console.find("refinement"), std::string::npos);
  EXPECT_EQ(scalar_field(r.outputs[1].get(), "converged"), 1.0);
}

TEST(Solve, DebugReportsEveryFactorizationAndSolve) {
  host::Value p = params_struct(feasible_problem());
  // The solve count relies on the default of one refinement step. With 2 iterations the expected
  // totals are 3 factorizations and 9 solutions.
  host::Value s = settings_struct({{"debug", 1}, {"max_iters", 2}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  const int iterations = static_cast<int>(scalar_field(r.outputs[1].get(), "steps"));
  // The start factors once and solves once; each iteration factors once and
  // solves four times (two directions, one refinement step each).
  EXPECT_EQ(count_lines(r.console, "Squared Frobenius for factorization is "), 1 + iterations);
  EXPECT_EQ(count_lines(r.console, "Squared norm for solution is "), 1 + 4 * iterations);
}

TEST(Solve, ExtraSolvesPrintOneTableAndReportTheFirstSolvesSteps) {
  host::Value p = params_struct(feasible_problem());
  host::Value once = settings_struct({});
  host::CallResult single = call(2, {p.get(), once.get()});
  // Three extra solves make four in total. Only one of them prints the table, but all four print
  // refinement lines, which is how the test sees that the extra ones ran.
  host::Value s = settings_struct({{"extra_solves", 3}, {"verbose_refinement", 1}});
  host::CallResult r = call(2, {p.get(), s.get()});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(count_lines(r.console, "iter "), 1);
  const double steps = scalar_field(r.outputs[1].get(), "steps");
  EXPECT_EQ(steps, scalar_field(single.outputs[1].get(), "steps"));
  // Refinement lines are not switched off: four per iteration, for all four solves.
  EXPECT_EQ(count_lines(r.console, "Initial residual"), 4 * 2 * static_cast<int>(steps));
  EXPECT_EQ(lambda_of(r), lambda_of(single)) << "every solve starts afresh from the same data";
}

// Two calls with the same inputs give the same bits, whatever the first left
// behind, and a failed call between them changes nothing the next one sees.
TEST(Solve, CallsInSequenceAreReproducible) {
  host::Value p = params_struct(feasible_problem());
  host::CallResult first = call(2, {p.get()});
  host::Value other = params_struct(infeasible_problem());
  // The outputs are dropped; this call matters only for the state it leaves in the shared
  // workspace. The empty struct after it makes the gateway fail.
  call(2, {other.get()});
  host::Value broken = host::make_struct();
  call(2, {broken.get()});
  host::CallResult again = call(2, {p.get()});
  EXPECT_EQ(first.console, again.console);
  std::vector<double> a = lambda_of(first), b = lambda_of(again);
  for (int j = 0; j < n_primal; j++) EXPECT_EQ(bits(a[j]), bits(b[j]));
}

// The iterate is one stacked array: x takes entries 0 to 7, s takes 8 to 49 and z starts at 50. y
// has the address of s because it takes up no entries of its own, and lambda is a view of x, not a
// copy.
TEST(Solve, PointersViewTheStackedIterate) {
  host::Value p = params_struct(feasible_problem());
  ASSERT_FALSE(call(1, {p.get()}).error);
  EXPECT_EQ(vars.lambda, work.x);
  EXPECT_EQ(work.s, work.x + 8);
  EXPECT_EQ(work.y, work.s);
  EXPECT_EQ(work.z, work.x + 50);
}

// A caller's interrupt is asked between iterations and between refinement
// steps; a run it never stops is the run without one.
TEST(Interrupt, StopsBetweenIterationsAndRefinementStepsOnly) {
  // Shared between the test and the callback through the user pointer, so it must outlive the
  // solve.
  struct Asked {
    int calls = 0;
    int stop_at = 0;  // the call that answers yes; 0: never
  };
  struct Case {
    const char *name;
    int refine_steps;
    int stop_at;
    int expected_steps;
    bool expected_interrupted;
  };
  // Stopping at the third question gives 3 steps, as one refinement step asks nothing and only
  // iteration boundaries count. In the endless case the tenth question already falls within the
  // first iteration's refinement, so steps is 1.
  const Case cases[] = {
      {"never", 1, 0, 25, false},
      {"after the third iteration", 1, 3, 3, true},
      // One step never asks: the check comes before each further step.
      {"inside an endless refinement", std::numeric_limits<std::int32_t>::max(), 10, 1, true},
  };
  const Problem p = infeasible_problem();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](Asked *asked) {
      // Each run gets a context of its own, so nothing carries over from the workspace the gateway
      // tests share. It is returned with the step count so the test can inspect it.
      auto context = std::make_unique<Context>();
      std::copy(p.A.begin(), p.A.end(), context->params.A);
      std::copy(p.b.begin(), p.b.end(), context->params.b);
      // Must come before the settings below, which override the defaults.
      set_defaults(*context);
      context->settings.verbose = 0;
      context->settings.refine_steps = c.refine_steps;
      if (asked)
        context->interrupt = {[](void *user) {
                                auto &a = *static_cast<Asked *>(user);
                                // Counting happens before the comparison, so the first call is 1
                                // and a stop_at of 0 never matches.
                                return ++a.calls == a.stop_at;
                              },
                              asked};
      const int steps = solve(*context);
      return std::make_pair(steps, std::move(context));
    };
    Asked asked{0, c.stop_at};
    const auto [steps, context] = run(&asked);
    EXPECT_EQ(steps, c.expected_steps);
    EXPECT_EQ(context->interrupted, c.expected_interrupted);
    // A solve that kept asking after a yes would exceed stop_at. An uninterrupted run of 25
    // iterations has 24 boundaries between them.
    EXPECT_EQ(asked.calls, c.stop_at > 0 ? c.stop_at : 24) << "asked once per step boundary";
    if (c.stop_at == 0 && c.refine_steps == 1) {
      const auto [plain_steps, plain] = run(nullptr);
      EXPECT_EQ(plain_steps, steps);
      // Comparing bytes shows that merely asking leaves the arithmetic unchanged to the last bit.
      EXPECT_EQ(std::memcmp(plain->work.x, context->work.x, sizeof plain->work.x), 0);
    }
  }
}

}  // namespace
