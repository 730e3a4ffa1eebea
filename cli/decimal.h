// The double nearest a decimal w x 10^q, found quickly for the decimals of
// everyday numbers (at most 19 digits, q from -38 to 19), and only where the
// quick way is sure of it: the caller's correctly rounded parser reads the
// others.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace cli::decimal {

inline constexpr int max_digits = 19;  // every w of 19 digits fits 64 bits
inline constexpr int min_exponent = -38, max_exponent = 19;

#ifdef __SIZEOF_INT128__

using u128 = unsigned __int128;

constexpr u128 power_of_ten(int k) {
  u128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// 10^-k as P x 2^-shift, P = floor(2^shift / 10^k) of 64 bits: the true
// value lies in [P, P + 1) x 2^-shift.
struct Reciprocal {
  std::uint64_t P;
  int shift;
};

constexpr Reciprocal reciprocal(int k) {
  const u128 divisor = power_of_ten(k);
  int bits = 0;  // of the divisor
  while (bits < 128 && (divisor >> bits) != 0) ++bits;
  const int shift = bits + 63;  // 2^shift / 10^k then lies in (2^63, 2^64)
  // Long division of 2^shift, one bit at a time; the remainder stays below
  // the divisor, so twice it fits 128 bits.
  u128 quotient = 0, remainder = 0;
  for (int bit = shift; bit >= 0; --bit) {
    remainder = 2 * remainder + (bit == shift ? 1 : 0);
    quotient = 2 * quotient + (remainder >= divisor ? 1 : 0);
    if (remainder >= divisor) remainder -= divisor;
  }
  return {static_cast<std::uint64_t>(quotient), shift};
}

inline constexpr auto reciprocals = [] {
  std::array<Reciprocal, 1 - min_exponent> table{};
  for (int k = 1; k <= -min_exponent; ++k) table[k] = reciprocal(k);
  return table;
}();

inline constexpr auto powers_of_ten = [] {
  std::array<std::uint64_t, max_exponent + 1> table{};
  for (int k = 0; k <= max_exponent; ++k) table[k] = static_cast<std::uint64_t>(power_of_ten(k));
  return table;
}();

// The 53 leading bits of a number whose 64 leading bits are `top` (the
// first set), rounded to nearest, or none where the bits below `top` could
// decide: at a tie of the 64 bits.
inline std::optional<std::uint64_t> rounded_leading_bits(std::uint64_t top) {
  constexpr std::uint64_t half = std::uint64_t{1} << 10;
  const std::uint64_t below = top & (2 * half - 1);
  if (below == half) return std::nullopt;
  return (top >> 11) + (below > half ? 1 : 0);
}

// v's 64 bits from bit 127 - shift down (v below 2^(128 - shift)).
inline std::uint64_t bits_at(u128 v, int shift) {
  const auto high = static_cast<std::uint64_t>(v >> 64), low = static_cast<std::uint64_t>(v);
  return shift == 0 ? high : high << shift | low >> (64 - shift);
}

// The double m x 2^(exponent - 52), m the 53 leading bits rounded (2^52 to
// 2^53): a normal number.
inline double normal_double(std::uint64_t m, int exponent) {
  constexpr std::uint64_t implicit_bit = std::uint64_t{1} << 52;
  if (m == 2 * implicit_bit) {  // rounded up to the next power of two
    m = implicit_bit;
    ++exponent;
  }
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52 |
                               (m - implicit_bit));
}

// Rounding to the nearest double is exact arithmetic on integers: for
// q >= 0, w x 10^q is an integer of at most 128 bits. For q < 0 the value
// lies in [w P, w P + w) x 2^-shift; where both ends round to the same
// double, so does every number between them, the value too; otherwise,
// rarely, the value lies too near a tie to tell. Either value is far from
// the subnormals and from overflow.
inline std::optional<double> nearest_double(std::uint64_t w, int q) {
  if (w == 0) return 0.0;
  if (q >= 0) {
    if (q > max_exponent) return std::nullopt;
    const u128 value = static_cast<u128>(w) * powers_of_ten[q];
    const auto high = static_cast<std::uint64_t>(value >> 64);
    if (high == 0) return static_cast<double>(static_cast<std::uint64_t>(value));
    const int shift = std::countl_zero(high);
    const auto m = rounded_leading_bits(bits_at(value, shift));
    if (!m) return std::nullopt;
    return normal_double(*m, 127 - shift);
  }
  if (q < min_exponent) return std::nullopt;
  const Reciprocal &r = reciprocals[-q];
  const u128 low = static_cast<u128>(w) * r.P;  // at least 2^63, below 2^128 - w
  const u128 high = low + w;
  const auto high_word = static_cast<std::uint64_t>(high >> 64);
  if (high_word == 0) return std::nullopt;  // w = 1: the caller's parser is quick enough
  const int shift = std::countl_zero(high_word);
  const std::uint64_t low_top = bits_at(low, shift);
  if ((low_top >> 63) == 0) return std::nullopt;  // the ends straddle a power of two
  const auto m = rounded_leading_bits(low_top);
  if (!m || m != rounded_leading_bits(bits_at(high, shift))) return std::nullopt;
  return normal_double(*m, 127 - shift - r.shift);
}

#else  // without 128-bit integers the caller's parser reads every number

inline std::optional<double> nearest_double(std::uint64_t, int) { return std::nullopt; }

#endif

}  // namespace cli::decimal
