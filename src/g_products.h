// The products with G, -(G x) and -(G' y), in both forms: unrolled at compile
// time for one problem, every index a constant, and as plain loops over any
// value type, which problems side by side run lane by lane. Both keep one
// fixed order of terms: the negated first product, then the remaining
// products subtracted one by one in increasing index. Each product is
// rounded before it is subtracted (no contraction is set for the whole
// build), which is what makes every platform and every form give the same
// bits.
#pragma once

#include <utility>

#include "builds.h"
#include "for_each_index.h"
#include "lanes.h"
#include "context.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Entry (i, j) of the column-major 42x8 matrix G.
constexpr int g_index(int i, int j) { return i + n_ineq * j; }

static_assert(n_ineq % 2 == 0 && n_primal % 2 == 0);

// -(G x) for rows Row .. Row + Width - 1, one per lane:
// -(x[0] * G(Row, 0)) - x[1] * G(Row, 1) - ... - x[7] * G(Row, 7).
// The rows are neighbours in the column-major G; x[j] is in every lane of
// xj[j].
template <int Row, int Width, int... Col>
[[gnu::always_inline]] inline void minus_g_rows(const double *A, double *result,
                                                const lanes<Width> (&xj)[n_primal],
                                                std::integer_sequence<int, Col...>) {
  constexpr auto column = []<int j>() {
    return lane_index<Width>([](int c) { return g_index(Row + c, j); });
  };
  lanes<Width> acc = -(xj[0] * load_lanes<Width, column.template operator()<0>()>(A));
  ((acc -= xj[Col + 1] *
           load_lanes<Width, column.template operator()<Col + 1>()>(A)),
   ...);
  store_lanes<Width, lane_index<Width>([](int c) { return Row + c; })>(result, acc);
}

// The source is read once, before the first store: the result never
// overlaps it, and the compiler would otherwise read it again after every
// store to the result.
template <int Width, int... Col>
[[gnu::always_inline]] inline void read_source(lanes<Width> (&xj)[n_primal], const double *source,
                                               std::integer_sequence<int, Col...>) {
  ((xj[Col] = splat<Width>(source[Col])), ...);
}

// The rows widest_lanes at a time, the last ones in pairs.
template <int... Group>
void minus_g(const double *A, double *result, const double *source,
             std::integer_sequence<int, Group...>) {
  constexpr int wide = widest_lanes;
  constexpr int wide_rows = n_ineq / wide * wide;
  constexpr auto cols = std::make_integer_sequence<int, n_primal - 1>{};
  lanes<wide> xj[n_primal];
  read_source<wide>(xj, source, std::make_integer_sequence<int, n_primal>{});
  (minus_g_rows<wide * Group, wide>(A, result, xj, cols), ...);
  if constexpr (wide_rows < n_ineq) {
    static_assert((n_ineq - wide_rows) % 2 == 0);
    lanes<2> xj2[n_primal];
    read_source<2>(xj2, source, std::make_integer_sequence<int, n_primal>{});
    [&]<int... Pair>(std::integer_sequence<int, Pair...>) {
      (minus_g_rows<wide_rows + 2 * Pair, 2>(A, result, xj2, cols), ...);
    }(std::make_integer_sequence<int, (n_ineq - wide_rows) / 2>{});
  }
}

// -(G' y) for the columns, widest_lanes per vector, each
// -(y[0] * G(0, Col)) - y[1] * G(1, Col) - ... - y[41] * G(41, Col). The
// vectors advance side by side, a square block of rows at a time: its
// columns are read down G, one load each, and transposed into rows.
constexpr int gt_width = widest_lanes;
constexpr int gt_vectors = n_primal / gt_width;
static_assert(n_primal % gt_width == 0);

// y[row] * G(row, v * gt_width ...) subtracted from vector v, or negated to
// start it at row 0.
template <int row>
[[gnu::always_inline]] inline void minus_gt_term(lanes<gt_width> &acc, const double *source,
                                                 const lanes<gt_width> &g_row) {
  if constexpr (row == 0) {
    acc = -(splat<gt_width>(source[0]) * g_row);
  } else {
    acc -= splat<gt_width>(source[row]) * g_row;
  }
}

template <int Row>
[[gnu::always_inline]] inline void minus_gt_block(const double *A,
                                                  lanes<gt_width> (&acc)[gt_vectors],
                                                  const double *source) {
  for_each_index<gt_vectors>([&]<int v>() {
    lanes<gt_width> g_rows[gt_width];
    load_transposed<gt_width, lane_index<gt_width>([](int d) {
      return g_index(Row, v * gt_width + d);
    })>(A, g_rows);
    for_each_index<gt_width>(
        [&]<int c>() { minus_gt_term<Row + c>(acc[v], source, g_rows[c]); });
  });
  for_each_index<gt_vectors>([&]<int v>() { keep_in_step(acc[v]); });
}

// A row after the last whole block: gathered across the columns.
template <int Row>
[[gnu::always_inline]] inline void minus_gt_row(const double *A,
                                                lanes<gt_width> (&acc)[gt_vectors],
                                                const double *source) {
  for_each_index<gt_vectors>([&]<int v>() {
    const lanes<gt_width> g_row = load_lanes<gt_width, lane_index<gt_width>([](int d) {
      return g_index(Row, v * gt_width + d);
    })>(A);
    minus_gt_term<Row>(acc[v], source, g_row);
  });
}

template <int... Block>
void minus_gt(const double *A, double *result, const double *source,
              std::integer_sequence<int, Block...>) {
  constexpr int block_rows = n_ineq / gt_width * gt_width;
  lanes<gt_width> acc[gt_vectors];
  (minus_gt_block<gt_width * Block>(A, acc, source), ...);
  for_each_index<n_ineq - block_rows>(
      [&]<int r>() { minus_gt_row<block_rows + r>(A, acc, source); });
  for_each_index<gt_vectors>([&]<int v>() {
    store_lanes<gt_width, lane_index<gt_width>([](int d) { return v * gt_width + d; })>(result,
                                                                                        acc[v]);
  });
}

// -(G x) as a loop, for any value type: per row the negated first product,
// then each further one subtracted. The source is read once, before the
// first store, as above.
template <class T>
void minus_g_in_order(const T *A, T *result, const T *source) {
  T x[n_primal];
  for (int j = 0; j < n_primal; ++j) x[j] = source[j];
  for (int i = 0; i < n_ineq; ++i) {
    T acc = -(x[0] * A[g_index(i, 0)]);
    for (int j = 1; j < n_primal; ++j) acc -= x[j] * A[g_index(i, j)];
    result[i] = acc;
  }
}

// -(G' y) as a loop, per column in the same way: the columns side by side,
// a row of G at a time, so that each source value is read once and the
// sums stay in registers.
template <class T>
void minus_gt_in_order(const T *A, T *result, const T *source) {
  T acc[n_primal];
  for (int j = 0; j < n_primal; ++j) acc[j] = -(source[0] * A[g_index(0, j)]);
  for (int i = 1; i < n_ineq; ++i) {
    const T y = source[i];
    for (int j = 0; j < n_primal; ++j) acc[j] -= y * A[g_index(i, j)];
  }
  for (int j = 0; j < n_primal; ++j) result[j] = acc[j];
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
