// The lines of --batch's input, whole and in order wherever they fall: across
// a block's end (by count of lines and by bytes), across the reads of a pipe,
// and across the parts of a regular file that several threads read at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "line_reader.h"

namespace {

// Line k's text of `length` bytes: its number, then a letter of its own.
std::string line_text(std::size_t k, std::size_t length) {
  std::string text = std::to_string(k) + ":";
  text.resize(length, static_cast<char>('a' + k % 26));
  return text;
}

struct Input {
  std::vector<std::string> lines;
  std::string text;  // the lines, each with its "\n" but maybe the last
};

Input input_of(std::size_t count, std::size_t shortest, std::size_t longest, bool last_newline) {
  std::mt19937_64 random(count);
  Input input;
  for (std::size_t k = 0; k < count; ++k) {
    input.lines.push_back(line_text(k, shortest + random() % (longest - shortest + 1)));
    input.text += input.lines.back();
    if (k + 1 < count || last_newline) input.text += '\n';
  }
  return input;
}

// Every line read from `descriptor`, checked against `input` as it comes.
void expect_lines(int descriptor, const Input &input) {
  cli::LineReader reader(descriptor, nullptr);
  std::vector<cli::LineReader::Line> lines;
  std::size_t next = 0;
  for (int blocks = 0;; ++blocks) {
    ASSERT_LT(blocks, 100000) << "the reader does not end";
    const cli::LineReader::Stop stop = reader.next_block(lines);
    ASSERT_TRUE(stop == cli::LineReader::Stop::more || stop == cli::LineReader::Stop::end);
    ASSERT_LE(lines.size(), cli::block_lines);
    for (const auto &line : lines) {
      ASSERT_LT(next, input.lines.size());
      ASSERT_EQ(line.number, next + 1);
      ASSERT_FALSE(line.too_long);
      ASSERT_EQ(line.text, input.lines[next]) << "line " << line.number;
      ++next;
    }
    if (stop == cli::LineReader::Stop::end) break;
  }
  EXPECT_EQ(next, input.lines.size());
}

struct Case {
  const char *what;
  std::size_t count, shortest, longest;
  bool last_newline;
};

// Short lines fill blocks by their count, long ones by their bytes (and
// cross every read and every part of one); empty lines are lines too.
const Case cases[] = {
    {"short lines, blocks full by count", 9000, 0, 100, true},
    {"long lines, blocks full by bytes", 4000, 5000, 12000, true},
    {"no newline after the last line", 3000, 0, 3000, false},
};

TEST(LineReader, RegularFileLinesWholeAndInOrder) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Input input = input_of(c.count, c.shortest, c.longest, c.last_newline);
    // A named file in the temporary folder (std::tmpfile writes to the
    // root folder on Windows, which a user may not write to).
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("polyfeas-line-reader-" + std::to_string(std::random_device()()) + ".jsonl");
    std::FILE *file = std::fopen(path.string().c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(input.text.data(), 1, input.text.size(), file), input.text.size());
    ASSERT_EQ(std::fflush(file), 0);
    std::rewind(file);
    expect_lines(fileno(file), input);
    std::fclose(file);
    std::filesystem::remove(path);
  }
}

#ifndef _WIN32
TEST(LineReader, PipeLinesWholeAndInOrder) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Input input = input_of(c.count, c.shortest, c.longest, c.last_newline);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Written in pieces of odd sizes, so that reads end anywhere in a line.
    std::thread writer([&input, end = ends[1]] {
      std::mt19937_64 random(7);
      for (std::size_t at = 0; at < input.text.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 100000, input.text.size() - at);
        const ssize_t wrote = ::write(end, input.text.data() + at, piece);
        if (wrote <= 0) break;
        at += static_cast<std::size_t>(wrote);
      }
      ::close(end);
    });
    expect_lines(ends[0], input);
    writer.join();
    ::close(ends[0]);
  }
}
#endif

}  // namespace
