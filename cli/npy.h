// NumPy's .npy files: little-endian float64 arrays in C order read from a
// memory-mapped file, and the header of an array of records written ahead of
// its data. Nothing else of the format is taken; anything else is refused
// with a message that says what the file holds instead.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli::npy {

// Why a file is not the array wanted; the message names the file.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole file mapped read-only into memory, unmapped on destruction.
class MappedFile {
 public:
  explicit MappedFile(const std::string &path);  // FormatError when it cannot be mapped
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  const unsigned char *data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  const unsigned char *data_ = nullptr;
  std::size_t size_ = 0;
#ifdef _WIN32
  void *mapping_ = nullptr;
#endif
};

// The float64 array of a mapped .npy file: its shape and where its values
// start (not necessarily aligned for a double: read them with memcpy).
struct Float64Array {
  std::vector<std::size_t> shape;
  const unsigned char *values = nullptr;
};

// The array of `file`, checked to be '<f8' in C order with exactly the
// bytes its shape needs.
Float64Array read_float64(const MappedFile &file);

// "(N, 42, 8)", as NumPy writes a shape.
std::string shape_text(const std::vector<std::size_t> &shape);

// The first bytes of a version 1.0 .npy file of `count` records of the
// structured type `descr` (a list of fields in NumPy's notation), padded so
// that the records start at a multiple of 64 bytes.
std::string record_header(const std::string &descr, std::size_t count);

}  // namespace cli::npy
