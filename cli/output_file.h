// Where the tool writes what it makes: never onto a file it reads, and a
// file whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace cli {

// A file as the system knows it, whatever name reaches it: its device and
// inode (on Windows its volume and file index), so that two names of one
// file (./x, a symbolic or a hard link) have one identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity &) const = default;
};

// The file that `path` names, links followed; none where there is none.
std::optional<FileIdentity> identity_of(const std::string &path);

// Standard output's file where it is a regular file; none for a terminal,
// a pipe or a device.
std::optional<FileIdentity> standard_output_identity();

// An input of a run: its name as given and the file it is.
struct NamedInput {
  std::string path;
  std::optional<FileIdentity> identity;
};

// The input that `output` is, or null: a run must not write onto a file it
// reads (the reads would see its own writes, a mapped file would shrink
// under them).
const NamedInput *input_written_by(const std::optional<FileIdentity> &output,
                                   const std::vector<NamedInput> &inputs);

// The output of a run: standard output, or the file the caller named. A
// regular file (or a new one) is written as a temporary file in its folder
// and renamed onto it once the run has succeeded, so that a failed run
// leaves the file as it was; anything else (a FIFO, /dev/stdout) is written
// in place. The first failure to write is kept.
class OutputFile {
 public:
  explicit OutputFile(const std::string &path);  // "": standard output
  ~OutputFile();                                 // removes a temporary file left
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  bool write(const void *data, std::size_t size);

  // Ends the output: flushes it and, where `keep`, puts a temporary file in
  // place, else removes it. False, with the reason on standard error, when
  // a write failed.
  bool finish(bool keep);

 private:
  bool fail(int error);  // an errno
  bool fail(const std::error_code &error);
  void discard();

  std::string name_;       // as messages name it
  std::string target_;     // the file a temporary one replaces; "" where written in place
  std::string temporary_;  // "" where written in place
  std::FILE *file_ = nullptr;
  std::string failure_;  // the first failure's reason; "" while none
};

// Removes the temporary file of the output being written, if any, so that
// a run a signal ends leaves nothing behind: safe in a signal handler.
void discard_unfinished_output();

}  // namespace cli
