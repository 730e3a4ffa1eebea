// The KKT kernels entry by entry, expanded at compile time from the tables of
// kkt_structure.h: assembly, the regularized LDL^T factorization pivot by
// pivot, the solve row by row and the product row by row. Written once over
// the value type: double for one problem, where ldl.cpp uses them beside its
// faster forms for runs of independent pivots, and lanes<Width> for problems
// side by side, one per lane, which use them for everything. A lane performs
// the operations of its problem alone, in their order, so it has their bits.
//
// Each helper takes a workspace W (BasicWorkspace of the value type) and is
// straight-line code: for_each_index sequences the operations in the order of
// the tables, and every array index is a constant expression.
#pragma once

#include <type_traits>

#include "kkt_structure.h"
#include "lanes.h"
#include "records.h"

namespace {

constexpr const polyfeas::kkt::FactorLayout &factor = polyfeas::kkt::factor_layout;

template <class W>
using work_value = std::remove_cvref_t<decltype(std::declval<W &>().gap)>;

// ---- Assembly ---------------------------------------------------------------

// The value that fill_KKT stores at KKT index `index`.
template <int index, class P>
[[gnu::always_inline]] inline auto kkt_value(const P &problem) {
  namespace kkt = polyfeas::kkt;
  using T = work_value<decltype(problem.work)>;
  constexpr kkt::Entry entry = kkt::entries[kkt::kkt_layout.entry[index]];
  if constexpr (entry.source == kkt::Source::z_over_s) {
    return problem.work.z_over_s[entry.source_index];
  } else if constexpr (entry.source == kkt::Source::one) {
    return constant<T>(1.0);
  } else if constexpr (entry.source == kkt::Source::zz_diag) {
    return problem.work.zz_diag;
  } else {
    return problem.params.A[entry.source_index];
  }
}

// The stored KKT value at `index`: from work.KKT where the workspace keeps
// the assembled matrix, else straight from its source, as fill_KKT would have
// stored it (a workspace for problems side by side keeps no copy: reading the
// sources leaves more of the cache to the factor).
template <int index, class W>
[[gnu::always_inline]] inline auto stored_kkt(const W &work) {
  namespace kkt = polyfeas::kkt;
  if constexpr (requires { work.KKT; }) {
    return work.KKT[index];
  } else {
    constexpr kkt::Entry entry = kkt::entries[kkt::kkt_layout.entry[index]];
    if constexpr (entry.source == kkt::Source::z_over_s) {
      return work.z_over_s[entry.source_index];
    } else if constexpr (entry.source == kkt::Source::one) {
      return constant<work_value<W>>(1.0);
    } else if constexpr (entry.source == kkt::Source::zz_diag) {
      return work.zz_diag;
    } else {
      return work.A[entry.source_index];
    }
  }
}

// Every value of KKT, in storage order.
template <class P>
[[gnu::always_inline]] inline void assemble_kkt(P &problem) {
  for_each_index<polyfeas::n_kkt_values>(
      [&problem]<int index>() { problem.work.KKT[index] = kkt_value<index>(problem); });
}

// ---- Factorization ----------------------------------------------------------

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

// ---- Solve --------------------------------------------------------------------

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

// ---- Product ------------------------------------------------------------------

// Natural row `row` of K * source: its terms in the order of the product
// table, the first product, then each next one added.
template <int row, class W, class T>
[[gnu::always_inline]] inline void product_row(const W &work, T *result, const T *source) {
  namespace kkt = polyfeas::kkt;
  constexpr int begin = kkt::product_rows.begin[row];
  constexpr int count = kkt::product_rows.begin[row + 1] - begin;
  static_assert(count > 0);
  constexpr kkt::ProductTerm first = kkt::product_rows.terms[begin];
  T sum = stored_kkt<first.kkt>(work) * source[first.partner];
  for_each_index<count - 1>([&sum, &work, source]<int e>() {
    constexpr kkt::ProductTerm term = kkt::product_rows.terms[begin + 1 + e];
    sum = sum + stored_kkt<term.kkt>(work) * source[term.partner];
  });
  result[row] = sum;
}

template <class W, class T>
[[gnu::always_inline]] inline void multiply_every_row(const W &work, T *result, const T *source) {
  for_each_index<polyfeas::n_kkt>(
      [&work, result, source]<int row>() { product_row<row>(work, result, source); });
}

}  // namespace
