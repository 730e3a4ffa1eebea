/*
 * Turns a problem file into C source that rebuilds the same doubles bit for bit. The text is
 * parsed and checked, padded to the full 42x8 size, and then written as one assignment per entry
 * inside load_problem(). The number formatting and the emitted preamble depend on each other: a
 * NaN is written as a call to from_bits and an infinity as INFINITY, so the source must define or
 * include those whenever such a value occurs.
 */
#include "emit_c.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "batch_inputs.h"
#include "problem_json.h"
#include "context.h"

namespace cli {
namespace {

// The lines of one array, each with the value in decimal as a comment for
// the reader (the hexadecimal constant is what the compiler reads).
void append_assignments(std::string &source, const char *name, std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // 17 significant digits need at most 24 characters, as in -1.7976931348623157e+308, so 32 hold
    // any finite value.
    char decimal[32];
    std::snprintf(decimal, sizeof decimal, "%.17g", values[i]);
    source += "  params." + std::string(name) + "[" + std::to_string(i) +
              "] = " + c_double(values[i]) + "; /* " + decimal + " */\n";
  }
}

// What a problem smaller than 42x8 became: its size and its padding.
std::string padding_note(polyfeas::ProblemShape shape) {
  // A full-size problem was not padded and needs no note. For a 10x3 one the note names lambda[0]
  // .. lambda[2] as its own.
  if (shape == polyfeas::full_shape) return "";
  const std::string m = std::to_string(shape.rows), n = std::to_string(shape.cols);
  return " * Its A is " + m + "x" + n + " (m = " + m + ", n = " + n +
         "), written as the 42x8 problem the library\n"
         " * solves for it: rows 0*x <= 1 after its " + m + " rows, zero columns after its " + n +
         ",\n"
         " * as polyfeas_solve_sized pads it; " +
         (shape.cols == 1 ? "lambda[0] is" : "lambda[0] .. lambda[" + std::to_string(shape.cols - 1) + "] are") +
         " its own.\n";
}

}  // namespace

// NaN, infinity and zero are dealt with first, leaving only finite nonzero values for the
// hexadecimal path. Zero is tested by sign bit because -0.0 == 0 is true.
std::string c_double(double value) {
  if (std::isnan(value)) {
    char call[48];
    std::snprintf(call, sizeof call, "from_bits(UINT64_C(0x%016" PRIx64 "))",
                  std::bit_cast<std::uint64_t>(value));
    return call;
  }
  if (std::isinf(value)) return value < 0 ? "-INFINITY" : "INFINITY";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // to_chars writes the shortest hexadecimal digits that hold every bit,
  // without the 0x that C needs.
  char digits[32];
  const double magnitude = std::fabs(value);
  const auto written = std::to_chars(digits, digits + sizeof digits, magnitude,
                                     std::chars_format::hex);
  // The sign must come before the 0x, which is why the digits were made from the magnitude: 0.5
  // gives 1p-1 and so 0x1p-1, while -3 gives 1.8p+1 and so -0x1.8p+1.
  return std::string(value < 0 ? "-0x" : "0x") + std::string(digits, written.ptr);
}

// A and b arrive already padded; `shape` affects only the note in the heading comment.
std::string problem_c_source(std::span<const double> A, std::span<const double> b,
                             std::string_view origin, polyfeas::ProblemShape shape) {
  const auto either_holds = [&](auto test) {
    return std::ranges::any_of(A, test) || std::ranges::any_of(b, test);
  };
  // These flags must cover every case in which c_double writes a name rather than a literal, or
  // the emitted source would not compile.
  const bool has_nan = either_holds([](double value) { return std::isnan(value); });
  const bool has_infinity = either_holds([](double value) { return std::isinf(value); });
  std::string source =
      "/* The problem of " + std::string(origin) +
      ", as polyfeas --emit-c writes it: each double\n"
      " * exact (hexadecimal), so that the library solves this very problem.\n" +
      padding_note(shape) +
      " * Hexadecimal floating constants need C99 or later, or C++17 or later. */\n";
  if (has_infinity) source += "#include <math.h>\n";
  if (has_nan) source += "#include <stdint.h>\n#include <string.h>\n";
  source += "\n#include \"problem.h\"\n\nstruct problem_params params;\n\n";
  if (has_nan)
    source +=
        "/* A NaN by its bits, so that its sign and payload are kept. */\n"
        "static double from_bits(uint64_t bits) {\n"
        "  double value;\n"
        "  memcpy(&value, &bits, sizeof value);\n"
        "  return value;\n"
        "}\n\n";
  // The values are assigned in a function because C does not allow a call such as from_bits(...)
  // in the initializer of a static object.
  source += "void load_problem(void) {\n";
  append_assignments(source, "A", A);
  append_assignments(source, "b", b);
  source += "}\n";
  return source;
}

std::string problem_file_as_c(std::string_view text, std::string_view origin) {
  const std::vector<host::Value> inputs = problem_inputs(text);
  if (inputs.empty()) throw InputError("there is no \"params\" to write");
  namespace reading = polyfeas::batch_inputs;
  const reading::Read<reading::Problems> read = reading::read_parameters(inputs[0].get());
  if (read.error) throw InputError(read.error->message);
  // A count of 0 is refused here too, not only several problems.
  if (read.value.count != 1)
    throw InputError("params.A holds " + std::to_string(read.value.count) +
                     " problems; --emit-c writes one");
  // Read only within the caller's m x n A and m b.
  const polyfeas::ProblemShape shape = read.value.shape;
  double A[polyfeas::n_ineq * polyfeas::n_primal], b[polyfeas::n_ineq];
  polyfeas::pad_problem(shape, read.value.A, static_cast<std::size_t>(shape.rows), read.value.b, A, b);
  return problem_c_source(A, b, origin, shape);
}

}  // namespace cli
