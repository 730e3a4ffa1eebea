#include "fast_line.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "decimal.h"

namespace cli {
namespace {

constexpr std::size_t rows = 42, cols = 8;

// Deeper settings are left to the general reader, which counts the depth
// of the whole line.
constexpr int settings_depth = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the line; each step is false where the text leaves the
// usual form, and the line then goes to the general reader.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r' || *at_ == '\n')) ++at_;
  }

  // The next character, after white space: c.
  bool take(char c) {
    skip_space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool at_end() {
    skip_space();
    return at_ == end_;
  }

  // A key without escapes and its colon.
  bool key(std::string_view &name) {
    if (!take('"')) return false;
    const char *start = at_;
    while (at_ < end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20)
      ++at_;
    if (at_ == end_ || *at_ != '"') return false;
    name = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return take(':');
  }

  // A JSON number, correctly rounded as the general reader rounds it, or
  // one of the strings "NaN", "Inf", "-Inf". Its digits are gathered as
  // they are checked; a number the quick rounding cannot settle is read
  // again by std::from_chars.
  bool number(double &x) {
    skip_space();
    if (at_ < end_ && *at_ == '"') return word(x);
    const char *start = at_;
    const bool negative = at_ < end_ && *at_ == '-';
    if (negative) ++at_;
    Digits digits;
    const char *integer = at_;
    if (at_ < end_ && *at_ == '0') ++at_;
    else if (!gather(digits)) return false;
    const char *point = at_;
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      const char *fraction = at_;
      if (!gather(digits)) return false;
      digits.exponent -= static_cast<int>(at_ - fraction);
    }
    const char *fraction_end = at_;
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E') && !exponent(digits)) return false;
    const std::optional<double> quick =
        digits.count <= decimal::max_digits ? decimal::nearest_double(digits.w, digits.exponent)
                                            : std::nullopt;
    if (quick) x = negative ? -*quick : *quick;
    else if (!parse_again(start, integer, point, fraction_end, x)) return false;
    // The general reader reads an integer -0 as 0; a zero with its sign is
    // rare enough to leave to it.
    return !(x == 0 && negative);
  }

