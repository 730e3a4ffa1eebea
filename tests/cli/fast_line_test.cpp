// The usual form of a --batch line read straight into the library's layout
// gives the bits that the general problem reader gives, and every other
// line is left to the general reader.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fast_line.h"
#include "problem_json.h"
#include "results.h"

namespace {

// The one shape these tests expect the fast reader to take; a line with a single row of A is among
// those it must refuse.
constexpr std::size_t rows = 42, cols = 8;

// A line of 42 rows of 8 entries and 42 entries of b, entry k of the 378
// (A row by row, then b) written as `entry(k)`.
template <class Entry>
std::string line_of(const Entry &entry, const std::string &tail = "") {
  std::string text = "{\"params\": {\"A\": [";
  for (std::size_t i = 0; i < rows; ++i) {
    text += i ? ", [" : "[";
    // `entry` has to return a std::string, as the separator in front of it is a plain character
    // pointer. Entry 7 is the last of the first row, and entry 8 starts the second.
    for (std::size_t j = 0; j < cols; ++j) text += (j ? ", " : "") + entry(i * cols + j);
    text += "]";
  }
  text += "], \"b\": [";
  for (std::size_t i = 0; i < rows; ++i) text += (i ? ", " : "") + entry(rows * cols + i);
  // The tail lands after the brace that closes params and before the one that closes the line, so
  // a tail of ", \"settings\": {}" adds a key beside params.
  return text + "]}" + tail + "}";
}

// Integers let NaN compare equal to itself and tell -0.0 from 0.0, neither of which comparing
// doubles would do.
std::vector<std::uint64_t> bits(const double *values, std::size_t count) {
  std::vector<std::uint64_t> out(count);
  std::memcpy(out.data(), values, count * sizeof(double));
  return out;
}

struct Read {
  bool fast;
  std::vector<double> A = std::vector<double>(rows * cols), b = std::vector<double>(rows);
  std::optional<std::string> settings;  // a copy: the reader's view dies with its line
};

Read read_fast(cli::FastLineReader &reader, const std::string &line) {
  Read read{};
  // simdjson may load bytes past the end of its input, so 64 spaces of readable storage follow the
  // line. The view passed on still ends where the line does.
  std::string padded = line + std::string(64, ' ');
  std::optional<std::string_view> settings;
  read.fast = reader.read(std::string_view(padded.data(), line.size()), read.A.data(),
                          read.b.data(), settings);
  // The copy has to be made before returning, since `padded` is destroyed then and the view points
  // into it.
  if (settings) read.settings = std::string(*settings);
  return read;
}

void expect_general_bits(const std::string &line, const Read &fast) {
  const auto inputs = cli::problem_inputs(line);
  ASSERT_FALSE(inputs.empty());
  const mxArray *A = host::field(*inputs[0], 0, "A");
  const mxArray *b = host::field(*inputs[0], 0, "b");
  const auto fast_A = bits(fast.A.data(), rows * cols), general_A = bits(mxGetPr(A), rows * cols);
  for (std::size_t k = 0; k < rows * cols; ++k)
    EXPECT_EQ(fast_A[k], general_A[k]) << "A entry " << k;
  const auto fast_b = bits(fast.b.data(), rows), general_b = bits(mxGetPr(b), rows);
  for (std::size_t k = 0; k < rows; ++k) EXPECT_EQ(fast_b[k], general_b[k]) << "b entry " << k;
}

// The 378 entries use each of the 20 texts at least 18 times. Among them are -(2^53 + 1), a tie
// between two doubles, and 2.4703282292062328e-324, just over half the smallest subnormal, which
// must round up and not to zero. Underflow as in 1e-400 is accepted, whereas the overflow of 1e400
// is refused in a later test.
TEST(FastLine, NumbersReadToTheBitsOfTheGeneralReader) {
  // Texts whose rounding is easy to get wrong, cycled through the entries.
  const std::vector<std::string> texts = {
      "0", "1", "12345678901234567890", "-9007199254740993",
      "123456789012345678901234567890", "0.1", "2.2250738585072011e-308",
      "2.2250738585072014e-308", "4.9e-324", "2.4703282292062328e-324", "1e-400",
      "1.7976931348623157e308", "1E+2", "1e-05", "0.30000000000000004",
      "9007199254740993.0", "\"NaN\"", "\"Inf\"", "\"-Inf\"", "3.141592653589793238462643383279"};
  cli::FastLineReader reader;
  const std::string line = line_of([&](std::size_t k) { return texts[k % texts.size()]; });
  const Read fast = read_fast(reader, line);
  // Stops here if the line was refused, as the arrays would then hold nothing worth comparing.
  ASSERT_TRUE(fast.fast);
  EXPECT_FALSE(fast.settings);
  expect_general_bits(line, fast);
}

TEST(FastLine, RandomDoublesReadBackToTheirBits) {
  std::mt19937_64 random(22);
  // One reader serves all 200 lines, so anything left over from an earlier line would show up as
  // wrong bits.
  cli::FastLineReader reader;
  for (int round = 0; round < 200; ++round) {
    std::vector<double> values(rows * cols + rows);
    for (double &x : values) {
      // Draws again until the value is finite; NaN and the infinities are covered by the test
      // above.
      do x = std::bit_cast<double>(random());
      while (!std::isfinite(x));
    }
    const std::string line = line_of([&](std::size_t k) { return cli::json_number(values[k]); });
    const Read fast = read_fast(reader, line);
    ASSERT_TRUE(fast.fast);
    std::vector<double> expected_A(rows * cols);
    // The line lists A by rows and the result is stored by columns: entry 1, row 0 and column 1,
    // belongs at position 42.
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) expected_A[i + rows * j] = values[i * cols + j];
    EXPECT_EQ(bits(fast.A.data(), rows * cols), bits(expected_A.data(), rows * cols));
    EXPECT_EQ(bits(fast.b.data(), rows), bits(values.data() + rows * cols, rows));
  }
}

