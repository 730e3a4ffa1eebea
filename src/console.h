// Console text: C99 printf formatting with one spelling of NaN on every C
// runtime, and the printing of a context's lines through its Console.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "context.h"

namespace polyfeas {

// Receives formatted text piece by piece, in order.
struct TextSink {
  void (*append)(void *user, const char *text, std::size_t length);
  void *user;
};

// Formats like vsnprintf, except that a NaN prints as glibc prints it ("nan",
// "-nan", "NAN" for the upper-case conversions, padded to the field width), so
// that console text is the same on every C runtime: mingw's, for one, drops
// the sign of a NaN. Any length; %n is not supported and prints nothing.
// Allocates only for a single conversion longer than 512 characters.
void format_text(TextSink sink, const char *format, std::va_list args);

// Formats and hands the text to console.write, at most 255 bytes at a time;
// nothing at all when console.write is null.
#if defined(__GNUC__)
[[gnu::format(printf, 2, 3)]]
#endif
void print(const Console &console, const char *format, ...);

}  // namespace polyfeas
