/*
 * Renders a finished call as one line of JSON or as MATLAB-style text, and reduces it to an exit
 * status. results_json descends through value_json and writes numbers with write_json_number,
 * which keeps every bit of a finite double; results_text goes through struct_text and matrix_text,
 * whose long_g rounds to 15 digits. Both take slot names from output_name and read matrices column
 * by column, as host::real_data holds them. A nested 1x1 struct is handled by recursion in either
 * form.
 */
#include "results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

std::string json_string(const std::string &text) {
  // Console text comes from printf conversions, so it is ASCII unless a
  // caller's string was echoed; bytes that are not UTF-8 become U+FFFD.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The gate before host::real_data is indexed by row and column: sparse storage does not hold rows
// * cols values, and a complex array would lose its imaginary part.
bool is_real_double(const mxArray &array) {
  return host::class_of(array) == host::ClassId::Double && !mxIsSparse(&array) &&
         !mxIsComplex(&array);
}

// A double matrix as the tool reads it: 1x1 a number, n x 1 a flat list,
// otherwise a list of rows. Other kinds of array have no JSON form here.
std::string value_json(const mxArray *array) {
  if (array == nullptr) return "null";
  // Only a 1x1 struct becomes an object. A struct array of another size fails the is_real_double
  // test below and is written as null.
  if (host::class_of(*array) == host::ClassId::Struct && mxGetM(array) * mxGetN(array) == 1) {
    std::string out = "{";
    const auto names = host::field_names(*array);
    for (std::size_t f = 0; f < names.size(); ++f) {
      if (f > 0) out += ", ";
      out += json_string(names[f]) + ": " + value_json(host::field(*array, 0, names[f]));
    }
    return out + "}";
  }
  if (!is_real_double(*array)) return "null";
  const auto values = host::real_data(*array);
  const std::size_t rows = host::rows(*array), cols = host::cols(*array);
  if (rows == 1 && cols == 1) return json_number(values[0]);
  std::string out = "[";
  if (cols == 1) {
    for (std::size_t i = 0; i < rows; ++i) out += (i ? ", " : "") + json_number(values[i]);
    return out + "]";
  }
  // Column-major values 1, 2, 3, 4 of a 2x2 matrix give [[1.0, 3.0], [2.0, 4.0]]. A single row
  // stays nested, as [[1.0, 2.0]]; no rows give [], and 3x0 gives three empty lists.
  for (std::size_t i = 0; i < rows; ++i) {
    out += i ? ", [" : "[";
    for (std::size_t j = 0; j < cols; ++j)
      out += (j ? ", " : "") + json_number(values[i + rows * j]);
    out += "]";
  }
  return out + "]";
}

// ---- MATLAB display ---------------------------------------------------------

std::string long_g(double value) {
  // NaN and infinities are spelled out here because printf would write them in its own lower-case
  // form.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (value == 0.0) return "0";  // MATLAB shows -0 as 0
  char buffer[32];
  // At most 22 characters, as in -1.23456789012345e-308, so the buffer is never cut short.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// Stands in for contents that are not displayed, for example [2x3 sparse double].
std::string summary(const mxArray *array) {
  if (array == nullptr) return "[]";
  // Indexed by the numeric value of ClassId, so the order must follow that enumeration.
  static constexpr const char *names[] = {"double", "single", "int8",   "uint8",  "int16",
                                          "uint16", "int32",  "uint32", "int64",  "uint64",
                                          "logical", "char",  "struct", "cell"};
  std::string out = "[" + std::to_string(mxGetM(array)) + "x" + std::to_string(mxGetN(array));
  if (mxIsSparse(array)) out += " sparse";
  if (mxIsComplex(array)) out += " complex";
  return out + " " + names[static_cast<int>(host::class_of(*array))] + "]";
}

bool is_scalar(const mxArray *array) {
  return array != nullptr && is_real_double(*array) && mxGetM(array) == 1 && mxGetN(array) == 1;
}

// "name =", a blank line, the matrix right-aligned in columns, a blank line.
std::string matrix_text(const std::string &name, const mxArray &array) {
  std::string out = name + " =\n\n";
  const std::size_t rows = host::rows(array), cols = host::cols(array);
  if (!is_real_double(array)) return out + "    " + summary(&array) + "\n\n";
  if (rows == 0 || cols == 0) return out + "     []\n\n";
  const auto values = host::real_data(array);
  std::vector<std::string> cells(values.size());
  std::size_t width = 0;
  // Every cell is formatted before any is placed, since one width, that of the longest text in the
  // whole matrix, serves all columns.
  for (std::size_t k = 0; k < values.size(); ++k) {
    cells[k] = long_g(values[k]);
    width = std::max(width, cells[k].size());
  }
  for (std::size_t i = 0; i < rows; ++i) {
    out += "  ";
    for (std::size_t j = 0; j < cols; ++j) {
      const std::string &cell = cells[i + rows * j];
      out += std::string(width + 4 - cell.size(), ' ') + cell;
    }
    out += "\n";
  }
  return out + "\n";
}

// Scalar fields are listed under the structure; any other field gets a block
// of its own, as `vars.lambda =` does.
std::string struct_text(const std::string &name, const mxArray &structure) {
  const auto names = host::field_names(structure);
  std::vector<std::string> listed, separate;
  // A null field is not scalar, so it goes to the separate blocks and shows as []. Each group
  // keeps the struct's field order.
  for (const auto &field : names)
    (is_scalar(host::field(structure, 0, field)) ? listed : separate).push_back(field);
  std::string out;
  if (names.empty()) out += name + " =\n\n  struct with no fields.\n\n";
  // A struct whose fields are all non-scalar gets no header of its own, only the blocks below.
  if (!listed.empty()) {
    std::size_t width = 0;
    for (const auto &field : listed) width = std::max(width, field.size());
    out += name + " =\n\n  struct with fields:\n\n";
    for (const auto &field : listed)
      out += std::string(width + 4 - field.size(), ' ') + field + ": " +
             long_g(host::real_data(*host::field(structure, 0, field))[0]) + "\n";
    out += "\n";
  }
  for (const auto &field : separate) {
    const mxArray *value = host::field(structure, 0, field);
    if (value == nullptr) out += name + "." + field + " =\n\n     []\n\n";
    else if (host::class_of(*value) == host::ClassId::Struct && mxGetM(value) * mxGetN(value) == 1)
      out += struct_text(name + "." + field, *value);
    else out += matrix_text(name + "." + field, *value);
  }
  return out;
}

std::string output_name(std::size_t slot) {
  if (slot == 0) return "vars";
  if (slot == 1) return "status";
  return "ans" + std::to_string(slot + 1);
}

}  // namespace

// Writes no terminator; the caller takes the length from the returned end. The longest output is
// 24 characters, such as -1.2345678901234567e-308, within json_number_bytes.
char *write_json_number(char *to, double value) {
  const auto word = [&to](std::string_view text) { return std::copy(text.begin(), text.end(), to); };
  if (std::isnan(value)) return word("\"NaN\"");
  if (std::isinf(value)) return word(value > 0 ? "\"Inf\"" : "\"-Inf\"");
  // Shortest round-trip digits, then laid out as Python's repr does: plain
  // decimals for exponents -4..15, scientific notation outside.
  char buffer[32];
  const char *end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                  std::chars_format::scientific).ptr;  // -d.ddde-XX
  const char *p = buffer;
  // The sign goes out first so that the three layouts below deal with digits alone; this also
  // keeps -0.0 distinct from 0.0.
  if (*p == '-') *to++ = *p++;
  const char *e = std::find(p, end, 'e');
  const char lead = *p;
  // With a single digit, as in 5e-01, there is no point to skip and rest is empty.
  const char *rest = e > p + 1 ? p + 2 : e;  // the digits after the first
  const auto more = static_cast<std::size_t>(e - rest);
  int exponent = 0;
  for (const char *d = e + 2; d < end; ++d) exponent = exponent * 10 + (*d - '0');
  if (e[1] == '-') exponent = -exponent;
  // 1e16 is written 1e+16 and 0.000015 as 1.5e-05.
  if (exponent < -4 || exponent >= 16) {
    *to++ = lead;
    if (more > 0) *to++ = '.';
    to = std::copy(rest, e, to);
    *to++ = 'e';
    to = std::copy(e + 1, end, to);  // the sign and at least two digits
  } else if (exponent < 0) {
    *to++ = '0';
    *to++ = '.';
    // For 0.00039 the exponent is -4, so three zeros follow the point, then 3 and 9.
    to = std::fill_n(to, -exponent - 1, '0');
    *to++ = lead;
    to = std::copy(rest, e, to);
  } else {
    const auto whole = static_cast<std::size_t>(exponent);  // digits after the lead before '.'
    *to++ = lead;
    // 1234.5 has exponent 3 and four more digits: 234 completes the whole part and 5 follows the
    // point. 1500 has only one more digit, so two zeros fill the whole part and the final branch
    // adds the 0 of 1500.0.
    to = std::copy(rest, rest + std::min(whole, more), to);
    to = std::fill_n(to, whole > more ? whole - more : 0, '0');
    *to++ = '.';
    if (more > whole) to = std::copy(rest + whole, e, to);
    else *to++ = '0';
  }
  return to;
}

