/*
 * Walks a line's JSON once, front to back, and stores each number in the caller's arrays as it is
 * met. read() hands the params object to read_params(), and both matrices end in read_numbers(),
 * which differs between them only in stride. The first departure from the expected form returns
 * false through every level, so A and b count only after read() returns true. A build without
 * simdjson refuses every line.
 */
#include "fast_line.h"

#include <cmath>
#include <limits>

#ifdef POLYFEAS_CLI_SIMDJSON
#include <simdjson.h>
#endif

namespace cli {

#ifdef POLYFEAS_CLI_SIMDJSON

namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::size_t rows = 42, cols = 8;

// A JSON number, or one of the strings "NaN", "Inf", "-Inf".
bool read_number(simdjson::simdjson_result<ondemand::value> entry, double &x) {
  ondemand::value value;
  if (entry.get(value)) return false;
  // The general reader reads an integer -0 as 0; a zero with its sign is
  // rare enough to leave to it.
  if (!value.get_double().get(x)) return !(x == 0 && std::signbit(x));
  std::string_view word;
  if (value.get_string().get(word)) return false;
  if (word == "NaN") x = std::numeric_limits<double>::quiet_NaN();
  else if (word == "Inf") x = std::numeric_limits<double>::infinity();
  else if (word == "-Inf") x = -std::numeric_limits<double>::infinity();
  else return false;
  return true;
}

// `count` numbers written `stride` apart.
bool read_numbers(simdjson::simdjson_result<ondemand::value> list, std::size_t count, double *into,
                  std::size_t stride) {
  ondemand::array array;
  if (list.get_array().get(array)) return false;
  std::size_t k = 0;
  for (auto entry : array) {
    // The count is checked before the store, so a ninth number in a row of A fails without being
    // written.
    if (k == count || !read_number(entry, into[k * stride])) return false;
    ++k;
  }
  return k == count;
}

bool read_A(simdjson::simdjson_result<ondemand::value> list, double *A) {
  ondemand::array array;
  if (list.get_array().get(array)) return false;
  std::size_t i = 0;
  for (auto row : array) {
    // Row i starts at A + i and steps by 42, which makes the result column-major: row 2, column 3
    // lands at A[2 + 3 * 42] = A[128].
    if (i == rows || !read_numbers(row, cols, A + i, rows)) return false;
    ++i;
  }
  return i == rows;
}

bool read_params(simdjson::simdjson_result<ondemand::value> params, double *A, double *b) {
  ondemand::object object;
  if (params.get_object().get(object)) return false;
  bool have_A = false, have_b = false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    // An unknown key also picks have_b here, but the next line rejects it before the flag is
    // written. A flag already set means a repeated key.
    bool &have = key == "A" ? have_A : have_b;
    if ((key != "A" && key != "b") || have) return false;
    have = key == "A" ? read_A(field.value(), A) : read_numbers(field.value(), rows, b, 1);
    if (!have) return false;
  }
  return have_A && have_b;
}

}  // namespace

struct FastLineReader::Parser {
  ondemand::parser parser{fast_line_bytes};
};

bool FastLineReader::read(std::string_view line, double *A, double *b,
                          std::optional<std::string_view> &settings) {
  settings.reset();
  if (line.size() > fast_line_bytes) return false;
  ondemand::document document;
  ondemand::object top;
  // The last argument is the readable capacity, not the text's length: simdjson loads whole blocks
  // past the end, so the caller's buffer must extend that far.
  if (parser_->parser.iterate(line.data(), line.size(), line.size() + simdjson::SIMDJSON_PADDING)
          .get(document) ||
      document.get_object().get(top))
    return false;
  bool have_params = false;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "params" && !have_params) {
      if (!read_params(field.value(), A, b)) return false;
      have_params = true;
    } else if (key == "settings" && !settings) {
      ondemand::object object;
      std::string_view text;
      if (field.value().get_object().get(object) || object.raw_json().get(text)) return false;
      // This view points into `line` and is valid only as long as its buffer.
      settings = text;
    } else {
      return false;
    }
  }
  // Past the object's end no text may follow (this version of simdjson has
  // no at_end(): its location is out of bounds there).
  return have_params && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

#else  // without simdjson, every line goes to the general reader

struct FastLineReader::Parser {};

bool FastLineReader::read(std::string_view, double *, double *,
                          std::optional<std::string_view> &settings) {
  settings.reset();
  return false;
}

#endif

FastLineReader::FastLineReader() : parser_(std::make_unique<Parser>()) {}
// Defined here because unique_ptr needs the complete Parser to delete it, and the header only
// declares it.
FastLineReader::~FastLineReader() = default;
FastLineReader::FastLineReader(FastLineReader &&) noexcept = default;

}  // namespace cli
