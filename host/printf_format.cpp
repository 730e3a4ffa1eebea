/*
 * Walks a format string from left to right, copying plain text and handing each conversion to the
 * C runtime's snprintf on its own, so that NaN can be taken out and written by hand. Each '%' is
 * parsed into a Conversion, whose spec is a small format string of its own, and the type letter
 * then picks the helper that reads and prints the argument. One va_list is passed by reference
 * through the parser and the helpers, so arguments must be consumed in exactly the order the
 * format names them, a '*' before the value it applies to.
 */
#include "printf_format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {
namespace {

// One conversion of a format string, split into the parts that decide how its
// argument is read and shown.
struct Conversion {
  std::string spec;    // the whole "%...c" text, with '*' replaced by numbers
  std::string flags;   // of "-+ #0"
  // Used for padding a NaN; every other conversion gets its width from the digits inside spec.
  int width = 0;
  std::string length;  // "", "hh", "h", "l", "ll", "j", "z", "t" or "L"
  char type = 0;
};

// T must be the type that spec asks for after default promotion, since snprintf reads the value by
// the letters in spec alone.
template <typename T>
void append_formatted(std::string &out, const std::string &spec, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  // A failed conversion adds nothing, and formatting goes on with the text after it.
  if (n < 0) return;
  // The returned length leaves out the terminating NUL, hence the strict comparison: 127
  // characters fit in small, while 128 need the second pass with a buffer of 129.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

// Builds the sign and the word, then pads with spaces to the width. A '0' flag and a precision
// have no effect here. "%+8f" with a positive NaN gives four spaces and "+nan"; "%-6F" with a
// negative one gives "-NAN" and two spaces.
void append_nan(std::string &out, const Conversion &c, bool negative) {
  const bool upper = c.type == 'E' || c.type == 'F' || c.type == 'G' || c.type == 'A';
  std::string text = negative                                   ? "-"
                     : c.flags.find('+') != std::string::npos ? "+"
                     : c.flags.find(' ') != std::string::npos ? " "
                                                              : "";
  text += upper ? "NAN" : "nan";
  const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
  const std::string pad(width > text.size() ? width - text.size() : 0, ' ');
  out += c.flags.find('-') != std::string::npos ? text + pad : pad + text;
}

// Takes one argument off args with the type its length and signedness call for; a wrong type here
// would also misread the arguments after it.
void append_integer(std::string &out, const Conversion &c, va_list &args) {
  const bool is_signed = c.type == 'd' || c.type == 'i';
  const std::string &l = c.length;
  // These lengths are all rewritten to "ll", so the runtime only needs to know that one. For
  // "%08zx" the last two characters are cut off, leaving "%08", and the spec becomes "%08llx".
  if (l == "ll" || l == "j" || l == "z" || l == "t" || l == "l") {
    // Read at the argument's own width, print through the widest form.
    std::string spec = c.spec.substr(0, c.spec.size() - 1 - l.size()) + "ll" + c.type;
    if (is_signed) {
      long long v = l == "ll" ? va_arg(args, long long)
                  : l == "j"  ? static_cast<long long>(va_arg(args, std::intmax_t))
                  : l == "z"  ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                  : l == "t"  ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                              : static_cast<long long>(va_arg(args, long));
      append_formatted(out, spec, v);
    } else {
      unsigned long long v = l == "ll" ? va_arg(args, unsigned long long)
                           : l == "j"  ? static_cast<unsigned long long>(va_arg(args, std::uintmax_t))
                           : l == "z"  ? static_cast<unsigned long long>(va_arg(args, std::size_t))
                           : l == "t"  ? static_cast<unsigned long long>(va_arg(args, std::size_t))
                                       : static_cast<unsigned long long>(va_arg(args, unsigned long));
      append_formatted(out, spec, v);
    }
    return;
  }
  // char and short arguments arrive promoted to int.
  if (is_signed)
    append_formatted(out, c.spec, va_arg(args, int));
  else
    append_formatted(out, c.spec, va_arg(args, unsigned int));
}

// The argument has to be read before it can be tested, and a NaN never reaches snprintf. The sign
// comes from signbit because comparing a NaN with zero is false either way.
void append_floating(std::string &out, const Conversion &c, va_list &args) {
  if (c.length == "L") {
    const long double v = va_arg(args, long double);
    if (std::isnan(v)) return append_nan(out, c, std::signbit(v));
    return append_formatted(out, c.spec, v);
  }
  const double v = va_arg(args, double);
  if (std::isnan(v)) return append_nan(out, c, std::signbit(v));
  append_formatted(out, c.spec, v);
}

// Reads one conversion starting at the '%' at format[i]; returns the index
// just past it, or npos when the format ends inside it.
std::size_t parse_conversion(std::string_view format, std::size_t i, va_list &args,
                             Conversion &c) {
  c = Conversion{};
  c.spec = "%";
  ++i;
  while (i < format.size() && std::strchr("-+ #0", format[i])) {
    c.flags += format[i];
    c.spec += format[i++];
  }
  if (i < format.size() && format[i] == '*') {
    // The width argument comes before the precision and the value in the list, so it is read here,
    // during parsing. A width of -5 turns "%*d" into "%-5d".
    c.width = va_arg(args, int);
    if (c.width < 0) {
      c.flags += '-';
      c.spec += '-';
      c.width = -c.width;
    }
    c.spec += std::to_string(c.width);
    ++i;
  } else {
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      c.width = c.width * 10 + (format[i] - '0');
      c.spec += format[i++];
      // Capping after each digit keeps the next multiplication by ten within int, however many
      // digits follow. The cap touches width only; spec keeps the digits as written.
      if (c.width > 100000) c.width = 100000;
    }
  }
  if (i < format.size() && format[i] == '.') {
    c.spec += format[i++];
    if (i < format.size() && format[i] == '*') {
      const int precision = va_arg(args, int);
      if (precision >= 0) c.spec += std::to_string(precision);
      else c.spec.pop_back();  // a negative precision counts as none
      ++i;
    } else {
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') c.spec += format[i++];
    }
  }
  // "hh" and "ll" are tried before "h" and "l"; the other way round, "%hhd" would match "h" and
  // take the second 'h' for the type.
  for (const char *length : {"hh", "ll", "h", "l", "j", "z", "t", "L"}) {
    if (format.substr(i).starts_with(length)) {
      c.length = length;
      c.spec += length;
      i += c.length.size();
      break;
    }
  }
  if (i >= format.size()) return std::string_view::npos;
  c.type = format[i];
  c.spec += c.type;
  return i + 1;
}

}  // namespace

