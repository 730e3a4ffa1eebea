// --emit-c: a problem's A and b as C source that a compiler reads back to the
// same bits, for programs that embed the C library (examples/embed).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "service.h"

namespace cli {

// One double as a C expression of exactly its bits: a hexadecimal floating
// constant, -0.0, INFINITY or -INFINITY, or for a NaN its bit pattern (sign
// and payload kept) through from_bits().
std::string c_double(double value);

// The source of problem.c for examples/embed/problem.h: load_problem() sets
// params.A (42x8, column-major) and params.b (42) to the values given; its
// opening comment names `origin`, where they came from, and the size of the
// problem of `shape` that A and b are padded from.
std::string problem_c_source(std::span<const double> A, std::span<const double> b,
                             std::string_view origin,
                             polyfeas::ProblemShape shape = polyfeas::full_shape);

// problem_c_source for the params of a problem file's text (its settings
// play no part): one m x n A and m x 1 b (1 <= m <= 42, 1 <= n <= 8),
// written padded to 42x8 as the library pads them. Params that are not,
// checked as polyfeas_batch checks them, are an InputError naming what is
// wrong.
std::string problem_file_as_c(std::string_view text, std::string_view origin);

}  // namespace cli
