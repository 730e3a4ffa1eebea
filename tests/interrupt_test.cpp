// An interrupt from the host ends a long run of the plug-in: between extra
// solves, between iterations and between refinement steps, through the
// host's identifier error exit, and it leaves nothing behind that the next
// call could see.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "problems.h"

using namespace testing_problems;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Each of these would run for hours: only the interrupt can end it.
struct EndlessRun {
  const char *name;
  bool infeasible;
  double max_iters, refine_steps, extra_solves;
  int interrupt_at;  // the query of the host that answers yes
};

void PrintTo(const EndlessRun &c, std::ostream *os) { *os << c.name; }

// max_iters 1 with one refinement step never asks inside a solve, so only
// the gateway's check between solves can stop the first run.
const EndlessRun endless_runs[] = {
    {"between_extra_solves", false, 1, 1, 1e9, 1000},
    {"between_iterations", true, inf, 1, 0, 500},
    {"between_refinement_steps", false, 25, inf, 0, 2000},
};

// A call's console text and every bit it returned.
struct Seen {
  std::string console;
  std::vector<std::uint64_t> bits;
  bool operator==(const Seen &) const = default;
};

Seen default_call() {
  host::Value p = params_struct(feasible_problem());
  host::CallResult r = call(2, {p.get()});
  EXPECT_FALSE(r.error);
  Seen seen{r.console, {}};
  for (double v : lambda_of(r)) seen.bits.push_back(std::bit_cast<std::uint64_t>(v));
  for (const char *name : {"optval", "gap", "steps", "converged"})
    seen.bits.push_back(std::bit_cast<std::uint64_t>(scalar_field(r.outputs[1].get(), name)));
  return seen;
}

class Interrupted : public ::testing::TestWithParam<EndlessRun> {
 protected:
  void TearDown() override { host::set_interrupt_source(nullptr); }
};

TEST_P(Interrupted, EndsTheCallWithItsIdentifierAndLeavesNothingBehind) {
  const EndlessRun &c = GetParam();
  plugin_records() = polyfeas::Context{};
  const Seen clean = default_call();

  host::Value p = params_struct(c.infeasible ? infeasible_problem() : feasible_problem());
  host::Value s = settings_struct({{"verbose", 0},
                                   {"max_iters", c.max_iters},
                                   {"refine_steps", c.refine_steps},
                                   {"extra_solves", c.extra_solves}});
  int asked = 0;
  host::set_interrupt_source([&] { return ++asked == c.interrupt_at; });
  host::CallResult r = call(2, {p.get(), s.get()});
  EXPECT_EQ(asked, c.interrupt_at);
  EXPECT_EQ(r.error, "interrupted.");
  EXPECT_EQ(r.identifier, "polyfeas:interrupted");
  EXPECT_EQ(r.console, "");
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_FALSE(host::interrupt_pending()) << "the plug-in did not take the interrupt";

  host::set_interrupt_source(nullptr);
  EXPECT_EQ(default_call(), clean);
}

INSTANTIATE_TEST_SUITE_P(Gateway, Interrupted, ::testing::ValuesIn(endless_runs),
                         [](const auto &info) { return std::string(info.param.name); });

// An interrupt that is already pending when the call starts stops it at the
// first check, whatever run it is; one that never comes changes nothing.
TEST(Interrupt, APendingInterruptStopsTheNextRunAtItsFirstCheck) {
  host::Value p = params_struct(infeasible_problem());
  host::Value s = settings_struct({{"verbose", 0}, {"max_iters", inf}});
  host::set_interrupt_source([] { return true; });
  host::CallResult r = call(2, {p.get(), s.get()});
  host::set_interrupt_source(nullptr);
  EXPECT_EQ(r.identifier, "polyfeas:interrupted");
  EXPECT_EQ(work.converged, 0);

  plugin_records() = polyfeas::Context{};
  const Seen without = default_call();
  plugin_records() = polyfeas::Context{};
  host::set_interrupt_source([] { return false; });
  const Seen never = default_call();
  host::set_interrupt_source(nullptr);
  EXPECT_EQ(never, without);
}

}  // namespace