std::string format_printf(const char *format_text, va_list args_in) {
  va_list args;
  // Where va_list is an array type, the parameter has decayed to a pointer and could not bind to
  // the helpers' va_list reference, so they work on a local copy. It needs the va_end below, which
  // is why the loop leaves by break and not by return.
  va_copy(args, args_in);
  const std::string_view format(format_text);
  std::string out;
  Conversion c;
  for (std::size_t i = 0; i < format.size();) {
    const std::size_t percent = format.find('%', i);
    // When no '%' is left, the count is npos and substr takes the whole rest of the text.
    out.append(format.substr(i, percent == std::string_view::npos ? percent : percent - i));
    if (percent == std::string_view::npos) break;
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out += '%';
      i = percent + 2;
      continue;
    }
    i = parse_conversion(format, percent, args, c);
    // A format that ends inside a conversion, such as "100%", gives "100" and nothing for the
    // unfinished part.
    if (i == std::string_view::npos) break;
    switch (c.type) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        append_integer(out, c, args);
        break;
      case 'c':
        append_formatted(out, c.spec, va_arg(args, int));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        append_floating(out, c, args);
        break;
      case 's': {
        const char *text = va_arg(args, const char *);
        append_formatted(out, c.spec, text != nullptr ? text : "(null)");
        break;
      }
      case 'p':
        append_formatted(out, c.spec, va_arg(args, void *));
        break;
      // The pointer is taken off the list though nothing is stored through it, so that later
      // conversions still read their own arguments.
      case 'n':
        (void)va_arg(args, int *);
        break;
      default:  // not a conversion: shown as written
        out += c.spec;
    }
  }
  va_end(args);
  return out;
}

}  // namespace host
