/*
 * Turns JSON text into the host values used for a problem and its settings. The text is parsed
 * under a nesting limit, then converted recursively: objects become structs, lists become double
 * matrices, and the remaining kinds become 1x1 values, strings or an empty matrix. A dotted path
 * travels down the recursion, so a refusal can name the entry at fault, while syntax errors name a
 * line and column instead. Refusals leave as InputError, with quoted input cut short. Reading the
 * bytes and testing whether a text stops in mid-value are separate steps that build no JSON value.
 */
#include "problem_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace cli {
namespace {

// Insertion order, so that a structure's fields come in the order written.
using json = nlohmann::ordered_json;

// Thrown out of the parser's callback, which is told the depth but not the place in the text. It
// carries only a bracket count, and parse scans the text again to turn that into a position.
struct TooDeep {
  std::size_t open_index;  // which '[' or '{' of the text, counting from 0
};

// "line L, column C", the line counted from `first_line`.
std::string position(std::size_t line, std::size_t column, std::size_t first_line) {
  return "line " + std::to_string(line + first_line - 1) + ", column " + std::to_string(column);
}

// Line and column (from 1) of the n-th bracket that opens an array or object,
// skipping brackets inside strings.
std::string position_of_open(std::string_view text, std::size_t n, std::size_t first_line) {
  // The column starts at 0 because it is incremented before each byte is looked at, so the first
  // byte of a line is column 1. Columns count bytes, not characters.
  std::size_t line = 1, column = 0, seen = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    } else if (in_string) {
      // The byte after a backslash is consumed unexamined, so an escaped quote does not end the
      // string and its brackets stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if ((c == '[' || c == '{') && seen++ == n) {
      break;
    }
  }
  return position(line, column, first_line);
}

// Offending text quoted in a message: its first few dozen bytes (never half
// a UTF-8 character), then "…", so that a message stays small whatever the
// input holds.
constexpr std::size_t quoted_bytes = 40;

std::string shortened(std::string_view text) {
  if (text.size() <= quoted_bytes) return std::string(text);
  // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut would split
  // a character, so it moves back: a three-byte character starting at byte 39 puts the cut at 39,
  // not 40.
  std::size_t cut = quoted_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

std::string quoted(const std::string &text) {
  // Dumping as JSON adds the quotes and escapes control characters. The replace handler matters
  // because the default one throws on invalid UTF-8, which a cut or malformed text could hold.
  return json(shortened(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The parser's message without its prefix, the position counted from
// `first_line`, and the token it quotes ("last read: '...'") shortened.
std::string parse_error_text(const json::parse_error &error, std::size_t first_line) {
  // "[json.exception.parse_error.101] parse error at line 3, column 17: ..."
  std::string message = error.what();
  std::size_t line = 0, column = 0;
  const auto at = message.find(" at line ");
  if (at != std::string::npos &&
      std::sscanf(message.c_str() + at, " at line %zu, column %zu", &line, &column) == 2) {
    message = position(line, column, first_line) + message.substr(message.find(':', at));
  } else if (const auto colon = message.find("] "); colon != std::string::npos) {
    message = message.substr(colon + 2);
  }
  constexpr std::string_view last_read = "last read: '";
  const auto token = message.find(last_read);
  if (token == std::string::npos) return message;
  const auto begin = token + last_read.size();
  // Searched from the back, since the token itself may contain the same characters. Without an
  // "expected" part the token's closing quote is the last character of the message, so end is set
  // to it.
  auto end = message.rfind("'; expected");
  if (end == std::string::npos || end < begin) end = message.size() - 1;
  return message.substr(0, begin) + shortened(std::string_view(message).substr(begin, end - begin)) +
         message.substr(end);
}

json parse(std::string_view text, std::size_t first_line) {
  std::size_t opens = 0;
  // The conversion below walks the parsed value recursively, so the depth is
  // bounded while parsing, before a deep value exists at all.
  const json::parser_callback_t guard = [&opens](int depth, json::parse_event_t event, json &) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      // The outermost bracket is reported at depth 0, so depth + 1 is the level being opened. With
      // a limit of 2, [[[1]]] would stop at its third bracket with opens at 2, the index that
      // position_of_open counts to.
      if (depth + 1 > max_nesting) throw TooDeep{opens};
      ++opens;
    }
    // Returning true keeps the element; false would make the parser drop it from the result.
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), guard);
  } catch (const TooDeep &deep) {
    throw InputError(position_of_open(text, deep.open_index, first_line) + ": nesting deeper than " +
                     std::to_string(max_nesting) + " levels");
  } catch (const json::parse_error &error) {
    throw InputError(parse_error_text(error, first_line));
  } catch (const json::out_of_range &error) {  // a number beyond the range of doubles
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
    std::string message = error.what();
    if (const auto bracket = message.find("] "); bracket != std::string::npos)
      message = message.substr(bracket + 2);
    // The length leaves out both quotes: in "number overflow parsing '1e400'" the first quote is
    // at 24 of 31 characters, and 31 - 24 - 2 = 5.
    if (const auto number = message.find('\''); number != std::string::npos && message.back() == '\'')
      message = message.substr(0, number + 1) +
                shortened(std::string_view(message).substr(number + 1, message.size() - number - 2)) +
                "'";
    throw InputError(message + " (an infinite value is written \"Inf\" or \"-Inf\")");
  }
}

