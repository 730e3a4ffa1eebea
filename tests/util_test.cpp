// Stopwatch, matrix printer and the pseudo-random generators of util.cpp.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"

using namespace polyfeas;

namespace {

// Drawn during static initialisation, before any test can touch the generator:
// the only moment at which its statics are exactly as loading leaves them.
const std::array<double, 4> randn_after_load = [] {
  std::array<double, 4> drawn{};
  for (double &value : drawn) value = randn();
  return drawn;
}();

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The Park-Miller state after `steps` steps from `seed`, by plain 64-bit
// modular multiplication instead of Schrage's decomposition.
long park_miller(long seed, int steps) {
  std::int64_t state = seed;
  for (int k = 0; k < steps; ++k) state = state * 16807 % 2147483647;
  return static_cast<long>(state);
}

constexpr int warmup_steps = 40;

// Every piece of text the utilities print to `console`, one entry per write.
class Printed : public ::testing::Test {
 protected:
  static void record(void *self, const char *text) {
    static_cast<Printed *>(self)->printed.emplace_back(text);
  }
  const polyfeas::Console console{record, this};

  std::string text() const {
    std::string all;
    for (const std::string &piece : printed) all += piece;
    return all;
  }

  std::vector<std::string> printed;
};

// ---- Stopwatch ------------------------------------------------------------

using Stopwatch = Printed;

TEST_F(Stopwatch, TocRightAfterTicPrintsZero) {
  tic();
  const float seconds = toc(console);
  EXPECT_EQ(text(), "time:     0.00.\n");
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LT(seconds, 0.005f);
}

TEST_F(Stopwatch, ElapsedTicksAreDividedInSinglePrecision) {
  // The start is set this far back so that the elapsed ticks, converted to
  // float, come out as a power of two however many ticks the test itself
  // takes (up to a few milliseconds), while dividing the exact tick count in
  // double would round to the neighbouring float. On an unsigned clock the
  // start wraps and the difference wraps back.
  std::clock_t ticks_back;
  float expected;
  if constexpr (CLOCKS_PER_SEC == 1000000 && sizeof(std::clock_t) >= 8) {
    ticks_back = (std::clock_t{1} << 40) + 60000;  // double path: 1099511.75f
    expected = 1099511.625f;
  } else if constexpr (CLOCKS_PER_SEC == 1000) {
    ticks_back = (std::clock_t{1} << 30) - 28;  // double path: 1073741.75f
    expected = 1073741.875f;
  } else {
    GTEST_SKIP() << "no case for this clock";
  }

  tic_timestart = static_cast<std::clock_t>(std::clock() - ticks_back);
  EXPECT_EQ(bits(tocq()), bits(expected));
  EXPECT_EQ(text(), "");

  const float seconds = toc(console);
  EXPECT_EQ(bits(seconds), bits(expected));
  char line[64];
  std::snprintf(line, sizeof line, "time: %8.2f.\n", static_cast<double>(expected));
  EXPECT_EQ(text(), line);
}

// ---- Matrix printer -------------------------------------------------------

using PrintMatrix = Printed;

TEST_F(PrintMatrix, EveryPieceIsASeparatePrint) {
  const double values[] = {1.0, 2.0, 3.0, 0.0};  // rows (1, 3) and (2, 0)
  printmatrix(console, "M", values, 2, 2, 1);
  const std::vector<std::string> expected = {
      "M = [...\n",   "     1.0000", "     3.0000", ",\n", "     2.0000",
      "         0", ",\n",          "];\n"};
  EXPECT_EQ(printed, expected);
}

TEST_F(PrintMatrix, CompactZeroOnlyForFlagOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  char nan_field[32];
  std::snprintf(nan_field, sizeof nan_field, "  % 9.4f", nan);

  struct Case {
    std::int32_t flag;
    double value;
    std::string field;
  };
  const Case cases[] = {
      {0, +0.0, "     0.0000"}, {0, -0.0, "    -0.0000"}, {0, nan, nan_field},
      {1, +0.0, "         0"},  {1, -0.0, "         0"},  {1, nan, nan_field},
      {2, +0.0, "     0.0000"}, {2, -0.0, "    -0.0000"}, {2, nan, nan_field},
  };
  for (const Case &c : cases) {
    printed.clear();
    printmatrix(console, "z", &c.value, 1, 1, c.flag);
    EXPECT_EQ(text(), "z = [...\n" + c.field + ",\n];\n")
        << "flag " << c.flag << ", value " << c.value;
  }
}

TEST_F(PrintMatrix, Shapes) {
  const double values[] = {1.0, -2.5, 10.0, 4.0, 0.0, 6.0};
  struct Case {
    std::int32_t m, n;
    const double *data;  // null where nothing may be read
    std::string expected;
  };
  const Case cases[] = {
      {0, 3, nullptr, "E = [...\n];\n"},
      {-1, 2, nullptr, "E = [...\n];\n"},
      {2, 0, nullptr, "E = [...\n,\n,\n];\n"},
      {2, -1, nullptr, "E = [...\n,\n,\n];\n"},
      {1, 3, values, "E = [...\n     1.0000    -2.5000    10.0000,\n];\n"},
      {3, 1, values, "E = [...\n     1.0000,\n    -2.5000,\n    10.0000,\n];\n"},
      // Column-major with m != n: rows (1, 10, 0) and (-2.5, 4, 6).
      {2, 3, values,
       "E = [...\n     1.0000    10.0000         0,\n    -2.5000     4.0000     6.0000,\n];\n"},
  };
  for (const Case &c : cases) {
    printed.clear();
    printmatrix(console, "E", c.data, c.m, c.n, 1);
    EXPECT_EQ(text(), c.expected) << c.m << "x" << c.n;
  }
}

// ---- Random numbers -------------------------------------------------------

// Each expected float is the one nearest to its eight-digit decimal.
constexpr std::array<float, 5> ran1_seed_1 = {0.41599935f, 0.091964893f, 0.75641048f,
                                              0.52970022f, 0.93043649f};
constexpr std::array<float, 3> randn_after_reset = {-1.6954116f, 0.20426750f,
                                                    -0.32505813f};

TEST(Random, RandnAfterLoad) {
  constexpr std::array<float, 4> expected = {-0.83685398f, -0.17227997f, 0.18711761f,
                                             1.6154398f};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(bits(randn_after_load[k]), bits(static_cast<double>(expected[k]))) << k;
  }
}

