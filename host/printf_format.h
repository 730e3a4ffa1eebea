// C99 printf formatting with one spelling of NaN on every platform.
#pragma once

#include <cstdarg>
#include <string>

namespace host {

// Formats like vsnprintf, except that a NaN prints as glibc prints it ("nan",
// "-nan", "NAN" for the upper-case conversions, padded to the field width), so
// that console text is the same on every C runtime: mingw's, for one, drops
// the sign of a NaN. Any length; %n is not supported and prints nothing.
std::string format_printf(const char *format, va_list args);

}  // namespace host
