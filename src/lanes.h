// Lanes: two, four or eight doubles side by side, for kernels that compute
// several independent results per instruction.
//
// GCC and Clang compile the element-wise operations on these vectors to SSE2,
// AVX or AVX-512 on x86-64 and to NEON on arm64; each lane is one IEEE operation, so a
// lane gives the bits of the scalar operation it replaces, in the same order.
// Compilers without GCC's vector extensions (MSVC) get the same interface in
// standard C++ from portable_lanes.h, with the same operation in every lane;
// defining POLYFEAS_PORTABLE_LANES (cmake/PortableLanes.cmake) gives GCC and
// Clang that form too, so that the tests can hold it to the same bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "build_list.h"
#include "for_each_index.h"

#if !defined(POLYFEAS_PORTABLE_LANES) && !defined(__GNUC__) && !defined(__clang__)
#define POLYFEAS_PORTABLE_LANES
#endif
#if defined(POLYFEAS_PORTABLE_LANES)
#include "portable_lanes.h"
#endif

// What the kernels may count on in this compilation's instruction set
// (src/instruction_sets/<name>/vectors.h): an instruction-set build's own,
// the baseline's of the processor elsewhere.
#define POLYFEAS_VECTORS_HEADER_OF_BUILD(build) POLYFEAS_VECTORS_HEADER_OF_NAMED(build)
#define POLYFEAS_VECTORS_HEADER_OF_NAMED(build) POLYFEAS_VECTORS_HEADER_##build
#if defined(POLYFEAS_BUILD)
#include POLYFEAS_VECTORS_HEADER_OF_BUILD(POLYFEAS_BUILD)
#define POLYFEAS_VECTORS instruction_set::POLYFEAS_BUILD
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#include "instruction_sets/neon/vectors.h"
#define POLYFEAS_VECTORS instruction_set::neon
#elif defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include "instruction_sets/sse2/vectors.h"
#define POLYFEAS_VECTORS instruction_set::sse2
#else
#include "instruction_sets/generic/vectors.h"
#define POLYFEAS_VECTORS instruction_set::generic
#endif

// Local to each compilation: every build of the solver (builds.h) includes
// this header, and none may end up calling another's copy.
namespace {

using this_instruction_set = POLYFEAS_VECTORS;
#undef POLYFEAS_VECTORS

// The vector registers the kernels may count on: 16 on x86-64 up to AVX2, 32
// with AVX-512 and on arm64.
inline constexpr int vector_registers = this_instruction_set::registers;

// The widest vectors the kernels use: in an instruction-set build, the lanes
// of its line in sources.txt (eight in the AVX-512 build, four in the AVX2
// build); two elsewhere, and two on Windows in every build, where GCC cannot
// align the stack for spilled 256- and 512-bit registers.
#define POLYFEAS_LANES_OF_BUILD(build) POLYFEAS_LANES_OF_NAMED(build)
#define POLYFEAS_LANES_OF_NAMED(build) POLYFEAS_LANES_OF_##build
#if defined(_WIN32) || !defined(POLYFEAS_BUILD)
inline constexpr int widest_lanes = 2;
#else
inline constexpr int widest_lanes = POLYFEAS_LANES_OF_BUILD(POLYFEAS_BUILD);
#endif

// GCC's vector extensions; portable_lanes.h defines the same names in
// standard C++.
#if !defined(POLYFEAS_PORTABLE_LANES)
template <int Width>
struct LaneVector {
  typedef double type __attribute__((vector_size(8 * Width)));
};
template <int Width>
using lanes = typename LaneVector<Width>::type;

// The result of comparing two lanes<Width>: all bits set where it holds. Its
// 64-bit element type is the compiler's choice (GCC and Clang differ).
template <int Width>
using lane_mask = decltype(lanes<Width>{} < lanes<Width>{});

// Per lane, if_set where the mask is set and if_clear elsewhere: every bit
// of the chosen value, whatever it holds (a NaN's payload, a zero's sign).
template <class Mask, class Vector>
[[gnu::always_inline]] inline Vector select_lanes(Mask mask, Vector if_set, Vector if_clear) {
  return (Vector)((mask & (Mask)if_set) | (~mask & (Mask)if_clear));
}

// Whether the mask is set in some lane: on x86 one instruction gathers the
// lanes' sign bits, which a mask sets with all the others.
template <class Mask>
[[gnu::always_inline]] inline bool any_lane(Mask mask) {
  constexpr int width = sizeof(Mask) / sizeof(mask[0]);
  if constexpr (this_instruction_set::gathers_signs(width)) return this_instruction_set::any_lane(mask);
  long long any = 0;
  for (int c = 0; c < width; c++) any |= mask[c];
  return any != 0;
}

// One step of a transpose, on rows x = r and y = r + block (r's bit `block`
// clear): the off-diagonal blocks of `block` lanes swap places. Where lane
// j's bit `block` is clear, row r keeps its own lane and row r + block takes
// lane j + block of row r; where it is set, row r takes lane j - block of row
// r + block, and row r + block keeps its own.
template <int Width, int block, std::size_t... j>
[[gnu::always_inline]] inline lanes<Width> low_blocks(lanes<Width> x, lanes<Width> y,
                                                      std::index_sequence<j...>) {
  return __builtin_shufflevector(x, y, (j & block ? Width + j - block : j)...);
}
template <int Width, int block, std::size_t... j>
[[gnu::always_inline]] inline lanes<Width> high_blocks(lanes<Width> x, lanes<Width> y,
                                                       std::index_sequence<j...>) {
  return __builtin_shufflevector(x, y, (j & block ? Width + j : j + block)...);
}

// column[d][c] = row[c][d] for c, d < Width: a square block transposed, the
// pairs of neighbouring lanes first, then blocks of two, four, ...
template <int Width>
[[gnu::always_inline]] inline void transpose(const lanes<Width> (&row)[Width],
                                             lanes<Width> (&column)[Width]) {
  static_assert(Width == 2 || Width == 4 || Width == 8);
  constexpr int steps = Width == 2 ? 1 : Width == 4 ? 2 : 3;
  constexpr auto all = std::make_index_sequence<Width>{};
  for_each_index<Width>([&]<int r>() { column[r] = row[r]; });
  for_each_index<steps>([&]<int step>() {
    constexpr int block = 1 << step;
    for_each_index<Width>([&]<int r>() {
      if constexpr ((r & block) == 0) {
        const lanes<Width> x = column[r], y = column[r + block];
        column[r] = low_blocks<Width, block>(x, y, all);
        column[r + block] = high_blocks<Width, block>(x, y, all);
      }
    });
  });
}

// An empty asm that takes v in a vector register and gives it back: it emits
// no instruction and leaves every bit of v as it was. Being volatile, these
// markers keep their order, so a kernel that marks each of several
// independent chains after every step gets them interleaved step by step, as
// written. Left alone, g++ computes such chains one after the other, and the
// processor then waits on the latency of each addition in turn.
template <class Vector>
[[gnu::always_inline]] inline void keep_in_step(Vector &v) {
  this_instruction_set::keep_in_step(v);
}
#endif  // !POLYFEAS_PORTABLE_LANES

// The array index each lane reads or writes.
template <int Width>
struct LaneIndex {
  int at[Width];