void append_json_number(std::string &out, double value) {
  char text[json_number_bytes];
  out.append(text, static_cast<std::size_t>(write_json_number(text, value) - text));
}

std::string json_number(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

std::string matlab_number(double value) { return long_g(value); }

std::string results_json(const host::CallResult &result, const std::string &more_fields) {
  std::string out = "{\"console\": " + json_string(result.console) + ", \"error\": ";
  out += result.error ? json_string(*result.error) : "null";
  out += ", \"identifier\": ";
  // An identifier is reported only alongside an error, and an empty one becomes null.
  out += result.error && !result.identifier.empty() ? json_string(result.identifier) : "null";
  // Both keys are written even when the call returned fewer outputs, so readers find the same
  // fields each time; outputs past the second are left out.
  for (std::size_t slot = 0; slot < 2; ++slot) {
    out += ", \"" + output_name(slot) + "\": ";
    out += slot < result.outputs.size() ? value_json(result.outputs[slot].get()) : "null";
  }
  return out + more_fields + "}\n";
}

std::string results_text(const host::CallResult &result) {
  std::string out;
  for (std::size_t slot = 0; slot < result.outputs.size(); ++slot) {
    const mxArray *array = result.outputs[slot].get();
    // A null output is skipped without renumbering the ones after it.
    if (array == nullptr) continue;
    if (host::class_of(*array) == host::ClassId::Struct && mxGetM(array) * mxGetN(array) == 1)
      out += struct_text(output_name(slot), *array);
    else out += matrix_text(output_name(slot), *array);
  }
  return out;
}

int exit_status(const host::CallResult &result) {
  if (result.error) return 1;
  const mxArray *status = result.outputs.size() > 1 && result.outputs[1]
                              ? host::field(*result.outputs[1], 0, "converged")
                              : nullptr;
  // A status that was not requested, or lacks a real scalar converged field, also ends in 3, since
  // is_scalar rejects null before the value is read.
  return is_scalar(status) && host::real_data(*status)[0] != 0.0 ? 0 : 3;
}

}  // namespace cli
