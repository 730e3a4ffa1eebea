// A problem line in its usual form, read straight into the library's batch
// layout: {"params": {"A": [42 rows of 8 numbers], "b": [42 numbers]}} with
// an optional "settings" object, the keys in any order, each once, written
// without escapes, and the numbers JSON numbers or "NaN", "Inf", "-Inf".
// Any other line -- another key, another shape, anything the reader does
// not know -- is left to the tool's general problem reader, which gives the
// same values and every message.
#pragma once

#include <optional>
#include <string_view>

namespace cli {

class FastLineReader {
 public:
  // Reads `line`, with at least 64 readable bytes after it, into A (42x8, column-major) and b; `settings` is the text
  // of its settings object, if any, for the general reader of settings to
  // read. False when the line is not in the usual form; A and b are then
  // partly written.
  bool read(std::string_view line, double *A, double *b,
            std::optional<std::string_view> &settings);
};

}  // namespace cli