  constexpr bool consecutive() const {
    for (int c = 1; c < Width; ++c)
      if (at[c] != at[0] + c) return false;
    return true;
  }
  constexpr bool same() const {
    for (int c = 1; c < Width; ++c)
      if (at[c] != at[0]) return false;
    return true;
  }
};

template <int Width, class Index>
constexpr LaneIndex<Width> lane_index(Index index) {
  LaneIndex<Width> lanes{};
  for (int c = 0; c < Width; ++c) lanes.at[c] = index(c);
  return lanes;
}

// The vector of the lane values value(0), ..., value(Width - 1), written as
// one initializer so that the compiler sees a broadcast or a gather whole.
template <int Width, class Value, std::size_t... Lane>
[[gnu::always_inline]] inline lanes<Width> lanes_of(Value value, std::index_sequence<Lane...>) {
  return lanes<Width>{value(static_cast<int>(Lane))...};
}

// x in every lane.
template <int Width>
[[gnu::always_inline]] inline lanes<Width> splat(double x) {
  return lanes_of<Width>([x](int) { return x; }, std::make_index_sequence<Width>{});
}

// base[at[0]], ..., base[at[Width - 1]]: one load where the indices are
// consecutive, one broadcast where they are all the same.
template <int Width, LaneIndex<Width> index>
[[gnu::always_inline]] inline lanes<Width> load_lanes(const double *base) {
  constexpr auto all = std::make_index_sequence<Width>{};
  if constexpr (index.consecutive()) {
    lanes<Width> v;
    std::memcpy(&v, base + index.at[0], sizeof v);
    return v;
  } else if constexpr (index.same()) {
    const double x = base[index.at[0]];
    return lanes_of<Width>([x](int) { return x; }, all);
  } else {
    return lanes_of<Width>([base](int c) { return base[index.at[c]]; }, all);
  }
}

// base[first.at[c] + d] in lane c of column[d], for c, d < Width: Width rows
// of Width neighbouring values each, one load per row, transposed.
template <int Width, LaneIndex<Width> first>
[[gnu::always_inline]] inline void load_transposed(const double *base,
                                                   lanes<Width> (&column)[Width]) {
  lanes<Width> row[Width];
  [&]<std::size_t... c>(std::index_sequence<c...>) {
    ((std::memcpy(&row[c], base + first.at[c], sizeof row[c])), ...);
  }(std::make_index_sequence<Width>{});
  transpose<Width>(row, column);
}

// The lanes to base[at[0]], ..., base[at[Width - 1]]; where an index repeats
// an earlier lane's, only the earlier lane is stored.
template <int Width, LaneIndex<Width> index>
[[gnu::always_inline]] inline void store_lanes(double *base, lanes<Width> v) {
  if constexpr (index.consecutive()) {
    std::memcpy(base + index.at[0], &v, sizeof v);
  } else {
    for (int c = 0; c < Width; ++c) {
      bool repeat = false;
      for (int b = 0; b < c; ++b) repeat = repeat || index.at[b] == index.at[c];
      if (!repeat) base[index.at[c]] = v[c];
    }
  }
}

// ---- Values of one problem or of several side by side ------------------------
// Code written once for a value type T, double for one problem or
// lanes<Width> for Width problems side by side, one per lane. For double each
// helper is the scalar expression itself.

template <class T>
inline constexpr bool is_scalar = std::is_same_v<T, double>;

template <class T>
inline constexpr int width_of = static_cast<int>(sizeof(T) / sizeof(double));

// x, in every lane.
template <class T>
[[gnu::always_inline]] inline T constant(double x) {
  if constexpr (is_scalar<T>)
    return x;
  else
    return splat<width_of<T>>(x);
}

// Per lane, if_set where the condition holds, else if_clear.
template <class Condition, class T>
[[gnu::always_inline]] inline T when(Condition condition, T if_set, T if_clear) {
  if constexpr (is_scalar<T>)
    return condition ? if_set : if_clear;
  else
    return select_lanes(condition, if_set, if_clear);
}

// Whether the condition holds in some lane.
template <class Condition>
[[gnu::always_inline]] inline bool in_any_lane(Condition condition) {
  if constexpr (std::is_same_v<Condition, bool>)
    return condition;
  else
    return any_lane(condition);
}

}  // namespace
