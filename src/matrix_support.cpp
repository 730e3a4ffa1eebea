// Products with the problem matrices and the fixed vectors of the problem.
//
// In the solver's form min 1/2 x'Px + q'x s.t. Gx + s = h, s >= 0, Ex = e this
// problem has G = params.A, h = params.b, P = 0, q = 0 and no equalities (the
// "A" in multbymA/multbymAT/fillb is E). The two products with G are unrolled
// at compile time, so every index is a constant, and each keeps one fixed order
// of terms: the negated first product, then the remaining products subtracted
// one by one in increasing index. Each product is rounded before it is
// subtracted (no contraction is set for the whole build), which is what makes
// every platform give the same bits.
#include <cstring>
#include <utility>

#include "lanes.h"
#include "polyfeas.h"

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
[[gnu::always_inline]] inline void minus_g_rows(double *result,
                                                const lanes<Width> (&xj)[n_primal],
                                                std::integer_sequence<int, Col...>) {
  constexpr auto column = []<int j>() {
    return lane_index<Width>([](int c) { return g_index(Row + c, j); });
  };
  lanes<Width> acc = -(xj[0] * load_lanes<Width, column.template operator()<0>()>(params.A));
  ((acc -= xj[Col + 1] *
           load_lanes<Width, column.template operator()<Col + 1>()>(params.A)),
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
void minus_g(double *result, const double *source, std::integer_sequence<int, Group...>) {
  constexpr int wide = widest_lanes;
  constexpr int wide_rows = n_ineq / wide * wide;
  constexpr auto cols = std::make_integer_sequence<int, n_primal - 1>{};
  lanes<wide> xj[n_primal];
  read_source<wide>(xj, source, std::make_integer_sequence<int, n_primal>{});
  (minus_g_rows<wide * Group, wide>(result, xj, cols), ...);
  if constexpr (wide_rows < n_ineq) {
    static_assert((n_ineq - wide_rows) % 2 == 0);
    lanes<2> xj2[n_primal];
    read_source<2>(xj2, source, std::make_integer_sequence<int, n_primal>{});
    [&]<int... Pair>(std::integer_sequence<int, Pair...>) {
      (minus_g_rows<wide_rows + 2 * Pair, 2>(result, xj2, cols), ...);
    }(std::make_integer_sequence<int, (n_ineq - wide_rows) / 2>{});
  }
}

// G(Row, Col) and G(Row, Col + 1) in the first pair, G(Row + 1, Col) and
// G(Row + 1, Col + 1) in the second: two loads down the columns, regrouped.
template <int Row, int Col>
[[gnu::always_inline]] inline void g_row_pairs(v2d &first, v2d &second) {
  const v2d left = load_pair<g_index(Row, Col), g_index(Row, Col) + 1>(params.A);
  const v2d right = load_pair<g_index(Row, Col + 1), g_index(Row, Col + 1) + 1>(params.A);
  first = v2d{left[0], right[0]};
  second = v2d{left[1], right[1]};
}

// -(G' y) for columns Col and Col + 1, one per lane, each
// -(y[0] * G(0, Col)) - y[1] * G(1, Col) - ... - y[41] * G(41, Col); the
// four column pairs advance side by side, two rows at a time.
template <int... Col>
[[gnu::always_inline]] inline void minus_gt_start(v2d (&acc)[n_primal / 2], const double *source,
                                                  std::integer_sequence<int, Col...>) {
  ((
       [&] {
         v2d first, second;
         g_row_pairs<0, 2 * Col>(first, second);
         acc[Col] = -(both(source[0]) * first);
         acc[Col] -= both(source[1]) * second;
       }()),
   ...);
  (keep_in_step(acc[Col]), ...);
}

template <int Row, int... Col>
[[gnu::always_inline]] inline void minus_gt_step(v2d (&acc)[n_primal / 2], const double *source,
                                                 std::integer_sequence<int, Col...>) {
  ((
       [&] {
         v2d first, second;
         g_row_pairs<Row, 2 * Col>(first, second);
         acc[Col] -= both(source[Row]) * first;
         acc[Col] -= both(source[Row + 1]) * second;
       }()),
   ...);
  (keep_in_step(acc[Col]), ...);
}

template <int... Col>
[[gnu::always_inline]] inline void minus_gt_store(double *result, const v2d (&acc)[n_primal / 2],
                                                  std::integer_sequence<int, Col...>) {
  (store_pair<2 * Col, 2 * Col + 1>(result, acc[Col]), ...);
}

template <int... Step>
void minus_gt(double *result, const double *source, std::integer_sequence<int, Step...>) {
  constexpr auto cols = std::make_integer_sequence<int, n_primal / 2>{};
  v2d acc[n_primal / 2];
  minus_gt_start(acc, source, cols);
  (minus_gt_step<2 * (Step + 1)>(acc, source, cols), ...);
  minus_gt_store(result, acc, cols);
}

void zero_primal(double *result) {
  for (int k = 0; k < n_primal; ++k) result[k] = 0.0;
}

}  // namespace

// E has no rows: callers may pass a position one past the end of a vector.
void multbymA(double * /*result*/, const double * /*source*/) {}

// E' times an empty vector is the zero vector; the source has no entries.
void multbymAT(double *result, const double * /*source*/) { zero_primal(result); }

void multbymG(double *result, const double *source) {
  minus_g(result, source, std::make_integer_sequence<int, n_ineq / widest_lanes>{});
}

void multbymGT(double *result, const double *source) {
  minus_gt(result, source, std::make_integer_sequence<int, n_ineq / 2 - 1>{});
}

// P = 0: nothing of the source can show in the result.
void multbyP(double *result, const double * /*source*/) { zero_primal(result); }

void fillq() { zero_primal(work.q); }

// A bitwise copy keeps the sign of zero and NaN payloads of b.
void fillh() { std::memcpy(work.h, params.b, sizeof work.h); }

void fillb() {}

void pre_ops() {}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
