/*
 * Reads float64 arrays from NumPy .npy files by mapping them into memory, and builds the header
 * for a file of records. For reading, a MappedFile is opened first, then read_float64 finds the
 * header's text, parses its dictionary, and checks type, order and size. The values are not
 * copied: the result points into the mapping, so the MappedFile must outlive it. Input that does
 * not fit is refused with a FormatError that starts with the path.
 */
#include "npy.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli::npy {

static_assert(std::endian::native == std::endian::little,
              "the files' little-endian values are read and written as they are in memory");

namespace {

// The N is not a hexadecimal digit, so the escape ends before it and the literal has six bytes.
// The version follows at byte 6.
constexpr std::string_view magic = "\x93NUMPY";

[[noreturn]] void refuse(const std::string &path, const std::string &why) {
  throw FormatError(path + ": " + why);
}

// The dictionary of a header, a Python literal such as
// {'descr': '<f8', 'fortran_order': False, 'shape': (3, 42, 8), }
// read as far as the three keys NumPy writes need.
class HeaderReader {
 public:
  // Keeps a view of the text and a reference to the path, so both must outlive the reader. The
  // Header it returns owns copies and may be kept longer.
  HeaderReader(std::string_view text, const std::string &path) : text_(text), path_(path) {}

  struct Header {
    std::optional<std::string> descr;  // none: a structured or nested type
    std::string descr_text;
    bool fortran_order = false;
    std::vector<std::size_t> shape;
  };

  // A comma may stand before the closing brace, since the loop test looks for the brace again
  // after each comma. A repeated key fails its "seen" test and falls through to the refusal, and
  // an empty dictionary is caught by the check for missing keys.
  Header read() {
    Header header;
    bool seen_descr = false, seen_order = false, seen_shape = false;
    expect('{');
    while (!take('}')) {
      const std::string key = string_literal();
      expect(':');
      if (key == "descr" && !seen_descr) {
        seen_descr = true;
        // The start is taken after any space and at_ then stands just past the value, so
        // descr_text is the literal as written, quotes included. It is used in messages when the
        // type is refused.
        const std::size_t start = skip_space();
        if (peek() == '\'' || peek() == '"') header.descr = string_literal();
        else skip_value();
        header.descr_text = std::string(text_.substr(start, at_ - start));
      } else if (key == "fortran_order" && !seen_order) {
        seen_order = true;
        header.fortran_order = truth();
      } else if (key == "shape" && !seen_shape) {
        seen_shape = true;
        header.shape = shape();
      } else {
        bad("an unknown or repeated key '" + key + "'");
      }
      if (!take(',')) {
        expect('}');
        break;
      }
    }
    skip_space();
    if (at_ != text_.size()) bad("text after the dictionary");
    if (!seen_descr || !seen_order || !seen_shape)
      bad("no 'descr', 'fortran_order' and 'shape' keys");
    return header;
  }

 private:
  [[noreturn]] void bad(const std::string &what) const {
    refuse(path_, "not a valid .npy header (" + what + ")");
  }

  std::size_t skip_space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    return at_;
  }
  // Skips space first, so take and expect allow it before any token. A zero character stands for
  // the end of the text.
  char peek() {
    skip_space();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) bad(std::string("'") + c + "' expected at byte " + std::to_string(at_));
  }

  std::string string_literal() {
    const char quote = peek();
    if (quote != '\'' && quote != '"') bad("a quoted key expected at byte " + std::to_string(at_));
    // The string ends at the next quote of the kind that opened it, so the other kind may stand
    // inside.
    const std::size_t end = text_.find(quote, at_ + 1);
    if (end == std::string_view::npos) bad("an unterminated string");
    std::string value(text_.substr(at_ + 1, end - at_ - 1));
    at_ = end + 1;
    return value;
  }

  bool truth() {
    skip_space();
    for (const auto &[word, value] : {std::pair{std::string_view("True"), true},
                                      std::pair{std::string_view("False"), false}})
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return value;
      }
    bad("'fortran_order' is neither True nor False");
  }

  std::vector<std::size_t> shape() {
    std::vector<std::size_t> dims;
    expect('(');
    while (!take(')')) {
      skip_space();
      std::size_t dim = 0;
      const std::size_t start = at_;
      for (; at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])); ++at_) {
        const auto digit = static_cast<std::size_t>(text_[at_] - '0');
        // Tests before multiplying, so dim * 10 + digit cannot wrap. With a 64-bit size_t,
        // 18446744073709551615 is still accepted and a last digit of 6 is refused.
        if (dim > (std::numeric_limits<std::size_t>::max() - digit) / 10) bad("a huge dimension");
        dim = dim * 10 + digit;
      }
      // Catches a minus sign or a lone comma, where no digit was read. "()" does not get here and
      // gives an empty shape, and in "(3,)" the loop test takes the bracket after the comma.
      if (at_ == start) bad("a dimension that is not a whole number");
      dims.push_back(dim);
      if (!take(',')) {
        expect(')');
        break;
      }
    }
    return dims;
  }

  // A value of any other form: brackets balanced, strings skipped whole.
  void skip_value() {
    int depth = 0;
    do {
      const char c = peek();
      if (c == '\0') bad("an unterminated value");
      if (c == '\'' || c == '"') {
        string_literal();
        // In a do-while loop this goes to the test of depth, so a string outside brackets ends the
        // value. For [('x', '<f8')] the depth goes 1, 2, then back to 1 and 0, and brackets inside
        // strings do not count.
        continue;
      }
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      if (depth < 0) bad("unbalanced brackets");
      ++at_;
    } while (depth > 0);
  }

  std::string_view text_;
  const std::string &path_;
  std::size_t at_ = 0;
};

