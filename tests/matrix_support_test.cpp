// The problem operators of matrix_support.cpp: products with -G = -params.A and
// -G', the empty equality operators and the fixed vectors h and q.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "context_fixture.h"
#include "core.h"

using namespace polyfeas;

namespace {

// Checks the solver's small matrix operators on a shared context, mostly by exact bit patterns,
// because the order of operations and the sign of a zero are part of what they must keep. The
// Operators fixture zeroes the context before each test; a test then fills params or work, calls
// an operator and compares its output with known numbers or a reference loop. Output buffers are
// often filled with NaN beforehand, so an entry left unwritten, or one added to instead of
// overwritten, shows up.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every byte of a record, padding included.
template <typename Record>
std::array<unsigned char, sizeof(Record)> bytes_of(const Record &record) {
  std::array<unsigned char, sizeof(Record)> bytes;
  std::memcpy(bytes.data(), &record, sizeof record);
  // std::array compares element by element, so two snapshots can go straight into EXPECT_EQ, and
  // NaNs count as equal when their bytes are.
  return bytes;
}

// Column-major with 42 rows: a_at(1, 2) is params.A[1 + 42 * 2], entry 85.
double &a_at(int i, int j) { return params.A[i + n_ineq * j]; }

// Each test starts from a zeroed context.
class Operators : public ::testing::Test {
 protected:
  // Tests write inputs through params and work and then pass context, so resetting context clears
  // what the previous test left in them.
  void SetUp() override { context = Context{}; }

  // Values spread over many binades and both signs, so that a different order
  // of terms shows in the rounding.
  double random_value() {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    // Scales a mantissa in [-1, 1) by a power of two from 2^-30 to 2^30.
    return std::ldexp(mantissa(rng), exponent(rng));
  }

  // The framework builds a new fixture for each test, so every test draws from the start of this
  // sequence, whatever ran before it.
  std::mt19937_64 rng{20240611};
};

TEST_F(Operators, AllOnesMatrix) {
  for (double &entry : params.A) entry = 1.0;
  std::array<double, n_kkt> x{};
  // x is 1 to 8, so each row of -A*x is -(1 + ... + 8) = -36. Below, z is 1 to 42 and each column
  // gives -(1 + ... + 42) = -903. These are small integers, so the results are exact in any order;
  // order is tested separately.
  for (int j = 0; j < n_primal; ++j) x[j] = j + 1;

  std::array<double, n_ineq> g{};
  multbymG(context, g.data(), x.data());
  for (int i = 0; i < n_ineq; ++i) EXPECT_EQ(g[i], -36.0) << i;

  std::array<double, n_ineq> z{};
  for (int i = 0; i < n_ineq; ++i) z[i] = i + 1;
  std::array<double, n_primal> gt{};
  multbymGT(context, gt.data(), z.data());
  for (int j = 0; j < n_primal; ++j) EXPECT_EQ(gt[j], -903.0) << j;
}

TEST_F(Operators, TermsAreSubtractedLeftToRight) {
  // -1e16 - 1 rounds back to -1e16, so the third term cancels it exactly and
  // leaves +0.0; any other grouping gives -1 or -0.0.
  for (int i = 0; i < n_ineq; ++i) {
    a_at(i, 0) = 1e16;
    a_at(i, 1) = 1.0;
    a_at(i, 2) = -1e16;
  }
  // The entries after the third are zero, so the later terms subtract +0.0 and leave the +0.0 as
  // it is.
  const std::array<double, n_primal> ones_x = {1, 1, 1};
  std::array<double, n_ineq> g;
  g.fill(nan);
  multbymG(context, g.data(), ones_x.data());
  for (int i = 0; i < n_ineq; ++i) EXPECT_EQ(bits(g[i]), bits(+0.0)) << i;

  params = Params{};
  for (int j = 0; j < n_primal; ++j) {
    // The same three values now run down each column, since multbymGT sums over rows.
    a_at(0, j) = 1e16;
    a_at(1, j) = 1.0;
    a_at(2, j) = -1e16;
  }
  const std::array<double, n_ineq> ones_z = {1, 1, 1};
  std::array<double, n_primal> gt;
  gt.fill(nan);
  multbymGT(context, gt.data(), ones_z.data());
  for (int j = 0; j < n_primal; ++j) EXPECT_EQ(bits(gt[j]), bits(+0.0)) << j;
}

TEST_F(Operators, FirstProductIsNegatedNotSubtractedFromZero) {
  // -(0 * a) is -0.0 and stays so; 0.0 - 0 * a would be +0.0.
  for (double &entry : params.A) entry = 2.0;
  // Has n_kkt entries so that it can serve both as x and as the longer z of n_ineq entries.
  const std::array<double, n_kkt> zeros{};
  std::array<double, n_ineq> g;
  multbymG(context, g.data(), zeros.data());
  for (int i = 0; i < n_ineq; ++i) EXPECT_EQ(bits(g[i]), bits(-0.0)) << i;
  std::array<double, n_primal> gt;
  multbymGT(context, gt.data(), zeros.data());
  for (int j = 0; j < n_primal; ++j) EXPECT_EQ(bits(gt[j]), bits(-0.0)) << j;
}

TEST_F(Operators, MatchReferenceOrderBitForBit) {
  for (double &entry : params.A) entry = random_value();
  std::array<double, n_primal> x;
  for (double &entry : x) entry = random_value();
  std::array<double, n_ineq> z;
  for (double &entry : z) entry = random_value();

  std::array<double, n_ineq> g;
  multbymG(context, g.data(), x.data());
  for (int i = 0; i < n_ineq; ++i) {
    // The reference negates the first product and then subtracts the others in column order. With
    // values this far apart in size, another order would usually change the last bits.
    double acc = -(x[0] * a_at(i, 0));
    for (int j = 1; j < n_primal; ++j) acc -= x[j] * a_at(i, j);
    EXPECT_EQ(bits(g[i]), bits(acc)) << "row " << i;
  }

  std::array<double, n_primal> gt;
  multbymGT(context, gt.data(), z.data());
  for (int j = 0; j < n_primal; ++j) {
    // The same scheme along a column, from row 0 to row 41.
    double acc = -(z[0] * a_at(0, j));
    for (int i = 1; i < n_ineq; ++i) acc -= z[i] * a_at(i, j);
    EXPECT_EQ(bits(gt[j]), bits(acc)) << "column " << j;
  }
}

TEST_F(Operators, GReadsOnlyThePrimalPartOfTheStackedVector) {
  for (double &entry : params.A) entry = random_value();
  // Both vectors agree in the first n_primal entries, and with_nan holds NaN after them. Even a
  // read multiplied by zero would give NaN, so equal outputs show that the tail plays no part.
  std::array<double, n_kkt> with_nan;
  std::array<double, n_kkt> with_values;
  for (int k = 0; k < n_kkt; ++k) {
    with_values[k] = random_value();
    with_nan[k] = k < n_primal ? with_values[k] : nan;
  }
  std::array<double, n_ineq> expected;
  std::array<double, n_ineq> actual;
  multbymG(context, expected.data(), with_values.data());
  multbymG(context, actual.data(), with_nan.data());
  EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof actual), 0);
  for (double entry : actual) EXPECT_FALSE(std::isnan(entry));
}