  // The text of an object, its brackets matched outside its strings; the
  // general reader of settings then reads it whole.
  bool object_text(std::string_view &text) {
    skip_space();
    if (at_ == end_ || *at_ != '{') return false;
    const char *start = at_;
    int depth = 0;
    bool in_string = false;
    for (; at_ < end_; ++at_) {
      const char c = *at_;
      if (in_string) {
        if (c == '"') in_string = false;
        else if (c == '\\' && ++at_ == end_) return false;  // past the escaped character
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++depth > settings_depth) return false;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        ++at_;
        text = std::string_view(start, static_cast<std::size_t>(at_ - start));
        return true;
      }
    }
    return false;
  }

 private:
  // The digits of a number so far: their value while it fits (count at
  // most decimal::max_digits), and the power of ten they are scaled by.
  struct Digits {
    std::uint64_t w = 0;
    int count = 0;
    int exponent = 0;
  };

  // A run of digits, at least one, eight at a time where the line has them.
  bool gather(Digits &digits) {
    const char *start = at_;
    std::uint32_t eight;
    while (end_ - at_ >= 8 && eight_digits(at_, eight)) {
      digits.w = digits.w * 100000000 + eight;
      digits.count += 8;
      at_ += 8;
    }
    for (; at_ < end_ && is_digit(*at_); ++at_) {
      digits.w = digits.w * 10 + static_cast<std::uint64_t>(*at_ - '0');
      ++digits.count;
    }
    return at_ > start;  // past max_digits w has wrapped: it is not used then
  }

  // The exponent's digits added to the scale; one too large to matter to
  // the quick rounding leaves the number to std::from_chars.
  bool exponent(Digits &digits) {
    ++at_;
    const bool negative = at_ < end_ && *at_ == '-';
    if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    const char *start = at_;
    int value = 0;
    for (; at_ < end_ && is_digit(*at_); ++at_)
      if (value < 1000) value = 10 * value + (*at_ - '0');
    if (at_ == start) return false;
    digits.exponent += negative ? -value : value;
    return true;
  }

  // Eight digits at `from` as their value, read at once (little-endian
  // machines): each byte's digit, then pairs, fours and the eight combined.
  static bool eight_digits(const char *from, std::uint32_t &value) {
    if constexpr (std::endian::native != std::endian::little) {
      return false;
    } else {
      std::uint64_t bytes;
      std::memcpy(&bytes, from, 8);
      const bool all_digits = ((bytes & 0xF0F0F0F0F0F0F0F0) |
                               (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
                              0x3333333333333333;
      if (!all_digits) return false;
      bytes -= 0x3030303030303030;
      bytes = bytes * 10 + (bytes >> 8);
      bytes = (((bytes & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
               (((bytes >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
              32;
      value = static_cast<std::uint32_t>(bytes);
      return true;
    }
  }

  bool word(double &x) {
    const auto rest = std::string_view(at_, static_cast<std::size_t>(end_ - at_));
    for (const auto &[text, value] :
         {std::pair{std::string_view("\"NaN\""), std::numeric_limits<double>::quiet_NaN()},
          std::pair{std::string_view("\"Inf\""), std::numeric_limits<double>::infinity()},
          std::pair{std::string_view("\"-Inf\""), -std::numeric_limits<double>::infinity()}}) {
      if (rest.starts_with(text)) {
        at_ += text.size();
        x = value;
        return true;
      }
    }
    return false;
  }

  // A number the quick rounding left to std::from_chars, which rounds every
  // number correctly.
  [[gnu::noinline]] bool parse_again(const char *start, const char *integer, const char *point,
                                     const char *fraction_end, double &x) const {
    const auto [stop, error] = std::from_chars(start, at_, x);
    if (error == std::errc::result_out_of_range && underflows(integer, point, fraction_end)) {
      x = 0;  // the general reader's zero; a negative one is left to it
      return true;
    }
    return error == std::errc() && stop == at_;
  }

  // Whether a number out of range is too small rather than too large: its
  // leading digit lies after the decimal point, counting the exponent.
  bool underflows(const char *integer, const char *point, const char *fraction_end) const {
    long order = point - integer - 1;  // of the leading digit, if the integer part has one
    if (*integer == '0') {
      const char *digit = point + 1;
      while (digit < fraction_end && *digit == '0') ++digit;
      order = -(digit - point);
    }
    if (fraction_end < at_) {
      long exponent = 0;
      const char *digit = fraction_end + 1;
      const bool negative = *digit == '-';
      if (*digit == '-' || *digit == '+') ++digit;
      for (; digit < at_ && exponent < 100000; ++digit) exponent = 10 * exponent + (*digit - '0');
      order += negative ? -exponent : exponent;
    }
    return order < 0;
  }

  const char *at_;
  const char *end_;
};

// `count` numbers written `stride` apart.
bool read_numbers(Scanner &scan, std::size_t count, double *into, std::size_t stride) {
  if (!scan.take('[')) return false;
  for (std::size_t k = 0; k < count; ++k)
    if ((k > 0 && !scan.take(',')) || !scan.number(into[k * stride])) return false;
  return scan.take(']');
}

bool read_A(Scanner &scan, double *A) {
  if (!scan.take('[')) return false;
  for (std::size_t i = 0; i < rows; ++i)
    if ((i > 0 && !scan.take(',')) || !read_numbers(scan, cols, A + i, rows)) return false;
  return scan.take(']');
}

// The fields of an object, each read by `field(key)` (false: a key it does
// not take, or a value it cannot read).
template <class Field>
bool read_object(Scanner &scan, Field field) {
  if (!scan.take('{')) return false;
  do {
    std::string_view key;
    if (!scan.key(key) || !field(key)) return false;
  } while (scan.take(','));
  return scan.take('}');
}

// "A" and "b", each once; any other key is the general reader's.
bool read_params(Scanner &scan, double *A, double *b) {
  bool have_A = false, have_b = false;
  const bool read = read_object(scan, [&](std::string_view key) {
    if (key == "A" && !have_A) return have_A = read_A(scan, A);
    if (key == "b" && !have_b) return have_b = read_numbers(scan, rows, b, 1);
    return false;
  });
  return read && have_A && have_b;
}

}  // namespace

bool FastLineReader::read(std::string_view line, double *A, double *b,
                          std::optional<std::string_view> &settings) {
  settings.reset();
  Scanner scan(line);
  bool have_params = false;
  const bool read = read_object(scan, [&](std::string_view key) {
    if (key == "params" && !have_params) return have_params = read_params(scan, A, b);
    if (key == "settings" && !settings) {
      std::string_view text;
      if (!scan.object_text(text)) return false;
      settings = text;
      return true;
    }
    return false;
  });
  return read && have_params && scan.at_end();
}

}  // namespace cli