std::uint32_t little_endian(const unsigned char *bytes, int count) {
  std::uint32_t value = 0;
  // Starts from the last byte, the highest. The bytes 0x76 0x00 give 0, then 118.
  for (int k = count - 1; k >= 0; --k) value = value << 8 | bytes[k];
  return value;
}

// Where the header's text lies in the file, by the format's version.
std::string_view header_text(const MappedFile &file, std::size_t &data_offset) {
  const unsigned char *bytes = file.data();
  // The size is tested first, so that the magic, the version and a two-byte length can be read.
  // This also stops an empty file, which has no mapping.
  if (file.size() < 10 || std::memcmp(bytes, magic.data(), magic.size()) != 0)
    refuse(file.path(), "not a NumPy .npy file (it does not start with \\x93NUMPY)");
  const int major = bytes[6];
  if (major < 1 || major > 3)
    refuse(file.path(), "version " + std::to_string(major) + "." + std::to_string(bytes[7]) +
                            " of the .npy format is not read (1.0 to 3.0 are)");
  // Version 1 stores the length in two bytes, later ones in four, so the text starts at byte 10 or
  // 12. A file of 10 or 11 bytes can therefore still be too short.
  const int length_bytes = major == 1 ? 2 : 4;
  const std::size_t start = 8 + static_cast<std::size_t>(length_bytes);
  if (file.size() < start) refuse(file.path(), "truncated within its header");
  const std::size_t length = little_endian(bytes + 8, length_bytes);
  // Compared by subtraction, which cannot wrap because the file holds at least start bytes.
  if (length > file.size() - start) refuse(file.path(), "truncated within its header");
  data_offset = start + length;
  return {reinterpret_cast<const char *>(bytes + start), length};
}

std::string descr_problem(const HeaderReader::Header &header) {
  if (!header.descr) return "holds records or a nested type (" + header.descr_text + ")";
  const std::string &descr = *header.descr;
  if (descr == "<f8") return "";
  if (descr == ">f8") return "holds big-endian float64 ('>f8'): save it as '<f8' (astype('<f8'))";
  return "holds " + header.descr_text + " values: only little-endian float64 ('<f8') is read "
         "(astype(numpy.float64))";
}

// Standard input cannot be mapped; a file named "-" is given as ./-.
void refuse_standard_input(const std::string &path) {
  if (path == "-") refuse(path, "standard input cannot be memory-mapped: give the path of a file");
}

}  // namespace

#ifdef _WIN32
MappedFile::MappedFile(const std::string &path) : path_(path) {
  refuse_standard_input(path);
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    refuse(path, "cannot open: Windows error " + std::to_string(GetLastError()));
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(file, &size) != 0;
  size_ = sized ? static_cast<std::size_t>(size.QuadPart) : 0;
  // Windows refuses to map an empty file, so it stays unmapped and is refused later for its
  // missing header.
  if (sized && size_ > 0) {
    mapping_ = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ != nullptr)
      data_ = static_cast<const unsigned char *>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  }
  // Saved before CloseHandle, which may change the last error. The view stays valid after the
  // file's handle is closed.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!sized || (size_ > 0 && data_ == nullptr)) {
    // The destructor does not run when the constructor throws, so the mapping's handle has to be
    // closed here.
    if (mapping_ != nullptr) CloseHandle(mapping_);
    refuse(path, "cannot map into memory: Windows error " + std::to_string(error));
  }
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}
#else
namespace {
std::string system_reason() { return std::strerror(errno); }
}  // namespace

