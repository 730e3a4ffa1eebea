#include "line_reader.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "problem_json.h"

namespace cli {
namespace {

constexpr std::size_t read_bytes = std::size_t{1} << 20;

#ifdef _WIN32
long read_some(int descriptor, char *into, std::size_t size) {
  return _read(descriptor, into, static_cast<unsigned>(size));
}
#else
long read_some(int descriptor, char *into, std::size_t size) {
  return static_cast<long>(::read(descriptor, into, size));
}
#endif

}  // namespace

LineReader::LineReader(int descriptor, const polyfeas::Interrupt *interrupt)
    : descriptor_(descriptor),
      interrupt_(interrupt),
      buffers_{std::vector<char>(block_bytes + max_input_bytes + read_bytes + padding_bytes),
               std::vector<char>(block_bytes + max_input_bytes + read_bytes + padding_bytes)} {}

void LineReader::take_line(std::vector<Line> &lines, std::size_t end) {
  const bool too_long = skipping_ || end - line_start_ > max_input_bytes;
  const std::string_view text =
      too_long ? std::string_view()
               : std::string_view(buffers_[current_].data() + line_start_, end - line_start_);
  lines.push_back(Line{++number_, text, too_long});
  skipping_ = false;
}

// Waits in short steps, so that an interrupt is seen within a fraction of a
// second however slow the input. On Windows the read itself waits.
bool LineReader::wait_for_input() const {
  auto pending = [this] {
    return cancelled_ || (interrupt_ != nullptr && interrupt_->pending != nullptr &&
                          interrupt_->pending(interrupt_->user));
  };
#ifndef _WIN32
  pollfd watched{descriptor_, POLLIN, 0};
  while (!pending()) {
    const int ready = ::poll(&watched, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // input, or an error for read
  }
  return false;
#else
  return !pending();
#endif
}

LineReader::Stop LineReader::next_block(std::vector<Line> &lines) {
  lines.clear();
  // The line being read moves to the front of the other buffer; the lines
  // before it were handed out, and stay where they are.
  const int previous = current_;
  current_ = 1 - current_;
  std::vector<char> &buffer = buffers_[current_];
  std::memcpy(buffer.data(), buffers_[previous].data() + line_start_, filled_ - line_start_);
  filled_ -= line_start_;
  scanned_ -= line_start_;
  line_start_ = 0;
  for (;;) {
    while (scanned_ < filled_) {
      const void *newline = std::memchr(buffer.data() + scanned_, '\n', filled_ - scanned_);
      if (newline == nullptr) {
        scanned_ = filled_;
        break;
      }
      const auto end = static_cast<std::size_t>(static_cast<const char *>(newline) - buffer.data());
      take_line(lines, end);
      line_start_ = scanned_ = end + 1;
      if (lines.size() == block_lines || line_start_ >= block_bytes) return Stop::more;
    }
    if (filled_ - line_start_ > max_input_bytes) {  // keep none of a line that is too long
      skipping_ = true;
      filled_ = scanned_ = line_start_;
    }
    if (!wait_for_input()) {
      if (filled_ > line_start_ || skipping_) take_line(lines, filled_);
      line_start_ = filled_;
      return Stop::interrupted;
    }
    const long got = read_some(descriptor_, buffer.data() + filled_, read_bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Stop::failed;
    if (got == 0) {
      if (filled_ > line_start_ || skipping_) take_line(lines, filled_);
      line_start_ = filled_;
      return Stop::end;
    }
    filled_ += static_cast<std::size_t>(got);
  }
}

}  // namespace cli