// The settings object's text whole, however its strings and brackets nest.
TEST(FastLine, GivesTheSettingsText) {
  cli::FastLineReader reader;
  for (const std::string settings :
       {"{\"max_iters\": 40, \"eps\": 1e-9}", "{\"a\": \"}\\\"{\", \"b\": [1, {\"c\": \"]\"}]}"}) {
    const Read fast =
        read_fast(reader, line_of([](std::size_t) { return std::string("1"); },
                                  ", \"settings\": " + settings));
    ASSERT_TRUE(fast.fast) << settings;
    ASSERT_TRUE(fast.settings);
    EXPECT_EQ(*fast.settings, settings);
  }
}

// Lines that only the general reader reads or explains.
TEST(FastLine, LeavesEveryOtherLineToTheGeneralReader) {
  const auto one = [](std::size_t) { return std::string("1"); };
  const std::string good = line_of(one);
  const std::string cases[] = {
      "{}",
      "{\"params\": {\"A\": 5}}",
      line_of(one, ", \"extra\": 1"),
      line_of(one, ", \"settings\": 5"),
      line_of(one, ", \"settings\": {}, \"settings\": {}"),
      good + " x",
      good + "}",
      good.substr(0, good.size() - 1),
      line_of([](std::size_t k) { return std::string(k == 7 ? "\"one\"" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == 7 ? "[1]" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == 7 ? "1e400" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == 7 ? "01" : "1"); }),
      // The general reader reads -0 as 0 and -0.0 as -0.0.
      line_of([](std::size_t k) { return std::string(k == 7 ? "-0" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == 7 ? "-0.0" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == 7 ? "1, 2" : "1"); }),
      line_of([](std::size_t k) { return std::string(k == rows * cols ? "[1]" : "1"); }),
      "{\"params\": {\"A\": [[1, 2, 3, 4, 5, 6, 7, 8]], \"b\": [1]}}",
      "{\"params\": {\"b\": [1], \"b\": [2]}}",
      "[1, 2]",
      "{\"params\": {\"A\": [], \"b\": [], \"c\": 1}}",
  };
  cli::FastLineReader reader;
  for (const std::string &line : cases) EXPECT_FALSE(read_fast(reader, line).fast) << line;
}

