// The reference form of the regularized LDL^T factorization, pivot by
// pivot in the pivot order.
//
// Over the value type, as every reference form (see assembly.h).
#pragma once

#include "for_each_index.h"
#include "kkt/assembly.h"
#include "kkt/pattern.h"
#include "lane_problem.h"
#include "lanes.h"

namespace {

// A pivot of the wrong sign is replaced by +-reg; one of the right sign, zero
// or NaN is moved away from zero by reg. The comparisons are false for NaN.
// Per lane a select instead of a branch: both candidates are computed, and
// the comparison picks one.
template <bool positive_class, class T>
[[gnu::always_inline]] inline T regularized(T pivot, T reg) {
  const T zero = constant<T>(0.0);
  if constexpr (positive_class) {
    return when(pivot < zero, reg, pivot + reg);
  } else {
    return when(pivot > zero, -reg, pivot - reg);
  }
}

// L[k, i] * d[i] for every column i of row k, kept in ldl_tmp[i] for the
// pivot and for the column below it.
template <int k, class W>
inline void form_row_products(W &work) {
  for_each_index<polyfeas::kkt::factor_row_size(k)>([&work]<int e>() {
    constexpr int l = factor.row_begin[k] + e;
    constexpr int i = factor.position[l].col;
    work.ldl_tmp[i] = work.L[l] * work.d[i];
  });
}

// The stored diagonal minus the products of row k, one at a time; the x
// pivots have no stored diagonal and start from 0.0.
template <int k, class W>
inline auto pivot_value(const W &work) {
  constexpr int diagonal = polyfeas::kkt::kkt_layout.index_at[k][k];
  work_value<W> value = constant<work_value<W>>(0.0);
  if constexpr (diagonal >= 0) value = stored_kkt<diagonal>(work);
  for_each_index<polyfeas::kkt::factor_row_size(k)>([&value, &work]<int e>() {
    constexpr int l = factor.row_begin[k] + e;
    constexpr int i = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[i];
  });
  return value;
}

// L[r, k] before scaling: the stored value minus the products over the
// columns rows r and k share. A fill position has no stored value and starts
// from its negated first product.
template <int l, class W>
inline auto column_entry_numerator(const W &work) {
  namespace kkt = polyfeas::kkt;
  constexpr kkt::Position at = factor.position[l];
  constexpr int stored = kkt::kkt_layout.index_at[at.row][at.col];
  constexpr int first = kkt::shared_columns.begin[l];
  constexpr int count = kkt::shared_columns.begin[l + 1] - first;
  static_assert(stored >= 0 || count > 0, "a fill entry comes from a shared column");
  constexpr int skipped = stored >= 0 ? 0 : 1;

  work_value<W> value;
  if constexpr (stored >= 0) {
    value = stored_kkt<stored>(work);
  } else {
    constexpr kkt::FactorTerm term = kkt::shared_columns.terms[first];
    value = -(work.L[term.l] * work.ldl_tmp[term.col]);
  }
  for_each_index<count - skipped>([&value, &work]<int e>() {
    constexpr kkt::FactorTerm term = kkt::shared_columns.terms[first + skipped + e];
    value = value - work.L[term.l] * work.ldl_tmp[term.col];
  });
  return value;
}

template <int k, class W, class T>
inline void factor_pivot(W &work, T reg) {
  form_row_products<k>(work);
  const T value = pivot_value<k>(work);
  work.ldl_tmp[k] = value;
  const T pivot = regularized<polyfeas::kkt::positive_pivot(k)>(value, reg);
  work.d[k] = pivot;
  const T recip = constant<T>(1.0) / pivot;
  work.d_recip[k] = recip;
  for_each_index<polyfeas::kkt::factor_col_size(k)>([recip, &work]<int e>() {
    constexpr int l = factor.by_col[factor.col_begin[k] + e];
    work.L[l] = column_entry_numerator<l>(work) * recip;
  });
}

// The whole factorization, pivot by pivot in the pivot order.
template <class W>
[[gnu::always_inline]] inline void factor_every_pivot(W &work, work_value<W> reg) {
  for_each_index<polyfeas::n_kkt>([&work, reg]<int k>() { factor_pivot<k>(work, reg); });
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the reference form, every lane at once.
[[gnu::flatten]] inline void ldl_factor(LaneProblem &problem) {
  factor_every_pivot(problem.work, constant<LaneValue>(problem.settings.kkt_reg));
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
