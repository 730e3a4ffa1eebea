// The usual form of a --batch line read straight into the library's layout
// gives the bits that the general problem reader gives, and every other
// line is left to the general reader.
#include <gtest/gtest.h>

#include <bit>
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
  // Both readers store A by columns, so position k means the same entry in each: row k % 42,
  // column k / 42.
  const auto fast_A = bits(fast.A.data(), rows * cols), general_A = bits(mxGetPr(A), rows * cols);
  for (std::size_t k = 0; k < rows * cols; ++k)
    EXPECT_EQ(fast_A[k], general_A[k]) << "A entry " << k;
  const auto fast_b = bits(fast.b.data(), rows), general_b = bits(mxGetPr(b), rows);
  for (std::size_t k = 0; k < rows; ++k) EXPECT_EQ(fast_b[k], general_b[k]) << "b entry " << k;
}

#ifdef POLYFEAS_CLI_SIMDJSON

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

TEST(FastLine, GivesTheSettingsText) {
  cli::FastLineReader reader;
  const Read fast = read_fast(
      reader, line_of([](std::size_t) { return std::string("1"); },
                      ", \"settings\": {\"max_iters\": 40, \"eps\": 1e-9}"));
  ASSERT_TRUE(fast.fast);
  ASSERT_TRUE(fast.settings);
  // The text comes back exactly as written, spaces included, and not as parsed values.
  EXPECT_EQ(*fast.settings, "{\"max_iters\": 40, \"eps\": 1e-9}");
}

#endif

// Lines that only the general reader reads or explains.
TEST(FastLine, LeavesEveryOtherLineToTheGeneralReader) {
  const auto one = [](std::size_t) { return std::string("1"); };
  // Most cases below are this line with one thing changed. Putting "1, 2" at entry 7 gives the
  // first row nine entries, and entry rows * cols is the first of b.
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
  // Refusal is expected with or without simdjson, so this loop is outside the conditional part.
  for (const std::string &line : cases) EXPECT_FALSE(read_fast(reader, line).fast) << line;
#ifndef POLYFEAS_CLI_SIMDJSON
  EXPECT_FALSE(read_fast(reader, good).fast) << "without simdjson every line is the general reader's";
#endif
}

}  // namespace
