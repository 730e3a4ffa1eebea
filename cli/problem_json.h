// Reading a problem file into the inputs of one plug-in call.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace cli {

// A problem the tool cannot turn into a call; the message says what and where.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Real problems are a few kilobytes; the limits keep hostile input from
// exhausting memory or the stack.
inline constexpr std::size_t max_input_bytes = std::size_t{4} << 20;
inline constexpr int max_nesting = 64;

// The whole text of `path`, or of standard input for "-".
std::string read_problem(const std::string &path);

// The inputs of the call: none for "{}", params, or params and settings.
// Positions in messages count the lines of `text` from `first_line`.
std::vector<host::Value> problem_inputs(std::string_view text, std::size_t first_line = 1);

// Whether `text` stops inside a string, an array or an object: a line of a
// value written over several lines.
bool ends_inside_value(std::string_view text);

// A settings object alone, as the "settings" of a problem reads: a --batch
// line's "settings" value, or the one object of --batch-npy's --settings.
host::Value settings_input(std::string_view text);

}  // namespace cli