MappedFile::MappedFile(const std::string &path) : path_(path) {
  refuse_standard_input(path);
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) refuse(path, "cannot open: " + system_reason());
  struct stat status;
  const bool stated = fstat(descriptor, &status) == 0;
  if (!stated || !S_ISREG(status.st_mode)) {
    // The reason is read before close, which may change errno. Pipes and directories are refused,
    // as only a regular file has a size to map.
    const std::string why = stated ? "not a regular file" : system_reason();
    close(descriptor);
    refuse(path, "cannot map into memory: " + why);
  }
  size_ = static_cast<std::size_t>(status.st_size);
  // mmap fails for a length of 0, so an empty file is left unmapped.
  if (size_ > 0) {
    void *mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED) {
      const std::string why = system_reason();
      close(descriptor);
      refuse(path, "cannot map into memory: " + why);
    }
    data_ = static_cast<const unsigned char *>(mapped);
  }
  // The mapping stays valid without the descriptor.
  close(descriptor);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<unsigned char *>(data_), size_);
}
#endif

Float64Array read_float64(const MappedFile &file) {
  std::size_t data_offset = 0;
  const std::string_view text = header_text(file, data_offset);
  const HeaderReader::Header header = HeaderReader(text, file.path()).read();
  if (const std::string problem = descr_problem(header); !problem.empty())
    refuse(file.path(), problem);
  if (header.fortran_order)
    refuse(file.path(), "is in Fortran order: save a C-ordered array (numpy.ascontiguousarray)");
  std::size_t count = 1;
  for (const std::size_t dim : header.shape) {
    // Keeps count * 8 within range as well as count. The test for 0 avoids a division by zero, and
    // once a dimension is 0 the count stays 0. An empty shape leaves 1, a single value.
    if (dim != 0 && count > std::numeric_limits<std::size_t>::max() / 8 / dim)
      refuse(file.path(), "its shape " + shape_text(header.shape) + " is too large");
    count *= dim;
  }
  // The header check ensures that data_offset is within the file, so the subtraction cannot wrap.
  // A shape of (3, 42, 8) needs 1008 values, 8064 bytes, and the file must hold exactly that many.
  const std::size_t needed = count * 8, present = file.size() - data_offset;
  if (present < needed)
    refuse(file.path(), "truncated: its shape " + shape_text(header.shape) + " needs " +
                            std::to_string(needed) + " bytes of values, the file holds " +
                            std::to_string(present));
  if (present > needed)
    refuse(file.path(), "has " + std::to_string(present - needed) +
                            " bytes after the values of its shape " + shape_text(header.shape));
  return {header.shape, file.data() + data_offset};
}

std::string shape_text(const std::vector<std::size_t> &shape) {
  std::string text = "(";
  for (std::size_t k = 0; k < shape.size(); ++k)
    text += (k ? ", " : "") + std::to_string(shape[k]);
  // One dimension is written as Python writes it, "(3,)".
  return text + (shape.size() == 1 ? ",)" : ")");
}

// The descr goes in as it stands, so the caller supplies a complete Python literal, with its
// quotes or brackets.
std::string record_header(const std::string &descr, std::size_t count) {
  std::string dictionary = "{'descr': " + descr + ", 'fortran_order': False, 'shape': (" +
                           std::to_string(count) + ",), }";
  // magic, version, length, dictionary, spaces, newline: a multiple of 64.
  const std::size_t preamble = magic.size() + 2 + 2;
  const std::size_t unpadded = preamble + dictionary.size() + 1;
  // The outer remainder avoids 64 needless spaces when the length already fits. A dictionary of 60
  // bytes makes 71 with preamble and newline, so 57 spaces bring it to 128.
  dictionary.append((64 - unpadded % 64) % 64, ' ');
  dictionary += '\n';
  // Checked after padding, because the padded length is what the two length bytes must hold.
  if (dictionary.size() > 0xffff) throw FormatError("a record type too long for a 1.0 header");
  std::string header(magic);
  header += '\x01';
  // Added as a character, since a string literal would end at its zero byte and add nothing.
  header += '\x00';
  header += static_cast<char>(dictionary.size() & 0xff);
  header += static_cast<char>(dictionary.size() >> 8);
  return header + dictionary;
}

}  // namespace cli::npy
