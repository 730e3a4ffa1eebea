// The lane helpers of lanes.h, in whichever form this build compiles (the
// vector extensions, or standard C++ with POLYFEAS_PORTABLE_LANES), and
// compiled once more as each AVX build is (tests/CMakeLists.txt), so that
// its vector form is held to the same bits at its own widths: every
// lane of every operator must give the bits of the scalar operation, also on
// the values where a plausible shortcut would not (a zero's sign, a NaN in a
// comparison, a quotient against a product with the reciprocal). The kernels
// use only some operators on only some values; this holds all of them to it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "builds_fixture.h"
#include "lanes.h"

namespace {

// Four and eight lanes where the kernels may use them: in the portable form
// always, in the vector form only with AVX and with AVX-512, since without
// them GCC passes such vectors by another ABI (and warns of it), and no
// kernel of that build uses them.
#if defined(POLYFEAS_PORTABLE_LANES) || defined(__AVX__)
constexpr bool four_lanes = true;
#else
constexpr bool four_lanes = false;
#endif
#if defined(POLYFEAS_PORTABLE_LANES) || defined(__AVX512F__)
constexpr bool eight_lanes = true;
#else
constexpr bool eight_lanes = false;
#endif


std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Read back from memory, so that the compiler cannot fold the scalar
// reference at compile time.
double opaque(double x) {
  volatile double v = x;
  return v;
}

// A NaN with a sign and a payload of its own, to show where bits come from.
const double marked_nan = std::bit_cast<double>(std::uint64_t{0xfff8'0000'0000'1234});

// Every ordered pair of the values but NaN with NaN: where two NaNs meet,
// which one comes out is the compiler's choice of operand order.
std::vector<std::pair<double, double>> operand_pairs() {
  const double values[] = {0.0,  -0.0, 1.0, -3.0, 0.1, 1e308, -4.9e-324, 2.2250738585072014e-308,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), marked_nan};
  std::vector<std::pair<double, double>> pairs;
  for (const double a : values)
    for (const double b : values)
      if (a == a || b == b) pairs.emplace_back(opaque(a), opaque(b));
  while (pairs.size() % 8 != 0) pairs.emplace_back(opaque(1.0), opaque(3.0));
  return pairs;
}

// Lanes c of a and b hold pair first + c.
template <int Width>
std::pair<lanes<Width>, lanes<Width>> lanes_at(const std::vector<std::pair<double, double>> &pairs,
                                               std::size_t first) {
  lanes<Width> a, b;
  for (int c = 0; c < Width; ++c) {
    a[c] = pairs[first + c].first;
    b[c] = pairs[first + c].second;
  }
  return {a, b};
}

// Each operation is written once and applied both to lanes and to doubles.
const auto arithmetic = std::make_tuple(
    std::make_pair("a + b", [](auto a, auto b) { return a + b; }),
    std::make_pair("a - b", [](auto a, auto b) { return a - b; }),
    std::make_pair("a * b", [](auto a, auto b) { return a * b; }),
    std::make_pair("a / b", [](auto a, auto b) { return a / b; }),
    std::make_pair("-a", [](auto a, auto) { return -a; }),
    std::make_pair("a += b", [](auto a, auto b) { return a += b; }),
    std::make_pair("a -= b", [](auto a, auto b) { return a -= b; }),
    std::make_pair("a *= b", [](auto a, auto b) { return a *= b; }),
    std::make_pair("a /= b", [](auto a, auto b) { return a /= b; }));

const auto relations = std::make_tuple(
    std::make_pair("a < b", [](auto a, auto b) { return a < b; }),
    std::make_pair("a > b", [](auto a, auto b) { return a > b; }),
    std::make_pair("a <= b", [](auto a, auto b) { return a <= b; }),
    std::make_pair("a >= b", [](auto a, auto b) { return a >= b; }),
    std::make_pair("a == b", [](auto a, auto b) { return a == b; }),
    std::make_pair("a != b", [](auto a, auto b) { return a != b; }));

template <int Width>
void expect_scalar_arithmetic() {
  const auto pairs = operand_pairs();
  std::apply([&](const auto &...operation) {
    ([&] {
      const auto &[name, apply_to] = operation;
      for (std::size_t first = 0; first < pairs.size(); first += Width) {
        const auto [a, b] = lanes_at<Width>(pairs, first);
        const lanes<Width> result = apply_to(a, b);
        for (int c = 0; c < Width; ++c) {
          const auto [x, y] = pairs[first + c];
          EXPECT_EQ(bits(result[c]), bits(apply_to(x, y)))
              << name << " in lane " << c << " of " << Width << ", a = " << x << ", b = " << y;
        }
      }
    }(), ...);
  }, arithmetic);
}

// The mask of each relation, and the lanes it selects and reports.
template <int Width>
void expect_scalar_relations() {
  const auto pairs = operand_pairs();
  std::apply([&](const auto &...relation) {
    ([&] {
      const auto &[name, holds] = relation;
      for (std::size_t first = 0; first < pairs.size(); first += Width) {
        const auto [a, b] = lanes_at<Width>(pairs, first);
        const lane_mask<Width> mask = holds(a, b);
        const lanes<Width> chosen = select_lanes(mask, a, b);
        bool any = false;
        for (int c = 0; c < Width; ++c) {
          const auto [x, y] = pairs[first + c];
          const bool expected = holds(x, y);
          any = any || expected;
          EXPECT_EQ(mask[c], expected ? -1 : 0)
              << name << " in lane " << c << " of " << Width << ", a = " << x << ", b = " << y;
          EXPECT_EQ(bits(chosen[c]), bits(expected ? x : y))
              << "select by " << name << " in lane " << c << " of " << Width;
        }
        EXPECT_EQ(any_lane(mask), any) << name << " from pair " << first << ", width " << Width;
      }
    }(), ...);
  }, relations);
}

template <int Width>
void expect_transposed() {
  lanes<Width> row[Width], column[Width];
  for (int c = 0; c < Width; ++c)
    for (int d = 0; d < Width; ++d) row[c][d] = 10.0 * c + d;
  transpose<Width>(row, column);
  for (int c = 0; c < Width; ++c)
    for (int d = 0; d < Width; ++d)
      EXPECT_EQ(column[d][c], 10.0 * c + d) << "row " << c << ", column " << d << " of " << Width;
}

// A namespace of its own: the portable form's struct is called Lanes too.
namespace suite {

// Compiled as an AVX build, the tests run where that build runs.
class Lanes : public testing::Test {
 protected:
  void SetUp() override {
#if defined(POLYFEAS_BUILD)
    constexpr polyfeas::InstructionSet set = polyfeas::InstructionSet::POLYFEAS_BUILD;
    if (!polyfeas::runnable_build(set)) GTEST_SKIP() << skipped_without(set);
#endif
  }
};

TEST_F(Lanes, ArithmeticIsTheScalarOperationInEveryLane) {
  expect_scalar_arithmetic<2>();
  if constexpr (four_lanes) expect_scalar_arithmetic<4>();
  if constexpr (eight_lanes) expect_scalar_arithmetic<8>();
}

TEST_F(Lanes, ComparisonsSelectAndAnyLaneFollowTheScalarRelation) {
  expect_scalar_relations<2>();
  if constexpr (four_lanes) expect_scalar_relations<4>();
  if constexpr (eight_lanes) expect_scalar_relations<8>();
}

TEST_F(Lanes, TransposeSwapsRowsAndColumns) {
  expect_transposed<2>();
  if constexpr (four_lanes) expect_transposed<4>();
  if constexpr (eight_lanes) expect_transposed<8>();
}

}  // namespace suite

}  // namespace
