#include "batch.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "fp_environment.h"
#include "host.h"
#include "library.h"
#include "problem_json.h"
#include "results.h"
#include "settings_table.h"

namespace cli {
namespace {

using polyfeas::Settings;
// Why a line gave no result; its identifier is null for a line the tool could not read.
using LineError = polyfeas::batch_inputs::InputError;

constexpr std::size_t problem_A_size = 42 * 8, problem_b_size = 42;

// Lines per block: enough for every core to take several of the library's
// chunks, few enough that a block's problems take a few megabytes.
constexpr std::size_t block_lines = 4096;

// Lines of standard input or a file, each at most max_input_bytes long; the
// rest of a longer line is read past without being kept.
class LineReader {
 public:
  explicit LineReader(std::FILE *input) : input_(input) {}

  struct Line {
    std::string text;
    bool too_long = false;
  };

  bool next(Line &line) {
    line.text.clear();
    line.too_long = false;
    bool any = false;
    for (int c; (c = std::getc(input_)) != EOF;) {
      any = true;
      if (c == '\n') return true;
      if (line.text.size() < max_input_bytes) line.text.push_back(static_cast<char>(c));
      else line.too_long = true;
    }
    return any;
  }

  bool failed() const { return std::ferror(input_) != 0; }

 private:
  std::FILE *input_;
};

bool blank(const std::string &text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}
bool same_bits(std::int32_t x, std::int32_t y) { return x == y; }

bool same_settings(const Settings &x, const Settings &y) {
#define POLYFEAS_SAME_SETTING(key, kind, value, use, help) &&same_bits(x.key, y.key)
  return true POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SAME_SETTING);
#undef POLYFEAS_SAME_SETTING
}

// The problems of a block that share their settings, in the library's
// layout, solved in one call.
struct Group {
  Settings settings;
  std::vector<double> A, b;
  std::vector<polyfeas_result> results;

  std::size_t count() const { return b.size() / problem_b_size; }
};

// One problem line of a block: where its problem and result are, or its error.
struct Entry {
  std::size_t line = 0;
  std::optional<LineError> error;
  std::size_t group = 0;
  std::size_t index = 0;  // within its group
};

struct Block {
  std::vector<Entry> entries;
  std::vector<Group> groups;

  void clear() {
    entries.clear();
    groups.clear();
  }

  // The group of problems solved with `settings`, made when it is the first.
  std::size_t group_for(const Settings &settings) {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (same_settings(groups[g].settings, settings)) return g;
    groups.push_back(Group{settings, {}, {}, {}});
    return groups.size() - 1;
  }
};

// The line's problem, read as polyfeas_batch reads its inputs.
Entry read_entry(std::size_t number, const LineReader::Line &line, Block &block) {
  Entry entry;
  entry.line = number;
  if (line.too_long) {
    entry.error = LineError{nullptr, "the line is longer than " +
                                         std::to_string(max_input_bytes) + " bytes"};
    return entry;
  }
  std::vector<host::Value> inputs;
  try {
    inputs = problem_inputs(line.text);
  } catch (const std::exception &error) {  // not a problem, or no memory for it
    entry.error = LineError{nullptr, error.what()};
    return entry;
  }
  if (inputs.empty()) {
    entry.error = LineError{polyfeas::batch_inputs::not_enough_arguments,
                            "Not enough arguments: You need to specify at least the parameters.\n"};
    return entry;
  }
  const auto settings = polyfeas::batch_inputs::read_settings(inputs.size() > 1 ? inputs[1].get()
                                                                                : nullptr);
  if (settings.error) {
    entry.error = settings.error;
    return entry;
  }
  const auto problems = polyfeas::batch_inputs::read_parameters(inputs[0].get());
  if (problems.error) {
    entry.error = problems.error;
    return entry;
  }
  entry.group = block.group_for(settings.value.solver);
  Group &group = block.groups[entry.group];
  entry.index = group.count();
  group.A.insert(group.A.end(), problems.value.A, problems.value.A + problem_A_size);
  group.b.insert(group.b.end(), problems.value.b, problems.value.b + problem_b_size);
  return entry;
}

// Solves the block's problems, a group at a time; false when the interrupt
// stopped it.
bool solve_block(Block &block, const BatchRun &run) {
  for (Group &group : block.groups) {
    group.results.assign(group.count(), polyfeas_result{});
    if (!polyfeas::solve_batch(group.A.data(), group.b.data(), group.count(), group.settings,
                               group.results.data(), run.threads, run.interrupt))
      return false;
  }
  return true;
}

std::string result_line(std::size_t number, const polyfeas_result &r) {
  std::string out = "{\"line\": " + std::to_string(number) + ", \"vars\": {\"lambda\": [";
  for (int j = 0; j < POLYFEAS_COLS; ++j) out += (j ? ", " : "") + json_number(r.lambda[j]);
  out += "]}, \"status\": {\"optval\": " + json_number(r.optval);
  out += ", \"gap\": " + json_number(r.gap);
  out += ", \"steps\": " + json_number(r.steps);
  out += ", \"converged\": " + json_number(r.converged);
  out += ", \"max_violation\": " + json_number(r.max_violation);
  out += ", \"certified_feasible\": " + json_number(r.certified_feasible);
  out += ", \"certificate\": [";
  for (int i = 0; i < POLYFEAS_ROWS; ++i) out += (i ? ", " : "") + json_number(r.certificate[i]);
  out += "], \"infeasible_radius\": " + json_number(r.infeasible_radius);
  out += ", \"verdict\": " + json_string(polyfeas::verdict_name(r.verdict));
  out += ", \"stop_reason\": " + json_string(polyfeas::stop_reason_name(r.stop_reason));
  return out + "}}\n";
}

std::string error_line(std::size_t number, const LineError &error) {
  return "{\"line\": " + std::to_string(number) + ", \"error\": " + json_string(error.message) +
         ", \"identifier\": " +
         (error.identifier != nullptr ? json_string(error.identifier) : "null") + "}\n";
}

bool write_block(const Block &block, const BatchRun &run) {
  for (const Entry &entry : block.entries)
    if (!run.write(entry.error ? error_line(entry.line, *entry.error)
                               : result_line(entry.line,
                                             block.groups[entry.group].results[entry.index])))
      return false;
  return true;
}

bool interrupted(const BatchRun &run) {
  return run.interrupt != nullptr && run.interrupt->pending != nullptr &&
         run.interrupt->pending(run.interrupt->user);
}

}  // namespace

BatchOutcome run_batch(std::FILE *input, const BatchRun &run) {
  LineReader reader(input);
  LineReader::Line line;
  Block block;
  bool any_error = false;
  std::size_t number = 0;
  // Solves and writes the block; what stopped it, if anything.
  auto flush = [&]() -> std::optional<BatchOutcome> {
    if (interrupted(run) || !solve_block(block, run)) return BatchOutcome::interrupted;
    if (!write_block(block, run)) return BatchOutcome::output_failed;
    block.clear();
    return std::nullopt;
  };
  while (reader.next(line)) {
    ++number;
    if (blank(line.text) && !line.too_long) continue;
    block.entries.push_back(read_entry(number, line, block));
    any_error = any_error || block.entries.back().error.has_value();
    if (block.entries.size() == block_lines)
      if (const auto stop = flush()) return *stop;
  }
  if (reader.failed()) {
    block.entries.push_back(Entry{number + 1, LineError{nullptr, "the input could not be read"}});
    any_error = true;
  }
  if (const auto stop = flush()) return *stop;
  return any_error ? BatchOutcome::some_line_failed : BatchOutcome::every_line_solved;
}

}  // namespace cli