std::string kind(const json &value) {
  if (value.is_string()) return "the string " + quoted(value.get_ref<const std::string &>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_null()) return "null";
  if (value.is_object()) return "an object";
  if (value.is_array()) return "a list";
  return "a number";
}

// JSON has no literal for these values, so they arrive as strings. The match is exact and
// case-sensitive: "inf" or "+Inf" gives no value.
std::optional<double> numeric_word(const json &value) {
  if (!value.is_string()) return std::nullopt;
  const auto &word = value.get_ref<const std::string &>();
  if (word == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (word == "Inf") return std::numeric_limits<double>::infinity();
  if (word == "-Inf") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// An entry of a matrix: a JSON number or one of the numeric words.
double number(const json &value, const std::string &path, const std::string &where) {
  if (value.is_number()) return value.get<double>();
  if (auto word = numeric_word(value)) return *word;
  if (value.is_array())
    throw InputError(path + ": " + where + " is a list: a matrix nests at most 2 levels");
  throw InputError(path + ": " + where + " is not a number (it is " + kind(value) +
                   "; numbers are JSON numbers or \"NaN\", \"Inf\", \"-Inf\")");
}

// [] is 0x0, a flat list of n numbers n x 1, a list of m rows of n numbers m x n.
host::Value matrix(const json &list, const std::string &path) {
  if (list.empty()) return host::make_double(0, 0);
  // The first entry decides the form. A list further on in a flat list, as in [1, [2]], is then
  // refused by number, and a bare number after a first row is refused as a row.
  if (!list.front().is_array()) {
    std::vector<double> values;
    values.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      values.push_back(number(list[i], path, "entry " + std::to_string(i + 1)));
    return host::make_double(values.size(), 1, values);
  }
  const std::size_t rows = list.size();
  const std::size_t cols = list.front().size();
  // Entry (i, j) goes to i + rows * j: [[1, 2, 3], [4, 5, 6]] is stored as 1, 4, 2, 5, 3, 6, with
  // the 6 at 1 + 2 * 2 = 5.
  std::vector<double> column_major(rows * cols);
  for (std::size_t i = 0; i < rows; ++i) {
    const json &row = list[i];
    const std::string row_name = "row " + std::to_string(i + 1);
    if (!row.is_array())
      throw InputError(path + ": " + row_name + " is not a list of numbers (it is " + kind(row) +
                       ")");
    // Row 1 sets the width, so [[1, 2], [3]] is refused at row 2. This check also keeps row[j]
    // below within the row.
    if (row.size() != cols)
      throw InputError(path + ": " + row_name + " has " + std::to_string(row.size()) +
                       " entries where row 1 has " + std::to_string(cols));
    for (std::size_t j = 0; j < cols; ++j)
      column_major[i + rows * j] =
          number(row[j], path, row_name + ", entry " + std::to_string(j + 1));
  }
  return host::make_double(rows, cols, column_major);
}

// MATLAB's rule for field names.
bool valid_field_name(const std::string &name) {
  if (name.empty() || name.size() > 63) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(name.front())) return false;
  for (char c : name)
    if (!letter(c) && !digit(c) && c != '_') return false;
  return true;
}

// Recurses only through objects, and parse has already bounded their depth. The path grows with
// each field, as in "params.a.b", and is used only in messages.
host::Value value(const json &v, const std::string &path) {
  switch (v.type()) {
    case json::value_t::object: {
      host::Value structure = host::make_struct();
      for (const auto &[name, field] : v.items()) {
        if (!valid_field_name(name))
          throw InputError(path + ": " + quoted(name) + " is not a valid field name (a letter, then letters, digits or _)");
        host::set_field(*structure, 0, name, value(field, path + "." + name));
      }
      return structure;
    }
    case json::value_t::array: return matrix(v, path);
    case json::value_t::string:
      // The numeric words are tested first, so a field given as "Inf" becomes a 1x1 double and can
      // never arrive as text.
      if (auto word = numeric_word(v)) return host::make_double(1, 1, std::span(&*word, 1));
      return host::make_string(v.get_ref<const std::string &>());
    case json::value_t::boolean: {
      const double truth = v.get<bool>() ? 1.0 : 0.0;
      return host::make_numeric(host::ClassId::Logical, 1, 1, std::span(&truth, 1));
    }
    // The same 0x0 matrix that an empty list gives.
    case json::value_t::null: return host::make_double(0, 0);
    // What remains from parsed text is a number, whether the parser stored it as an integer or a
    // float; both are converted to double.
    default: {
      const double x = v.get<double>();
      return host::make_double(1, 1, std::span(&x, 1));
    }
  }
}

}  // namespace

