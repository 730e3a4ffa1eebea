// The reference form of the solve with the factor, row by row.
//
// Over the value type, as every reference form (see assembly.h).
#pragma once

#include "for_each_index.h"
#include "kkt/assembly.h"
#include "kkt/pattern.h"
#include "lane_problem.h"
#include "lanes.h"

namespace {

// Row p of L y = target (permuted), subtracting each product in turn.
template <int p, class W, class T>
inline void forward_row(W &work, const T *target) {
  constexpr int natural = polyfeas::kkt::pivot_to_natural[p];
  T value = target[natural];
  for_each_index<polyfeas::kkt::factor_row_size(p)>([&value, &work]<int e>() {
    constexpr int l = factor.row_begin[p] + e;
    constexpr int j = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[j];
  });
  work.ldl_tmp[p] = value;
}

// Row p of L^T x = y: the column's products summed left to right, then
// subtracted once. Only called for columns with at least one entry.
template <int p, class W>
inline void backward_row(W &work) {
  namespace kkt = polyfeas::kkt;
  constexpr int begin = factor.col_begin[p];
  constexpr int count = kkt::factor_col_size(p);
  static_assert(count > 0);
  constexpr int first = factor.by_col[begin];
  constexpr int first_row = factor.position[first].row;
  work_value<W> sum = work.L[first] * work.ldl_tmp[first_row];
  for_each_index<count - 1>([&sum, &work]<int e>() {
    constexpr int l = factor.by_col[begin + 1 + e];
    constexpr int r = factor.position[l].row;
    sum = sum + work.L[l] * work.ldl_tmp[r];
  });
  work.ldl_tmp[p] = work.ldl_tmp[p] - sum;
}

// The whole solve: forward, scaled by the reciprocal pivots, backward, and
// permuted back to the natural order.
template <class W, class T>
[[gnu::always_inline]] inline void solve_every_row(W &work, const T *target, T *var) {
  namespace kkt = polyfeas::kkt;
  constexpr int n = polyfeas::n_kkt;
  for_each_index<n>([&work, target]<int p>() { forward_row<p>(work, target); });
  for_each_index<n>([&work]<int p>() { work.ldl_tmp[p] = work.ldl_tmp[p] * work.d_recip[p]; });
  for_each_index<n>([&work]<int e>() {
    constexpr int p = n - 1 - e;
    if constexpr (kkt::factor_col_size(p) > 0) backward_row<p>(work);
  });
  for_each_index<n>([&work, var]<int i>() { var[i] = work.ldl_tmp[kkt::natural_to_pivot[i]]; });
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the reference form, every lane at once.
[[gnu::flatten]] inline void ldl_solve(LaneProblem &problem, const LaneValue *target,
                                       LaneValue *var) {
  solve_every_row(problem.work, target, var);
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
