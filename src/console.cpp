// The formatter is the C runtime's snprintf, one conversion at a time, with
// NaN spelled here: runtimes disagree on it (mingw's drops the sign), and the
// console text is part of what must be the same on every platform. It works
// in fixed buffers, so that printing from a solve allocates nothing.

// mingw's own printf family prints %e with three exponent digits; the C99 one
// is what every other runtime prints.
#if defined(__MINGW32__) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif

#include "console.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace polyfeas {
namespace {

// A short text of fixed capacity; what does not fit is dropped, which only a
// conversion directive of absurd length could cause.
template <std::size_t Capacity>
struct ShortText {
  char text[Capacity + 1] = {};
  std::size_t length = 0;

  void add(char c) {
    if (length < Capacity) text[length++] = c;
    text[length] = '\0';
  }
  void add(std::string_view more) {
    for (char c : more) add(c);
  }
  bool has(char c) const { return std::memchr(text, c, length) != nullptr; }
  bool is(std::string_view other) const { return std::string_view(text, length) == other; }
};

// One conversion of a format string, split into the parts that decide how its
// argument is read and shown.
struct Conversion {
  ShortText<40> directive;  // the whole "%...c" text, with '*' replaced by numbers
  ShortText<5> flags;   // of "-+ #0"
  int width = 0;
  ShortText<2> length;  // "", "hh", "h", "l", "ll", "j", "z", "t" or "L"
  char type = 0;
};

void append(TextSink sink, std::string_view text) {
  if (!text.empty()) sink.append(sink.user, text.data(), text.size());
}

void append_padding(TextSink sink, std::size_t count) {
  static constexpr char blanks[] = "                                ";
  constexpr std::size_t chunk = sizeof blanks - 1;
  for (; count > chunk; count -= chunk) append(sink, {blanks, chunk});
  append(sink, {blanks, count});
}

template <typename T>
void append_formatted(TextSink sink, const char *directive, T value) {
  char small[512];
  const int n = std::snprintf(small, sizeof small, directive, value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    append(sink, {small, static_cast<std::size_t>(n)});
    return;
  }
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  const std::unique_ptr<char[]> big(new char[size]);
  std::snprintf(big.get(), size, directive, value);
  append(sink, {big.get(), static_cast<std::size_t>(n)});
}

void append_nan(TextSink sink, const Conversion &c, bool negative) {
  const bool upper = c.type == 'E' || c.type == 'F' || c.type == 'G' || c.type == 'A';
  ShortText<4> text;
  if (negative)
    text.add('-');
  else if (c.flags.has('+'))
    text.add('+');
  else if (c.flags.has(' '))
    text.add(' ');
  text.add(upper ? "NAN" : "nan");
  const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
  const std::size_t pad = width > text.length ? width - text.length : 0;
  const bool left = c.flags.has('-');
  if (!left) append_padding(sink, pad);
  append(sink, {text.text, text.length});
  if (left) append_padding(sink, pad);
}

// The directive with its length modifier replaced by "ll": every integer argument
// is printed through the widest form after it has been read at its own width.
ShortText<40> widened(const Conversion &c) {
  ShortText<40> directive;
  directive.add(std::string_view(c.directive.text, c.directive.length - 1 - c.length.length));
  directive.add("ll");
  directive.add(c.type);
  return directive;
}

void append_integer(TextSink sink, const Conversion &c, std::va_list &args) {
  const bool is_signed = c.type == 'd' || c.type == 'i';
  const auto &l = c.length;
  if (l.is("ll") || l.is("j") || l.is("z") || l.is("t") || l.is("l")) {
    const ShortText<40> directive = widened(c);
    if (is_signed) {
      const long long v = l.is("ll")  ? va_arg(args, long long)
                          : l.is("j") ? static_cast<long long>(va_arg(args, std::intmax_t))
                          : l.is("z") ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                          : l.is("t") ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                                      : static_cast<long long>(va_arg(args, long));
      append_formatted(sink, directive.text, v);
    } else {
      const unsigned long long v =
          l.is("ll")  ? va_arg(args, unsigned long long)
          : l.is("j") ? static_cast<unsigned long long>(va_arg(args, std::uintmax_t))
          : l.is("z") ? static_cast<unsigned long long>(va_arg(args, std::size_t))
          : l.is("t") ? static_cast<unsigned long long>(va_arg(args, std::size_t))
                      : static_cast<unsigned long long>(va_arg(args, unsigned long));
      append_formatted(sink, directive.text, v);
    }
    return;
  }
  // char and short arguments arrive promoted to int.
  if (is_signed)
    append_formatted(sink, c.directive.text, va_arg(args, int));
  else
    append_formatted(sink, c.directive.text, va_arg(args, unsigned int));
}

void append_floating(TextSink sink, const Conversion &c, std::va_list &args) {
  if (c.length.is("L")) {
    const long double v = va_arg(args, long double);
    if (std::isnan(v)) return append_nan(sink, c, std::signbit(v));
    return append_formatted(sink, c.directive.text, v);
  }
  const double v = va_arg(args, double);
  if (std::isnan(v)) return append_nan(sink, c, std::signbit(v));
  append_formatted(sink, c.directive.text, v);
}

void add_number(ShortText<40> &directive, int value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  if (n > 0) directive.add(std::string_view(digits, static_cast<std::size_t>(n)));
}

// Reads one conversion starting at the '%' at format[i]; returns the index
// just past it, or npos when the format ends inside it.
std::size_t parse_conversion(std::string_view format, std::size_t i, std::va_list &args,
                             Conversion &c) {
  c = Conversion{};
  c.directive.add('%');
  ++i;
  while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0') {
    c.flags.add(format[i]);
    c.directive.add(format[i++]);
  }
  if (i < format.size() && format[i] == '*') {
    c.width = va_arg(args, int);
    if (c.width < 0) {
      c.flags.add('-');
      c.directive.add('-');
      c.width = c.width == INT32_MIN ? 100000 : -c.width;
    }
    if (c.width > 100000) c.width = 100000;
    add_number(c.directive, c.width);
    ++i;
  } else {
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      c.width = c.width * 10 + (format[i] - '0');
      if (c.width > 100000) c.width = 100000;
      ++i;
    }
    if (c.width > 0) add_number(c.directive, c.width);
  }
  if (i < format.size() && format[i] == '.') {
    ++i;
    int precision = 0;
    bool given = true;
    if (i < format.size() && format[i] == '*') {
      precision = va_arg(args, int);
      given = precision >= 0;  // a negative precision counts as none
      ++i;
    } else {
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        precision = precision * 10 + (format[i] - '0');
        if (precision > 100000) precision = 100000;
        ++i;
      }
    }
    if (given) {
      c.directive.add('.');
      add_number(c.directive, precision);
    }
  }
  for (const char *length : {"hh", "ll", "h", "l", "j", "z", "t", "L"}) {
    if (format.substr(i).starts_with(length)) {
      c.length.add(length);
      c.directive.add(length);
      i += c.length.length;
      break;
    }
  }
  if (i >= format.size()) return std::string_view::npos;
  c.type = format[i];
  c.directive.add(c.type);
  return i + 1;
}

