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

#include "polyfeas.h"

namespace {

// Entry (i, j) of the column-major 42x8 matrix G.
constexpr int g_index(int i, int j) { return i + n_ineq * j; }

// -(G x)[Row]: -(x[0] * G(Row, 0)) - x[1] * G(Row, 1) - ... - x[7] * G(Row, 7).
template <int Row, int... Col>
double minus_g_row(const double *source, std::integer_sequence<int, Col...>) {
  double acc = -(source[0] * params.A[g_index(Row, 0)]);
  ((acc -= source[Col + 1] * params.A[g_index(Row, Col + 1)]), ...);
  return acc;
}

template <int... Row>
void minus_g(double *result, const double *source, std::integer_sequence<int, Row...>) {
  ((result[Row] =
        minus_g_row<Row>(source, std::make_integer_sequence<int, n_primal - 1>{})),
   ...);
}

// -(G' y)[Col]: -(y[0] * G(0, Col)) - y[1] * G(1, Col) - ... - y[41] * G(41, Col).
template <int Col, int... Row>
double minus_gt_col(const double *source, std::integer_sequence<int, Row...>) {
  double acc = -(source[0] * params.A[g_index(0, Col)]);
  ((acc -= source[Row + 1] * params.A[g_index(Row + 1, Col)]), ...);
  return acc;
}

template <int... Col>
void minus_gt(double *result, const double *source, std::integer_sequence<int, Col...>) {
  ((result[Col] =
        minus_gt_col<Col>(source, std::make_integer_sequence<int, n_ineq - 1>{})),
   ...);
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
  minus_g(result, source, std::make_integer_sequence<int, n_ineq>{});
}

void multbymGT(double *result, const double *source) {
  minus_gt(result, source, std::make_integer_sequence<int, n_primal>{});
}

// P = 0: nothing of the source can show in the result.
void multbyP(double *result, const double * /*source*/) { zero_primal(result); }

void fillq() { zero_primal(work.q); }

// A bitwise copy keeps the sign of zero and NaN payloads of b.
void fillh() { std::memcpy(work.h, params.b, sizeof work.h); }

void fillb() {}

void pre_ops() {}
