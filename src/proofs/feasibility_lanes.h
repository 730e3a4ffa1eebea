// The feasibility proofs of feasibility.h for problems side by side, one per
// lane of lanes<Width>: the rounded rows of A*lambda formed in every lane at
// once, each lane with the operations and order of rounded_rows on its own
// problem, and the quick case of slack_proven tested in lanes. Where that
// case does not decide a lane, its rows go to slack_proven as they are.
#pragma once

#include <cmath>

#include "proofs/feasibility.h"
#include "lanes.h"
#include "shape.h"

namespace {

// |v| in every lane, as std::fabs gives it: the sign bit cleared.
template <class T>
[[gnu::always_inline]] inline T magnitude_of(T v) {
#if defined(POLYFEAS_PORTABLE_LANES)
  for (int c = 0; c < width_of<T>; ++c) v[c] = std::fabs(v[c]);
  return v;
#else
  using Bits = lane_mask<width_of<T>>;
  return (T)((Bits)v & ~(Bits)constant<T>(-0.0));
#endif
}

// The rounded rows of polyfeas::RoundedRows, one problem per lane.
template <class T>
struct RoundedLaneRows {
  T value[polyfeas::n_ineq];
  T magnitude[polyfeas::n_ineq];
};

// rounded_rows(A, lambda) of the problem in every lane (A column-major as in
// the params, lambda the first n_primal values of an iterate).
template <class T>
void round_lane_rows(const T *A, const T *lambda, RoundedLaneRows<T> &rows) {
  using polyfeas::n_ineq;
  for (int i = 0; i < n_ineq; ++i) {
    const T product = A[i] * lambda[0];
    rows.value[i] = product;
    rows.magnitude[i] = magnitude_of(product);
  }
  for (int j = 1; j < polyfeas::n_primal; ++j) {
    for (int i = 0; i < n_ineq; ++i) {
      const T product = A[i + n_ineq * j] * lambda[j];
      rows.value[i] = rows.value[i] + product;
      rows.magnitude[i] = rows.magnitude[i] + magnitude_of(product);
    }
  }
}

// The lanes in which every row 0 .. row_count - 1 holds by the quick case of
// slack_proven with no margin: b_i finite, and b_i - value at least
// room_per_magnitude times a magnitude from room_from on. slack_proven is
// true in those lanes; the others it has yet to decide.
template <class T>
auto rows_hold_with_room(const T *b, const RoundedLaneRows<T> &rows, int row_count) {
  const T zero = constant<T>(0.0), infinite = constant<T>(HUGE_VAL);
  auto holds = zero == zero;
  for (int i = 0; i < row_count; ++i) {
    const T value = rows.value[i], magnitude = rows.magnitude[i];
    holds = holds & (b[i] - b[i] == zero) & (value <= b[i]) &
            (magnitude >= constant<T>(polyfeas::room_from)) & (magnitude < infinite) &
            (b[i] - value >= magnitude * constant<T>(polyfeas::room_per_magnitude));
  }
  return holds;
}

}  // namespace