namespace {

std::string read_all(std::FILE *file) {
  std::string text;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // Checked before appending, so the text never grows past the limit, while an input of exactly
    // max_input_bytes is accepted.
    if (text.size() + got > max_input_bytes)
      throw InputError("larger than " + std::to_string(max_input_bytes >> 20) +
                       " MiB, far beyond any problem of this size");
    text.append(buffer, got);
  }
  // fread returns 0 both at the end of the input and on an error; only ferror tells them apart,
  // and without it a failed read would pass for a shorter text.
  if (std::ferror(file)) throw InputError(std::string("cannot read: ") + std::strerror(errno));
  return text;
}

}  // namespace

std::string read_problem(const std::string &path) {
  if (path == "-") return read_all(stdin);
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw InputError(std::string("cannot open: ") + std::strerror(errno));
  // Closes the file also when read_all throws. Standard input returns earlier and is left open.
  struct Closer {
    std::FILE *file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  return read_all(file);
}

std::vector<host::Value> problem_inputs(std::string_view text, std::size_t first_line) {
  const json problem = parse(text, first_line);
  if (!problem.is_object())
    throw InputError("the top level is " + kind(problem) +
                     ", not an object with \"params\" and \"settings\"");
  for (const auto &[key, unused] : problem.items())
    if (key != "params" && key != "settings")
      throw InputError("unknown key " + quoted(key) + " at the top level (only \"params\" and \"settings\")");
  // The order carries the meaning: params first, then settings if given. Settings alone would land
  // in the place of params, so that is refused, while an empty object gives an empty list.
  std::vector<host::Value> inputs;
  const auto params = problem.find("params");
  const auto settings = problem.find("settings");
  if (params == problem.end()) {
    if (settings != problem.end()) throw InputError("\"settings\" given without \"params\"");
    return inputs;
  }
  inputs.push_back(value(*params, "params"));
  if (settings != problem.end()) inputs.push_back(value(*settings, "settings"));
  return inputs;
}

host::Value settings_input(std::string_view text) {
  const json settings = parse(text, 1);
  if (!settings.is_object())
    throw InputError("the settings are " + kind(settings) + ", not an object");
  return value(settings, "settings");
}

bool ends_inside_value(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Brackets are counted without matching their kinds. A surplus closing one at depth 0 is
      // ignored, as the unsigned count would otherwise wrap and report an open value; "[1, {" ends
      // at depth 2 and gives true, "1]" gives false.
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return in_string || depth > 0;
}

}  // namespace cli