TEST_F(Operators, ZeroResultsOverwriteExactlyEightEntries) {
  // Captureless lambdas convert to this function pointer type, which lets one loop check both
  // operators.
  struct Case {
    const char *name;
    void (*run)(double *result);
  };
  // The sources of multbymAT and multbyP are never read: null shows it.
  const Case cases[] = {
      {"multbymAT", [](double *result) { multbymAT(context, result, nullptr); }},
      {"multbyP", [](double *result) { multbyP(context, result, nullptr); }},
  };
  for (const Case &c : cases) {
    // Two spare entries after the eight results keep their NaN unless an operator writes too far.
    std::array<double, n_primal + 2> buffer;
    buffer.fill(nan);
    c.run(buffer.data());
    // Compared by bits, so -0.0 does not pass for +0.0.
    for (int k = 0; k < n_primal; ++k) EXPECT_EQ(bits(buffer[k]), bits(+0.0)) << c.name << k;
    for (int k = n_primal; k < n_primal + 2; ++k) EXPECT_TRUE(std::isnan(buffer[k])) << c.name;
  }

  for (double &entry : work.q) entry = nan;
  // A marker outside q that fillq has to leave alone.
  work.rhs[0] = nan;
  fillq(context);
  for (int k = 0; k < n_primal; ++k) EXPECT_EQ(bits(work.q[k]), bits(+0.0)) << k;
  EXPECT_TRUE(std::isnan(work.rhs[0]));
}

TEST_F(Operators, FillhCopiesEveryBit) {
  const std::uint64_t nan_payload = 0x7ff8'0000'0012'3456;
  // A NaN with its quiet bit clear. Arithmetic on it would normally set that bit, giving
  // 0xfff8000000000001, so only a plain copy keeps the pattern.
  const std::uint64_t signaling_nan = 0xfff0'0000'0000'0001;
  for (double &entry : params.b) entry = random_value();
  params.b[0] = -0.0;
  params.b[1] = std::bit_cast<double>(nan_payload);
  params.b[2] = std::bit_cast<double>(signaling_nan);
  params.b[3] = -std::numeric_limits<double>::infinity();
  params.b[41] = std::numeric_limits<double>::denorm_min();
  // 7.0 marks entries that fillh fails to overwrite; b[41] above covers the last one.
  for (double &entry : work.h) entry = 7.0;

  fillh(context);
  EXPECT_EQ(std::memcmp(work.h, params.b, sizeof work.h), 0);
  EXPECT_EQ(bits(work.h[0]), bits(-0.0));
  // Checked against the literal as well, because the memcmp alone would pass if b and h had
  // changed alike.
  EXPECT_EQ(bits(work.h[1]), nan_payload);
}

TEST_F(Operators, EmptyOperatorsTouchNothing) {
  for (double &entry : params.A) entry = random_value();
  for (double &entry : params.b) entry = random_value();
  for (double &entry : work.x) entry = random_value();
  for (double &entry : work.rhs) entry = random_value();
  for (double &entry : work.resid_buf) entry = random_value();
  // Snapshots are taken after the fills and cover both whole records, so a stray write to any
  // field shows, not just one to the arguments passed below.
  const auto params_before = bytes_of(params);
  const auto work_before = bytes_of(work);

  // As the iteration calls it: a result one past the end of rhs.
  multbymA(context, work.rhs + n_kkt, work.x);
  multbymA(context, work.resid_buf, work.x);
  fillb(context);
  pre_ops(context);

  EXPECT_EQ(bytes_of(params), params_before);
  EXPECT_EQ(bytes_of(work), work_before);
}

}  // namespace
