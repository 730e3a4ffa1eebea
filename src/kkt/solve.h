// The reference form of the solve with the factor, row by row, and the lane
// form, which takes the runs of the pattern as loops.
//
// Over the value type, as every reference form (see assembly.h).
#pragma once

#include "for_each_index.h"
#include "kkt/assembly.h"
#include "kkt/pattern.h"
#include "kkt/schedule.h"
#include "lane_problem.h"
#include "lanes.h"

namespace {

// Row p of L y = target from `value`, the target with the first `done`
// products of the row subtracted: the rest in turn.
template <int p, int done, class W, class T>
[[gnu::always_inline]] inline void finish_forward_row(W &work, T value) {
  for_each_index<polyfeas::kkt::factor_row_size(p) - done>([&value, &work]<int e>() {
    constexpr int l = factor.row_begin[p] + done + e;
    constexpr int j = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[j];
  });
  work.ldl_tmp[p] = value;
}

// Row p of L y = target (permuted), subtracting each product in turn.
template <int p, class W, class T>
inline void forward_row(W &work, const T *target) {
  finish_forward_row<p, 0>(work, target[polyfeas::kkt::pivot_to_natural[p]]);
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

// ---- Problems side by side: the runs as loops ------------------------------------
//
// Forward, one loop over the duals of the dual run takes the rows of s_i and
// z_i and their products in the primal rows, which stay in registers; the
// primal rows, the last slack and the last dual follow row by row. Each row
// is scaled by its reciprocal pivot once it is final. Backward, the primal
// columns and the last slack's go column by column (the last dual's is
// empty), then one loop over the duals takes the columns of z_i and s_i.
// Each value gets the operations of solve_every_row in their order. The rows
// of the runs are kept in var itself, which they end in; ldl_tmp holds the
// others.

template <class W, class T>
[[gnu::always_inline]] inline void forward_through_runs(W &work, const T *target, T *var) {
  namespace kkt = polyfeas::kkt;
  constexpr int n_primal = polyfeas::n_primal;
  T primal[n_primal];
  for_each_index<n_primal>(
      [&]<int m>() { primal[m] = target[kkt::pivot_to_natural[kkt::primal_at(m)]]; });
  for (int i = 0; i < kkt::n_z_block; ++i) {
    const T slack = target[polyfeas::s_offset + i];
    var[polyfeas::s_offset + i] = slack * work.d_recip[kkt::slack_at(i)];
    const T dual = target[polyfeas::z_offset + i] - work.L[kkt::coupling_l + i] * slack;
    var[polyfeas::z_offset + i] = dual * work.d_recip[kkt::dual_at(i)];
    for_each_index<n_primal>([&work, &primal, dual, i]<int m>() {
      primal[m] = primal[m] - work.L[kkt::primal_dual_l(m) + i] * dual;
    });
  }
  forward_row<kkt::slack_at(kkt::last_slack)>(work, target);
  for_each_index<n_primal>([&work, &primal]<int m>() {
    finish_forward_row<kkt::primal_at(m), kkt::n_z_block>(work, primal[m]);
  });
  forward_row<kkt::last_dual>(work, target);
  auto scale = [&work]<int p>() { work.ldl_tmp[p] = work.ldl_tmp[p] * work.d_recip[p]; };
  scale.template operator()<kkt::slack_at(kkt::last_slack)>();
  for_each_index<kkt::n - kkt::blocks.x_begin>(
      [&scale]<int e>() { scale.template operator()<kkt::blocks.x_begin + e>(); });
}

template <class W, class T>
[[gnu::always_inline]] inline void backward_through_runs(W &work, T *var) {
  namespace kkt = polyfeas::kkt;
  constexpr int n_primal = polyfeas::n_primal;
  for_each_index<n_primal>(
      [&work]<int e>() { backward_row<kkt::primal_at(n_primal - 1 - e)>(work); });
  backward_row<kkt::slack_at(kkt::last_slack)>(work);
  T primal[n_primal];
  for_each_index<n_primal>([&]<int m>() { primal[m] = work.ldl_tmp[kkt::primal_at(m)]; });
  for (int i = 0; i < kkt::n_z_block; ++i) {
    T sum = work.L[kkt::primal_dual_l(0) + i] * primal[0];
    for_each_index<n_primal - 1>([&work, &primal, &sum, i]<int m>() {
      sum = sum + work.L[kkt::primal_dual_l(m + 1) + i] * primal[m + 1];
    });
    const T dual = var[polyfeas::z_offset + i] - sum;
    var[polyfeas::z_offset + i] = dual;
    var[polyfeas::s_offset + i] = var[polyfeas::s_offset + i] - work.L[kkt::coupling_l + i] * dual;
  }
  auto copy = [&work, var]<int p>() { var[kkt::pivot_to_natural[p]] = work.ldl_tmp[p]; };
  copy.template operator()<kkt::slack_at(kkt::last_slack)>();
  for_each_index<kkt::n - kkt::blocks.x_begin>(
      [&copy]<int e>() { copy.template operator()<kkt::blocks.x_begin + e>(); });
}

// The whole solve of problems side by side; var and target do not overlap.
template <class W, class T>
[[gnu::always_inline]] inline void solve_by_runs(W &work, const T *target, T *var) {
  forward_through_runs(work, target, var);
  backward_through_runs(work, var);
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the runs as loops, every lane at once.
[[gnu::flatten]] inline void ldl_solve(LaneProblem &problem, const LaneValue *target,
                                       LaneValue *var) {
  solve_by_runs(problem.work, target, var);
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