// Text collected for Console::write, handed on whenever the buffer fills.
struct LineBuffer {
  const Console &console;
  char text[256];
  std::size_t length = 0;

  void flush() {
    if (length == 0) return;
    text[length] = '\0';
    console.write(console.user, text);
    length = 0;
  }
  static void append(void *user, const char *more, std::size_t count) {
    auto &buffer = *static_cast<LineBuffer *>(user);
    while (count > 0) {
      const std::size_t room = sizeof buffer.text - 1 - buffer.length;
      const std::size_t taken = count < room ? count : room;
      std::memcpy(buffer.text + buffer.length, more, taken);
      buffer.length += taken;
      more += taken;
      count -= taken;
      if (buffer.length == sizeof buffer.text - 1) buffer.flush();
    }
  }
};

}  // namespace

void format_text(TextSink sink, const char *format_text, std::va_list args_in) {
  std::va_list args;
  va_copy(args, args_in);
  const std::string_view format(format_text);
  Conversion c;
  for (std::size_t i = 0; i < format.size();) {
    const std::size_t percent = format.find('%', i);
    append(sink, format.substr(i, percent == std::string_view::npos ? percent : percent - i));
    if (percent == std::string_view::npos) break;
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      append(sink, "%");
      i = percent + 2;
      continue;
    }
    i = parse_conversion(format, percent, args, c);
    if (i == std::string_view::npos) break;
    switch (c.type) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        append_integer(sink, c, args);
        break;
      case 'c':
        append_formatted(sink, c.directive.text, va_arg(args, int));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        append_floating(sink, c, args);
        break;
      case 's': {
        const char *text = va_arg(args, const char *);
        if (text == nullptr) text = "(null)";
        // Text passed through as it is needs no buffer, however long.
        if (c.directive.is("%s"))
          append(sink, text);
        else
          append_formatted(sink, c.directive.text, text);
        break;
      }
      case 'p':
        append_formatted(sink, c.directive.text, va_arg(args, void *));
        break;
      case 'n':
        (void)va_arg(args, int *);
        break;
      default:  // not a conversion: shown as written
        append(sink, {c.directive.text, c.directive.length});
    }
  }
  va_end(args);
}

void print(const Console &console, const char *format, ...) {
  if (console.write == nullptr || format == nullptr) return;
  LineBuffer buffer{console};
  std::va_list args;
  va_start(args, format);
  format_text({LineBuffer::append, &buffer}, format, args);
  va_end(args);
  buffer.flush();
}

}  // namespace polyfeas
