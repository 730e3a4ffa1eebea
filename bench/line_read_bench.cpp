// Reading a --batch line: the usual form read straight into the library's
// layout, the general problem reader, and std::from_chars alone on the same
// number texts (the floor of any reader that converts each number). Each
// case reports the time per number ("per_number", in seconds).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fast_line.h"
#include "problem_json.h"
#include "results.h"

namespace {

constexpr std::size_t rows = 42, cols = 8, numbers = rows * cols + rows;

// A comfortable problem's line as the tool's benchmark writes it: normal
// deviates, each in its shortest round-trip digits.
struct Line {
  std::vector<std::string> texts;  // the numbers, A row by row, then b
  std::string text;                // the line, with room to read past its end
  std::size_t size = 0;

  Line() {
    std::mt19937_64 random(22);
    std::normal_distribution<double> normal;
    for (std::size_t k = 0; k < numbers; ++k) texts.push_back(cli::json_number(normal(random)));
    text = "{\"params\": {\"A\": [";
    for (std::size_t i = 0; i < rows; ++i) {
      text += i ? ", [" : "[";
      for (std::size_t j = 0; j < cols; ++j) text += (j ? ", " : "") + texts[i * cols + j];
      text += "]";
    }
    text += "], \"b\": [";
    for (std::size_t i = 0; i < rows; ++i) text += (i ? ", " : "") + texts[rows * cols + i];
    text += "]}}";
    size = text.size();
    text += std::string(64, ' ');
  }
  std::string_view view() const { return std::string_view(text.data(), size); }
};

const Line &line() {
  static const Line made;
  return made;
}

benchmark::Counter per_number() {
  return benchmark::Counter(static_cast<double>(numbers),
                            benchmark::Counter::kIsIterationInvariantRate |
                                benchmark::Counter::kInvert);
}

void BM_line_usual_form(benchmark::State &state) {
  cli::FastLineReader reader;
  std::vector<double> A(rows * cols), b(rows);
  std::optional<std::string_view> settings;
  for (auto _ : state) {
    if (!reader.read(line().view(), A.data(), b.data(), settings)) {
      state.SkipWithError("the usual form was left to the general reader");
      break;
    }
    benchmark::DoNotOptimize(A.data());
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["per_number"] = per_number();
}
BENCHMARK(BM_line_usual_form);

// Lines of a block, each read once in turn: the text comes from memory, not
// from the caches, as a block of the tool's does.
void BM_line_usual_form_block(benchmark::State &state) {
  constexpr std::size_t block = 4096;  // lines, about 32 MB
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < block; ++k) {
    std::string text = line().text;  // with one digit of its own
    const std::size_t digit = text.find_first_of("0123456789", 20 + k % 64);
    text[digit] = static_cast<char>('1' + k % 9);
    lines.push_back(std::move(text));
  }
  cli::FastLineReader reader;
  std::vector<double> A(rows * cols), b(rows);
  std::optional<std::string_view> settings;
  std::size_t k = 0;
  for (auto _ : state) {
    if (!reader.read(std::string_view(lines[k].data(), line().size), A.data(), b.data(),
                     settings)) {
      state.SkipWithError("the usual form was left to the general reader");
      break;
    }
    benchmark::DoNotOptimize(A.data());
    k = (k + 1) % block;
  }
  state.counters["per_number"] = per_number();
}
BENCHMARK(BM_line_usual_form_block);

void BM_line_general_reader(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(cli::problem_inputs(line().view()));
  state.counters["per_number"] = per_number();
}
BENCHMARK(BM_line_general_reader);

void BM_line_from_chars_alone(benchmark::State &state) {
  std::vector<double> values(numbers);
  for (auto _ : state) {
    for (std::size_t k = 0; k < numbers; ++k) {
      const std::string &text = line().texts[k];
      std::from_chars(text.data(), text.data() + text.size(), values[k]);
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["per_number"] = per_number();
}
BENCHMARK(BM_line_from_chars_alone);

}  // namespace
