// Lines of a file or a pipe, read in large blocks: a block holds up to
// block_lines lines or about block_bytes bytes of them, whichever comes
// first, so that memory stays bounded whatever the input holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "context.h"

namespace cli {

inline constexpr std::size_t block_lines = 4096;
inline constexpr std::size_t block_bytes = std::size_t{32} << 20;

class LineReader {
 public:
  struct Line {
    std::size_t number;     // from 1
    std::string_view text;  // without its "\n"; empty when too long
    bool too_long;          // longer than max_input_bytes: read past, not kept
  };

  enum class Stop { more, end, interrupted, failed };

  // `interrupt`, where given, is asked while waiting for input.
  LineReader(int descriptor, const polyfeas::Interrupt *interrupt);
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // The next block's lines; the texts stay valid until the call after next
  // (the reader keeps two buffers, so that one block can be read while the
  // one before is solved), and
  // at least padding_bytes bytes may be read past the end of each. `more`:
  // the block is full, or it was asked for (hand_over) and the next read
  // would wait for input, and input may follow; `end`: the input ended after
  // these lines; `interrupted`: the interrupt came while waiting, and the
  // lines include the one read in part; `failed`: the input could not be read.
  Stop next_block(std::vector<Line> &lines);

  static constexpr std::size_t padding_bytes = 64;

  std::size_t lines_read() const { return number_; }

  // Makes a wait for input in next_block, on any thread, end as if interrupted.
  void cancel();

  // Called, on any thread, by the one who waits for the block being read:
  // rather than wait for more input, next_block then hands over the lines it
  // holds, so that a producer that waits for their answers gets them. Input
  // that arrives meanwhile still fills the block.
  void hand_over();

 private:
  enum class Wait { input, hand_over, interrupted };

  void take_line(std::vector<Line> &lines, std::size_t end);
  Wait wait_for_input(bool holding_lines);
  void wake();

  int descriptor_;
  std::optional<std::uint64_t> regular_;  // where a regular file started
  std::uint64_t offset_;                   // where it is read next
  const polyfeas::Interrupt *interrupt_;
  // Left unfilled: pages are touched only as input arrives, so a short
  // input costs neither the time nor the memory of the full size.
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;             // the buffer being read into
  std::size_t filled_ = 0;      // bytes read into the buffer
  std::size_t line_start_ = 0;  // where the line being read starts
  std::size_t scanned_ = 0;     // bytes of that line looked at for a "\n"
  bool skipping_ = false;       // the line being read is too long
  std::size_t number_ = 0;      // lines taken so far
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> wanted_{false};  // hand_over was called for the block being read
  int wake_[2] = {-1, -1};           // a pipe whose byte ends a wait for input early
};

}  // namespace cli
