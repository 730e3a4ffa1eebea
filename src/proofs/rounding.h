// The rounding tools of the proofs: bounds that hold in exact arithmetic on
// rounded sums, the neighbours of a rounded result, and exact sums for what
// a bound cannot decide.
//
// A rounded sum of n <= 42 rounded products a_k b_k, added in order, is
// within gamma_n * sum |a_k b_k| + 2 n eta of the exact sum (gamma_n =
// n u / (1 - n u), u = 2^-53, eta = 2^-1075 the largest error of a product
// that underflows); and sum |a_k b_k| <= t / (1 - u)^n + n eta / (1 - u) for
// the rounded sum t of the rounded |a_k b_k|. So |error| <= 2^-47 t + 2^-1068
// with room to spare: gamma_42 (1 + gamma_42) < 4.7e-15 < 2^-47 = 7.1e-15,
// and 3 * 42 eta < 2^-1068.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "proofs/feasibility.h"

namespace polyfeas::rounding {

inline constexpr double error_per_magnitude = room_per_magnitude / 2;
inline constexpr double error_floor = 0x1p-1068;
inline constexpr double infinity = std::numeric_limits<double>::infinity();

// The neighbours of a rounded result, as std::nextafter gives them toward
// +Inf and -Inf (which the library does not inline): one of them lies beyond
// the exact value of the operation, whichever way round to nearest went.
// Stepping the bits of a finite double away from zero gives the next larger
// magnitude, Inf after the largest; toward zero the next smaller one.
inline double above(double x) {
  if (std::isnan(x) || x == infinity) return x;
  if (x == 0.0) return std::numeric_limits<double>::denorm_min();
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}
inline double below(double x) { return -above(-x); }

// A rounded sum of products and the rounded sum of their magnitudes, which
// bounds its error.
struct RoundedSum {
  double value = 0.0;
  double magnitude = 0.0;
};

inline void add_product(RoundedSum &sum, double a, double b) {
  const double product = a * b;
  sum.value = sum.value + product;
  sum.magnitude = sum.magnitude + std::fabs(product);
}

// An upper bound on |exact sum - sum.value|; Inf where the sums overflowed
// or met a value that is not finite.
inline double error_bound(const RoundedSum &sum) {
  if (!std::isfinite(sum.value) || !std::isfinite(sum.magnitude)) return infinity;
  return above(above(sum.magnitude * error_per_magnitude) + error_floor);
}

// ---- Exact sums, for the rows that the bound cannot decide -----------------------

// Knuth's TwoSum: s + e == a + b exactly, for any finite a, b whose sum does
// not overflow.
inline void two_sum(double a, double b, double &s, double &e) {
  s = a + b;
  const double b_virtual = s - a;
  const double a_virtual = s - b_virtual;
  e = (a - a_virtual) + (b - b_virtual);
}

// Dekker's split: hi + lo == a, each with at most 26 significant bits, for
// |a| <= 2^995 (so that the scaled value cannot overflow).
inline void split(double a, double &hi, double &lo) {
  const double scaled = 134217729.0 * a;  // 2^27 + 1
  hi = scaled - (scaled - a);
  lo = a - hi;
}

inline constexpr double largest_exact_factor = 0x1p995;
// Products at least this large (or exactly zero) have an error term that is
// itself a double: no bit of it falls below the subnormal range.
inline constexpr double smallest_exact_product = 0x1p-960;
// Below this, a sum of up to 84 terms and its partial sums cannot overflow.
inline constexpr double largest_exact_term = 0x1p1000;

// Dekker's TwoProduct without a fused multiply-add: p + e == a * b exactly;
// false where that cannot be guaranteed.
inline bool two_product(double a, double b, double &p, double &e) {
  p = a * b;
  e = 0.0;
  if (a == 0.0 || b == 0.0) return true;
  if (!(std::fabs(a) <= largest_exact_factor && std::fabs(b) <= largest_exact_factor))
    return false;
  if (!(std::fabs(p) >= smallest_exact_product && std::fabs(p) < largest_exact_term))
    return false;
  double a_hi, a_lo, b_hi, b_lo;
  split(a, a_hi, a_lo);
  split(b, b_hi, b_lo);
  e = (((a_hi * b_hi - p) + a_hi * b_lo) + a_lo * b_hi) + a_lo * b_lo;
  return true;
}

// A sum of doubles kept exactly as a nonoverlapping expansion, smallest
// component first (Shewchuk's Grow-Expansion, which needs round to nearest
// with ties to even: the default).
template <int capacity>
struct ExactSum {
  double component[capacity];
  int count = 0;

  void add(double x) {
    if (x == 0.0) return;  // nothing to add, and no component to carry
    for (int k = 0; k < count; ++k) two_sum(x, component[k], x, component[k]);
    component[count++] = x;
  }

  // The sign of the exact sum: that of its largest nonzero component, which
  // outweighs all the others together.
  int sign() const {
    for (int k = count - 1; k >= 0; --k)
      if (component[k] != 0.0) return component[k] > 0.0 ? 1 : -1;
    return 0;
  }
};

}  // namespace polyfeas::rounding