TEST(Random, Ran1RestartsFromSeedOne) {
  // The table is rebuilt by the reset flag or by a state <= 0; any state that
  // is not negative restarts from seed 1.
  struct Case {
    long state;
    std::int32_t reset;
  };
  const Case cases[] = {{1, 1}, {2024, 1}, {0, 0}, {-1, 0}};
  for (const Case &c : cases) {
    long state = c.state;
    for (std::size_t k = 0; k < ran1_seed_1.size(); ++k) {
      const float drawn = ran1(&state, k == 0 ? c.reset : 0);
      EXPECT_EQ(bits(drawn), bits(ran1_seed_1[k])) << "state " << c.state << ", draw " << k;
    }
    EXPECT_EQ(state, park_miller(1, warmup_steps + 5)) << "state " << c.state;
  }
}

TEST(Random, NegativeStateRestartsFromItsSeed) {
  long state = -5;
  const float drawn = ran1(&state, 0);
  EXPECT_EQ(state, park_miller(5, warmup_steps + 1));
  EXPECT_GT(drawn, 0.0f);
  EXPECT_LT(drawn, 1.0f);
  EXPECT_NE(bits(drawn), bits(ran1_seed_1[0]));
}

TEST(Random, Ran1StaysBelowOne) {
  // From seed 1, draw 1286 comes from the table entry 2147483531, whose scaled
  // value rounds to 0.99999994f, above the clamp threshold.
  constexpr float clamped = 0.99999988079071044921875f;
  long state = 1;
  for (int k = 1; k <= 1286; ++k) {
    const float drawn = ran1(&state, k == 1 ? 1 : 0);
    ASSERT_GT(drawn, 0.0f) << k;
    ASSERT_LE(drawn, clamped) << k;
    if (k == 1286) {
      EXPECT_EQ(bits(drawn), bits(clamped));
    }
  }
}

TEST(Random, ResetPassesToBothDrawsOfAPair) {
  // Both draws restart from seed 1, so the pair has v1 == v2 and the cached
  // deviate equals the returned one.
  long state = 99;
  const float returned = randn_internal(&state, 1);
  const float cached = randn_internal(&state, 0);
  EXPECT_EQ(bits(returned), bits(randn_after_reset[0]));
  EXPECT_EQ(bits(cached), bits(returned));
  EXPECT_EQ(state, park_miller(1, warmup_steps + 1));
}

TEST(Random, ResetRandGivesTheSameSequenceWhateverCameBefore) {
  const auto leave_deviate_cached = [] { randn(); };
  const auto negative_seed = [] { global_seed = -7; };
  const auto other_state = [] {
    long state = 12345;
    randn_internal(&state, 1);
    randn_internal(&state, 0);
  };
  for (void (*before)() : {+leave_deviate_cached, +negative_seed, +other_state}) {
    before();
    reset_rand();
    for (std::size_t k = 0; k < randn_after_reset.size(); ++k) {
      EXPECT_EQ(bits(randn()), bits(static_cast<double>(randn_after_reset[k]))) << k;
    }
  }
}

TEST(Random, UnifOnADegenerateIntervalIsItsBound) {
  for (const double a : {0.0, 1.5, -3.25, 1e300, -1e-300}) {
    EXPECT_EQ(unif(a, a), a);
  }
}

TEST(Random, UnifDrawsFromThePlatformGeneratorSeededByReset) {
  // Bounds for which other orders of the same operations round differently.
  const std::array<std::array<double, 2>, 6> bounds = {
      {{0.0, 0.3}, {-3.0, 7.1}, {0.0, 0.1}, {0.0, 0.3}, {-3.0, 7.1}, {0.0, 0.3}}};
  reset_rand();
  std::array<double, bounds.size()> drawn;
  for (std::size_t k = 0; k < bounds.size(); ++k) drawn[k] = unif(bounds[k][0], bounds[k][1]);

  std::srand(15);
  const double range = static_cast<double>(RAND_MAX);
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    const double r = std::rand();
    const auto [lower, upper] = bounds[k];
    EXPECT_EQ(bits(drawn[k]), bits(lower + (r * (upper - lower)) / range)) << k;
  }
}

}  // namespace
