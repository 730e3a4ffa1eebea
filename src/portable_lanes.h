// The lanes of lanes.h in standard C++, for compilers without GCC's vector
// extensions (MSVC), and for GCC and Clang where POLYFEAS_PORTABLE_LANES is
// defined: a struct of Width doubles whose operators apply the scalar
// operation to each lane on its own, lane 0 first. A lane thus performs the
// IEEE operation that the same lane of the vector form performs, and gives
// its bits.
//
// Included by lanes.h only.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

template <int Width>
struct Lanes {
  double lane[Width];

  constexpr double operator[](int c) const { return lane[c]; }
  constexpr double &operator[](int c) { return lane[c]; }
};

// The result of comparing two Lanes: all bits set where it holds, as the
// vector form's comparisons give.
template <int Width>
struct LaneMask {
  long long lane[Width];

  constexpr long long operator[](int c) const { return lane[c]; }
};

template <int Width>
using lanes = Lanes<Width>;
template <int Width>
using lane_mask = LaneMask<Width>;

// Copied with memcpy to and from arrays of doubles, as the vectors are.
static_assert(std::is_trivially_copyable_v<Lanes<2>> && sizeof(Lanes<2>) == 2 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Lanes<4>> && sizeof(Lanes<4>) == 4 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Lanes<8>> && sizeof(Lanes<8>) == 8 * sizeof(double));

// {value(0), ..., value(Width - 1)}: one initializer, evaluated in lane order.
template <class Result, int Width, class Value>
[[gnu::always_inline]] inline Result each_lane(Value value) {
  return [&]<std::size_t... c>(std::index_sequence<c...>) {
    return Result{value(static_cast<int>(c))...};
  }(std::make_index_sequence<Width>{});
}

template <int Width, class Operation>
[[gnu::always_inline]] inline Lanes<Width> lane_by_lane(Lanes<Width> a, Lanes<Width> b,
                                                        Operation operation) {
  return each_lane<Lanes<Width>, Width>([&](int c) { return operation(a[c], b[c]); });
}

template <int Width, class Relation>
[[gnu::always_inline]] inline LaneMask<Width> compare(Lanes<Width> a, Lanes<Width> b,
                                                      Relation relation) {
  return each_lane<LaneMask<Width>, Width>(
      [&](int c) { return relation(a[c], b[c]) ? -1LL : 0LL; });
}

template <int W>
[[gnu::always_inline]] inline Lanes<W> operator+(Lanes<W> a, Lanes<W> b) {
  return lane_by_lane(a, b, std::plus<>{});
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> operator-(Lanes<W> a, Lanes<W> b) {
  return lane_by_lane(a, b, std::minus<>{});
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> operator*(Lanes<W> a, Lanes<W> b) {
  return lane_by_lane(a, b, std::multiplies<>{});
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> operator/(Lanes<W> a, Lanes<W> b) {
  return lane_by_lane(a, b, std::divides<>{});
}
// A sign flip, as in the vector form: -(+0.0) is -0.0, which 0.0 - x is not.
template <int W>
[[gnu::always_inline]] inline Lanes<W> operator-(Lanes<W> a) {
  return each_lane<Lanes<W>, W>([&](int c) { return -a[c]; });
}

template <int W>
[[gnu::always_inline]] inline Lanes<W> &operator+=(Lanes<W> &a, Lanes<W> b) {
  return a = a + b;
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> &operator-=(Lanes<W> &a, Lanes<W> b) {
  return a = a - b;
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> &operator*=(Lanes<W> &a, Lanes<W> b) {
  return a = a * b;
}
template <int W>
[[gnu::always_inline]] inline Lanes<W> &operator/=(Lanes<W> &a, Lanes<W> b) {
  return a = a / b;
}

// Each relation as itself: with a NaN every one but != is false, so that
// a > b is not !(a <= b).
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator<(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::less<>{});
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator>(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::greater<>{});
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator<=(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::less_equal<>{});
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator>=(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::greater_equal<>{});
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator==(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::equal_to<>{});
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator!=(Lanes<W> a, Lanes<W> b) {
  return compare(a, b, std::not_equal_to<>{});
}

// Masks combine lane by lane, as the vector extensions' do.
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator&(LaneMask<W> a, LaneMask<W> b) {
  return each_lane<LaneMask<W>, W>([&](int c) { return a[c] & b[c]; });
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator|(LaneMask<W> a, LaneMask<W> b) {
  return each_lane<LaneMask<W>, W>([&](int c) { return a[c] | b[c]; });
}
template <int W>
[[gnu::always_inline]] inline LaneMask<W> operator~(LaneMask<W> a) {
  return each_lane<LaneMask<W>, W>([&](int c) { return ~a[c]; });
}

// Per lane, if_set where the mask is set and if_clear elsewhere, every bit
// of the chosen value.
template <int W>
[[gnu::always_inline]] inline Lanes<W> select_lanes(LaneMask<W> mask, Lanes<W> if_set,
                                                    Lanes<W> if_clear) {
  return each_lane<Lanes<W>, W>([&](int c) { return mask[c] != 0 ? if_set[c] : if_clear[c]; });
}

template <int W>
[[gnu::always_inline]] inline bool any_lane(LaneMask<W> mask) {
  long long any = 0;
  for (int c = 0; c < W; c++) any |= mask[c];
  return any != 0;
}

// column[d][c] = row[c][d] for c, d < Width: a square block transposed.
template <int Width>
[[gnu::always_inline]] inline void transpose(const Lanes<Width> (&row)[Width],
                                             Lanes<Width> (&column)[Width]) {
  for (int d = 0; d < Width; ++d)
    for (int c = 0; c < Width; ++c) column[d][c] = row[c][d];
}

// Orders no instruction: the vector form's register barrier has no standard
// equivalent, and it only steers scheduling, never the arithmetic.
template <int W>
[[gnu::always_inline]] inline void keep_in_step(Lanes<W> &) {}

}  // namespace
