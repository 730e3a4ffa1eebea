// A problem line in its usual form, read straight into the library's batch
// layout: {"params": {"A": [42 rows of 8 numbers], "b": [42 numbers]}} with
// an optional "settings" object, the keys in any order, each once, and the
// numbers JSON numbers or "NaN", "Inf", "-Inf". Any other line, and every
// line where the tool is built without simdjson, is left to the tool's
// general problem reader, which gives the same values and every message.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace cli {

// Lines longer than this are left to the general reader: a problem line is
// a few kilobytes, and the parser's buffers grow with the longest line.
inline constexpr std::size_t fast_line_bytes = std::size_t{256} << 10;

class FastLineReader {
 public:
  FastLineReader();
  ~FastLineReader();
  FastLineReader(FastLineReader &&) noexcept;

  // Reads `line` (with at least 64 readable bytes after it) into A (42x8,
  // column-major) and b; `settings` is the text of its settings object, if
  // any. False when the line is not in the usual form; A and b are then
  // partly written.
  bool read(std::string_view line, double *A, double *b,
            std::optional<std::string_view> &settings);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace cli
