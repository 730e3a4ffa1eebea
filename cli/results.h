// Writing the results of one plug-in call, as text or as JSON.
#pragma once

#include <cstddef>
#include <string>

#include "host.h"

namespace cli {

// Shortest text that reads back to the same double, in the form Python's
// repr gives (4.0, 3.9e-05, -0.0), with non-finite values as the strings
// "NaN", "Inf" and "-Inf".
std::string json_number(double value);
void append_json_number(std::string &out, double value);  // the same, appended

// The same written at `to`, which has room for json_number_bytes; the end.
inline constexpr std::size_t json_number_bytes = 32;
char *write_json_number(char *to, double value);

// A JSON string of `text`; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string &text);

// A number as MATLAB shows it with `format long g`.
std::string matlab_number(double value);

// {"console": ..., "error": ..., "identifier": ..., "vars": ..., "status": ...},
// then `more_fields` (text that starts with ", "), if any.
std::string results_json(const host::CallResult &result, const std::string &more_fields = "");

// The results as MATLAB shows them with `format long g`.
std::string results_text(const host::CallResult &result);

// 0 converged, 3 returned without converging, 1 ended by the error exit.
int exit_status(const host::CallResult &result);

}  // namespace cli
