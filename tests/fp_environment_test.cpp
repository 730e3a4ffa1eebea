// A host process, or a library loaded into it, may have changed the rounding
// mode or switched on flush-to-zero; each call still computes with IEEE
// defaults, gives the same bits, and hands the caller its own state back.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <ostream>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define POLYFEAS_TEST_MXCSR 1
#elif defined(__aarch64__)
#define POLYFEAS_TEST_FPCR 1
#endif

#include "problems.h"

using namespace testing_problems;

namespace {

struct Environment {
  const char *name;
  int rounding;
  unsigned flush_bits;  // of MXCSR on x86, of FPCR on arm64 (see flush_mask)
};

void PrintTo(const Environment &e, std::ostream *os) { *os << e.name; }

#if defined(POLYFEAS_TEST_MXCSR)
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned flush_to_zero = 0x8000, denormals_are_zero = 0x0040;
constexpr unsigned flush_mask = flush_to_zero | denormals_are_zero;
unsigned flush_bits() { return _mm_getcsr() & flush_mask; }
void set_flush_bits(unsigned bits) { _mm_setcsr((_mm_getcsr() & ~flush_mask) | bits); }
#elif defined(POLYFEAS_TEST_FPCR)
// Flush-to-zero (bit 24), which flushes subnormal operands as well as
// results, and default-NaN (bit 25), which drops every NaN's sign and payload.
constexpr unsigned flush_to_zero = 1u << 24, default_nan = 1u << 25;
constexpr unsigned flush_mask = flush_to_zero | default_nan;
std::uint64_t fpcr() {
  std::uint64_t value;
  asm volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}
unsigned flush_bits() { return static_cast<unsigned>(fpcr() & flush_mask); }
void set_flush_bits(unsigned bits) {
  const std::uint64_t value = (fpcr() & ~std::uint64_t{flush_mask}) | bits;
  asm volatile("msr fpcr, %0" : : "r"(value));
}
#else
unsigned flush_bits() { return 0; }
void set_flush_bits(unsigned) {}
#endif

// Restores the test process's own defaults whatever a test left behind.
class HostileEnvironment : public ::testing::TestWithParam<Environment> {
 protected:
  void SetUp() override { ASSERT_EQ(std::fegetenv(&saved_), 0); }
  void TearDown() override { std::fesetenv(&saved_); }

  void enter() {
    ASSERT_EQ(std::fesetround(GetParam().rounding), 0);
    set_flush_bits(GetParam().flush_bits);
  }
  void expect_caller_state_kept() {
    EXPECT_EQ(std::fegetround(), GetParam().rounding);
    EXPECT_EQ(flush_bits(), GetParam().flush_bits);
  }

 private:
  std::fenv_t saved_;
};

std::vector<std::uint64_t> result_bits(const host::CallResult &r) {
  std::vector<std::uint64_t> bits;
  for (double v : lambda_of(r)) bits.push_back(std::bit_cast<std::uint64_t>(v));
  for (const char *name : {"optval", "gap", "steps", "converged"})
    bits.push_back(std::bit_cast<std::uint64_t>(scalar_field(r.outputs[1].get(), name)));
  return bits;
}

TEST_P(HostileEnvironment, SameBitsAndTheCallersStateComesBack) {
  // Slacks that start subnormal (b <= 0 takes s_init) and products that come
  // out subnormal: flushing either to zero changes the answer.
  Problem prob = feasible_problem();
  for (int i = 0; i < n_ineq; i += 3) prob.b[i] = 0;
  host::Value p = params_struct(prob);
  host::Value s = settings_struct({{"better_start", 0}, {"s_init", 1e-308}, {"z_init", 1e-10},
                                   {"max_iters", 3}, {"debug", 1}});
  const host::CallResult reference = call(2, {p.get(), s.get()});
  ASSERT_FALSE(reference.error);

  enter();
  const host::CallResult r = call(2, {p.get(), s.get()});
  expect_caller_state_kept();
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.console, reference.console);
  EXPECT_EQ(result_bits(r), result_bits(reference));
}

TEST_P(HostileEnvironment, TheErrorExitRestoresTheCallersStateToo) {
  host::Value p = host::make_struct();
  enter();
  const host::CallResult r = call(2, {p.get()});
  expect_caller_state_kept();
  EXPECT_EQ(r.error, "invalid parameters found.");
}

const Environment environments[] = {
    {"upward", FE_UPWARD, 0},
    {"downward", FE_DOWNWARD, 0},
    {"toward_zero", FE_TOWARDZERO, 0},
#if defined(POLYFEAS_TEST_MXCSR)
    {"flush_to_zero", FE_TONEAREST, flush_to_zero},
    {"denormals_are_zero", FE_TONEAREST, denormals_are_zero},
    {"all_at_once", FE_UPWARD, flush_mask},
#elif defined(POLYFEAS_TEST_FPCR)
    {"flush_to_zero", FE_TONEAREST, flush_to_zero},
    {"all_at_once", FE_UPWARD, flush_mask},
#endif
};

INSTANTIATE_TEST_SUITE_P(Gateway, HostileEnvironment, ::testing::ValuesIn(environments),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
