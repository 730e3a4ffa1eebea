#include "line_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "large_pages.h"
#include "problem_json.h"

namespace cli {
namespace {

constexpr std::size_t read_bytes = std::size_t{8} << 20;

// A block, the line that may run past it, one more read, and the padding.
constexpr std::size_t buffer_bytes =
    block_bytes + max_input_bytes + read_bytes + LineReader::padding_bytes;

#ifdef _WIN32
long read_some(int descriptor, char *into, std::size_t size) {
  return _read(descriptor, into, static_cast<unsigned>(size));
}

// Where a regular file is read from; none for anything else.
std::optional<std::uint64_t> regular_file(int) { return std::nullopt; }

long read_at(int, char *, std::size_t, std::uint64_t) { return -1; }
#else
long read_some(int descriptor, char *into, std::size_t size) {
  return static_cast<long>(::read(descriptor, into, size));
}

// Where a regular file is read from (standard input may be one, already
// read in part); none for anything else.
std::optional<std::uint64_t> regular_file(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

// `size` bytes of a file from `offset`, or fewer at its end; -1 on an error.
long read_part(int descriptor, char *into, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t part = ::pread(descriptor, into + got, size - got,
                                 static_cast<off_t>(offset + got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
}

// A regular file's bytes are copied out of the page cache by several
// threads at once: one thread alone copies more slowly than every core
// parses.
long read_at(int descriptor, char *into, std::size_t size, std::uint64_t offset) {
  constexpr std::size_t parts = 4;
  const std::size_t part = size / parts;
  std::future<long> others[parts - 1];
  for (std::size_t k = 1; k < parts; ++k)
    others[k - 1] = std::async(std::launch::async, read_part, descriptor, into + k * part,
                               k + 1 < parts ? part : size - k * part, offset + k * part);
  long got = read_part(descriptor, into, part, offset);
  bool whole = got == static_cast<long>(part);  // the parts after a short one are not counted
  for (std::size_t k = 1; k < parts; ++k) {
    const long more = others[k - 1].get();
    if (more < 0) got = -1;
    if (got < 0 || !whole) continue;
    got += more;
    whole = more == static_cast<long>(k + 1 < parts ? part : size - k * part);
  }
  return got;
}
#endif

}  // namespace

LineReader::LineReader(int descriptor, const polyfeas::Interrupt *interrupt)
    : descriptor_(descriptor),
      regular_(regular_file(descriptor)),
      offset_(regular_.value_or(0)),
      interrupt_(interrupt),
      buffers_{std::make_unique_for_overwrite<char[]>(buffer_bytes),
               std::make_unique_for_overwrite<char[]>(buffer_bytes)} {
  for (const auto &buffer : buffers_) prefer_large_pages(buffer.get(), buffer_bytes);
#ifndef _WIN32
  // Without the pipe a wait ends only in its next step, or with input.
  if (!regular_ && ::pipe(wake_) == 0) {
    for (const int end : wake_) ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  } else {
    wake_[0] = wake_[1] = -1;
  }
#endif
}

void LineReader::take_line(std::vector<Line> &lines, std::size_t end) {
  const bool too_long = skipping_ || end - line_start_ > max_input_bytes;
  const std::string_view text =
      too_long ? std::string_view()
               : std::string_view(buffers_[current_].get() + line_start_, end - line_start_);
  lines.push_back(Line{++number_, text, too_long});
  skipping_ = false;
}

LineReader::~LineReader() {
#ifndef _WIN32
  for (const int end : wake_)
    if (end >= 0) ::close(end);
#endif
}

void LineReader::wake() {
#ifndef _WIN32
  const char byte = 1;
  if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);  // a full pipe already wakes
#endif
}

void LineReader::cancel() {
  cancelled_ = true;
  wake();
}

void LineReader::hand_over() {
  wanted_ = true;
  wake();
}

#ifndef _WIN32
namespace {

bool input_ready(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;  // input, its end, or an error for read to report
}

void drain(int descriptor) {
  char bytes[64];
  while (::read(descriptor, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace
#endif

// Waits in short steps, so that an interrupt is seen within a fraction of a
// second however slow the input. A regular file never waits, and on Windows
// the read itself waits.
LineReader::Wait LineReader::wait_for_input(bool holding_lines) {
  auto pending = [this] {
    return cancelled_ || (interrupt_ != nullptr && interrupt_->pending != nullptr &&
                          interrupt_->pending(interrupt_->user));
  };
#ifndef _WIN32
  if (regular_) return pending() ? Wait::interrupted : Wait::input;
  pollfd watched[2]{{descriptor_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!pending()) {
    if (holding_lines && wanted_) return input_ready(descriptor_) ? Wait::input : Wait::hand_over;
    const int ready = ::poll(watched, wake_[0] >= 0 ? 2 : 1, 100);
    if (ready < 0 && errno != EINTR) return Wait::input;  // an error for read to report
    if (ready > 0 && watched[1].revents != 0) drain(wake_[0]);
    if (ready > 0 && watched[0].revents != 0) return Wait::input;
  }
  return Wait::interrupted;
#else
  (void)holding_lines;
  return pending() ? Wait::interrupted : Wait::input;
#endif
}

LineReader::Stop LineReader::next_block(std::vector<Line> &lines) {
  lines.clear();
  // The line being read moves to the front of the other buffer; the lines
  // before it were handed out, and stay where they are.
  const int previous = current_;
  current_ = 1 - current_;
  char *const buffer = buffers_[current_].get();
  std::memcpy(buffer, buffers_[previous].get() + line_start_, filled_ - line_start_);
  filled_ -= line_start_;
  scanned_ -= line_start_;
  line_start_ = 0;
  for (;;) {
    while (scanned_ < filled_) {
      const void *newline = std::memchr(buffer + scanned_, '\n', filled_ - scanned_);
      if (newline == nullptr) {
        scanned_ = filled_;
        break;
      }
      const auto end = static_cast<std::size_t>(static_cast<const char *>(newline) - buffer);
      take_line(lines, end);
      line_start_ = scanned_ = end + 1;
      if (lines.size() == block_lines || line_start_ >= block_bytes) {
        wanted_ = false;
        return Stop::more;
      }
    }
    if (filled_ - line_start_ > max_input_bytes) {  // keep none of a line that is too long
      skipping_ = true;
      filled_ = scanned_ = line_start_;
    }
    const Wait wait = wait_for_input(!lines.empty());
    if (wait == Wait::hand_over) {
      wanted_ = false;
      return Stop::more;
    }
    if (wait == Wait::interrupted) {
      if (filled_ > line_start_ || skipping_) take_line(lines, filled_);
      line_start_ = filled_;
      return Stop::interrupted;
    }
    const long got = regular_ ? read_at(descriptor_, buffer + filled_, read_bytes, offset_)
                              : read_some(descriptor_, buffer + filled_, read_bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Stop::failed;
    if (got == 0) {
      if (filled_ > line_start_ || skipping_) take_line(lines, filled_);
      line_start_ = filled_;
      return Stop::end;
    }
    filled_ += static_cast<std::size_t>(got);
    offset_ += static_cast<std::uint64_t>(got);
  }
}

}  // namespace cli