// Each number text alone among ones: read by the usual form or left to the
// general reader as the table says, and where read, to the general reader's
// bits. Ties, numbers beside them, the ends of the quick rounding's range,
// subnormals, overflow, 19 digits and more, and texts that are not JSON
// numbers.
TEST(FastLine, EachNumberTextToTheBitsOfTheGeneralReader) {
  struct Case {
    const char *text;
    bool fast;
  };
  const Case cases[] = {
      {"4503599627370496.5", true},   {"4503599627370497.5", true},  // ties, to even
      {"4503599627370496.50000000000000001", true},  // just past a tie
      {"9007199254740993", true},     {"9007199254740995", true},     {"-9007199254740993", true},
      {"1.00000000000000011102230246251565404236316680908203125", true},
      {"1.00000000000000011102230246251565404236316680908203124", true},
      {"1.00000000000000011102230246251565404236316680908203126", true},
      {"18446744073709551615", true}, {"18446744073709551616", true}, {"1844674407370955161.5", true},
      {"36893488147419103232", true}, {"9999999999999999999e19", true}, {"1e19", true},
      {"1e20", true},                 {"1e-38", true},                {"9999999999999999999e-38", true},
      {"1e-39", true},                {"0.1", true},                  {"0.30000000000000004", true},
      {"1E+2", true},                 {"1e-05", true},                {"12e-1", true},
      {"0.0", true},                  {"0e5", true},                  {"0.00e-3", true},
      {"2.2250738585072011e-308", true}, {"2.2250738585072014e-308", true},
      {"4.9406564584124654e-324", true}, {"2.4703282292062328e-324", true},
      {"2.4703282292062327e-324", true}, {"1e-400", true},            {"-1.5e-310", true},
      {"1.7976931348623157e308", true},  {"1.7976931348623158e308", true},
      {"0.000000000000000000000000000000000000000000001", true},
      {"123456789012345678901234567890", true}, {"\"NaN\"", true},    {"\"-Inf\"", true},
      // left to the general reader: what it reads otherwise, or explains
      {"-0", false},   {"-0.0", false}, {"-1e-400", false}, {"1.7976931348623159e308", false},
      {"1e400", false}, {"01", false},  {"1.", false},      {".5", false},   {"-", false},
      {"1e", false},   {"1e+", false},  {"+1", false},      {"0x10", false}, {"1.5e3.2", false},
      {"Infinity", false}, {"nan", false}, {"\"nan\"", false}, {"1 2", false}, {"--1", false},
  };
  cli::FastLineReader reader;
  for (const Case &c : cases) {
    const std::string line =
        line_of([&](std::size_t k) { return std::string(k == 7 || k == 340 ? c.text : "1"); });
    const Read fast = read_fast(reader, line);
    EXPECT_EQ(fast.fast, c.fast) << c.text;
    if (fast.fast) expect_general_bits(line, fast);
  }
}

// Decimals the quick rounding meets at its edges, 378 a line: exact ties
// between two doubles and the decimals one unit of their last digit beside
// them, and random decimals of 15 to 19 digits scaled by 10^-40 to 10^21,
// in plain and in scientific form.
TEST(FastLine, DecimalsNearTiesToTheBitsOfTheGeneralReader) {
  using u128 = unsigned __int128;
  const auto digits_of = [](u128 v) {
    std::string text;
    do text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    while ((v /= 10) != 0);
    return text;
  };
  // v x 10^-point as a plain decimal
  const auto decimal = [&](u128 v, int point) {
    std::string text = digits_of(v);
    if (point <= 0) return text;
    if (static_cast<int>(text.size()) <= point)
      text.insert(0, static_cast<std::size_t>(point + 1) - text.size(), '0');
    text.insert(text.size() - static_cast<std::size_t>(point), ".");
    return text;
  };
  std::mt19937_64 random(33);
  const auto next_text = [&]() -> std::string {
    switch (random() % 3) {
      case 0: {  // the midpoint of two doubles, (2M + 1) x 2^e, e from -3 to 9, or beside it
        const u128 M = (std::uint64_t{1} << 52) | (random() >> 12);
        const int e = static_cast<int>(random() % 13) - 3;
        u128 v = (2 * M + 1) << (e > 0 ? e : 0);
        for (int k = 0; k < -e; ++k) v *= 5;  // 2^-k = 5^k x 10^-k
        v += static_cast<u128>(static_cast<int>(random() % 3) - 1);
        return decimal(v, e < 0 ? -e : 0);
      }
      case 1: {  // plain
        const int count = 15 + static_cast<int>(random() % 5);
        const u128 v = random() % static_cast<std::uint64_t>(std::pow(10.0, count));
        return decimal(v, static_cast<int>(random() % 41));
      }
      default: {  // scientific
        const u128 v = random() % 10000000000000000000u;
        return digits_of(v) + "e" + std::to_string(static_cast<int>(random() % 62) - 40);
      }
    }
  };
  cli::FastLineReader reader;
  for (int round = 0; round < 100; ++round) {
    std::vector<std::string> texts(rows * cols + rows);
    for (std::string &text : texts) text = next_text();
    const std::string line = line_of([&](std::size_t k) { return texts[k]; });
    const Read fast = read_fast(reader, line);
    ASSERT_TRUE(fast.fast) << line;
    expect_general_bits(line, fast);
  }
}

}  // namespace
