// The reference form of the regularized LDL^T factorization, pivot by
// pivot in the pivot order, and the lane form, which takes the runs of the
// pattern as loops.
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
// pivots have no stored diagonal and start from the diagonal of P.
template <int k, class W>
inline auto pivot_value(const W &work) {
  namespace kkt = polyfeas::kkt;
  constexpr int diagonal = kkt::kkt_layout.index_at[k][k];
  static_assert(diagonal >= 0 || kkt::kind_of(kkt::pivot_to_natural[k]) == kkt::Kind::primal,
                "only the primal pivots lack a stored diagonal");
  work_value<W> value = work.xx_diag;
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

// ---- The primal block from the dual part of its chains ------------------------

// Every primal row starts with the columns of the dual run, in order, and
// every primal position is fill: the chains start from the diagonal of P
// (pivots) or from a negated first product (entries of L), and their first
// n_dual_run products are those over the duals. Both forms of ldl_factor form that dual part side
// by side, `partial`[r][k] for the primal pivots x_r, x_k with r >= k, and
// finish the block pivot by pivot.
constexpr bool primal_run_follows_the_dual_run() {
  namespace kkt = polyfeas::kkt;
  constexpr kkt::PivotBlocks blocks = kkt::blocks;
  constexpr int n_zb = kkt::n_z_block;
  if (n_zb != polyfeas::n_dual_run || kkt::n_x_block != polyfeas::n_primal_run) return false;
  for (int r = blocks.x_begin; r < blocks.x_end; ++r) {
    if (!kkt::positive_pivot(r)) return false;
    if (kkt::factor_row_size(r) < n_zb) return false;
    for (int i = 0; i < n_zb; ++i)
      if (factor.position[factor.row_begin[r] + i].col != blocks.z_begin + i) return false;
    for (int k = blocks.x_begin; k <= r; ++k) {
      if (kkt::kkt_layout.index_at[r][k] >= 0) return false;
      if (k == r) continue;
      const int l = factor.index_at[r][k];
      if (l < 0 || kkt::shared_columns.begin[l + 1] - kkt::shared_columns.begin[l] < n_zb)
        return false;
      for (int i = 0; i < n_zb; ++i)
        if (kkt::shared_columns.terms[kkt::shared_columns.begin[l] + i].col != blocks.z_begin + i)
          return false;
    }
  }
  // The rows below the block share no dual column of the run with it.
  for (int r = blocks.x_end; r < kkt::n; ++r)
    for (int k = blocks.x_begin; k < blocks.x_end; ++k) {
      const int l = factor.index_at[r][k];
      if (l < 0) continue;
      for (int t = kkt::shared_columns.begin[l]; t < kkt::shared_columns.begin[l + 1]; ++t)
        if (kkt::shared_columns.terms[t].col >= blocks.z_begin &&
            kkt::shared_columns.terms[t].col < blocks.z_end)
          return false;
    }
  return true;
}
static_assert(primal_run_follows_the_dual_run());

// Primal pivot k from the dual part of its chains: the remaining products
// of the row (over the earlier primal columns) in ldl_tmp, then the pivot,
// then the column, each chain continued where the dual part left it.
template <int k, class W, class T>
[[gnu::always_inline]] inline void factor_primal_pivot(
    W &work, T reg, const T (&partial)[polyfeas::n_primal_run][polyfeas::n_primal_run]) {
  namespace kkt = polyfeas::kkt;
  constexpr int x_begin = kkt::blocks.x_begin;
  constexpr int n_zb = kkt::n_z_block;
  constexpr int j = k - x_begin;
  constexpr int row_rest = factor.row_begin[k] + n_zb;
  constexpr int n_rest = kkt::factor_row_size(k) - n_zb;
  for_each_index<n_rest>([&work]<int e>() {
    constexpr int l = row_rest + e;
    constexpr int i = factor.position[l].col;
    work.ldl_tmp[i] = work.L[l] * work.d[i];
  });
  T value = partial[j][j];
  for_each_index<n_rest>([&value, &work]<int e>() {
    constexpr int l = row_rest + e;
    constexpr int i = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[i];
  });
  work.ldl_tmp[k] = value;
  const T pivot = regularized<true>(value, reg);
  work.d[k] = pivot;
  const T recip = constant<T>(1.0) / pivot;
  work.d_recip[k] = recip;
  for_each_index<kkt::factor_col_size(k)>([recip, &partial, &work]<int e>() {
    constexpr int l = factor.by_col[factor.col_begin[k] + e];
    constexpr int r = factor.position[l].row;
    if constexpr (r < kkt::blocks.x_end) {
      constexpr int first = kkt::shared_columns.begin[l] + n_zb;
      constexpr int count = kkt::shared_columns.begin[l + 1] - first;
      T numerator = partial[r - x_begin][j];
      for_each_index<count>([&numerator, &work]<int t>() {
        constexpr kkt::FactorTerm term = kkt::shared_columns.terms[first + t];
        numerator = numerator - work.L[term.l] * work.ldl_tmp[term.col];
      });
      work.L[l] = numerator * recip;
    } else {
      work.L[l] = column_entry_numerator<l>(work) * recip;
    }
  });
}

// ---- Problems side by side: the runs as loops ------------------------------------
//
// One loop over the duals of the dual run factors slack s_i, dual z_i and
// the column of z_i (kkt::runs_are_strided gives the indices); strips of the
// primal block's chains then run their dual part in registers, one loop over
// the duals per strip; the primal block, the last slack and the last dual
// follow pivot by pivot. Each value gets the operations of factor_pivot in
// their order. What the lanes never read again (ldl_tmp, d of the slacks) is
// not stored, and nothing of the runs is kept but L, d_recip and the dual
// pivots: the working set of a lane group stays small.

// Slack s_i and dual z_i for every dual of the run, and z_i's column over the
// primal rows.
template <class W>
[[gnu::always_inline]] inline void factor_slack_and_dual_runs(W &work, work_value<W> reg) {
  namespace kkt = polyfeas::kkt;
  using T = work_value<W>;
  for (int i = 0; i < kkt::n_z_block; ++i) {
    const T slack_pivot = regularized<true>(work.z_over_s[i], reg);
    const T slack_recip = constant<T>(1.0) / slack_pivot;
    work.d_recip[kkt::slack_at(i)] = slack_recip;
    // The stored coupling is 1.
    const T coupling = constant<T>(1.0) * slack_recip;
    work.L[kkt::coupling_l + i] = coupling;
    const T product = coupling * slack_pivot;
    const T dual_pivot = regularized<false>(work.zz_diag - coupling * product, reg);
    work.d[kkt::dual_at(i)] = dual_pivot;
    const T dual_recip = constant<T>(1.0) / dual_pivot;
    work.d_recip[kkt::dual_at(i)] = dual_recip;
    for_each_index<polyfeas::n_primal>([&work, i, dual_recip]<int m>() {
      work.L[kkt::primal_dual_l(m) + i] = work.A[i + polyfeas::n_ineq * m] * dual_recip;
    });
  }
}

// The chains of the primal columns k0 .. k1 - 1, each with every row from
// its own column down.
constexpr int chains_in_strip(int k0, int k1) {
  int count = 0;
  for (int k = k0; k < k1; ++k) count += polyfeas::n_primal - k;
  return count;
}

// The widest strip of columns from k0 whose chains, the products of its
// columns, the dual pivot and one operand fit in the registers.
constexpr int strip_end(int k0) {
  int k1 = k0 + 1;
  while (k1 < polyfeas::n_primal &&
         chains_in_strip(k0, k1 + 1) + (k1 + 1 - k0) + 2 <= vector_registers)
    ++k1;
  return k1;
}

// The dual part of the chains of the strip from column k0, then of the
// strips after it: dual after dual, each chain in a register of its own, and
// the products of the strip's columns by the dual pivot, L[x_k, z_i] * d[z_i],
// formed where they are used.
template <int k0, class W>
[[gnu::always_inline]] inline void dual_part_of_chains(W &work) {
  namespace kkt = polyfeas::kkt;
  using T = work_value<W>;
  constexpr int n = polyfeas::n_primal, k1 = strip_end(k0);
  T value[n][k1 - k0];
  auto each_column = [](auto &&body) {
    for_each_index<k1 - k0>([&body]<int c>() { body.template operator()<k0 + c>(); });
  };
  auto each_chain = [each_column](auto &&body) {
    each_column([&body]<int k>() {
      for_each_index<n - k>([&body]<int e>() { body.template operator()<k + e, k>(); });
    });
  };
  auto products = [&work, each_column](int i, T (&product)[k1 - k0]) {
    const T pivot = work.d[kkt::dual_at(i)];
    each_column([&]<int k>() { product[k - k0] = work.L[kkt::primal_dual_l(k) + i] * pivot; });
  };
  T product[k1 - k0];
  products(0, product);
  each_chain([&]<int r, int k>() {
    const T first = work.L[kkt::primal_dual_l(r)] * product[k - k0];
    if constexpr (r == k) {
      value[r][k - k0] = work.xx_diag - first;
    } else {
      value[r][k - k0] = -first;
    }
  });
  for (int i = 1; i < kkt::n_z_block; ++i) {
    products(i, product);
    each_chain([&]<int r, int k>() {
      value[r][k - k0] = value[r][k - k0] - work.L[kkt::primal_dual_l(r) + i] * product[k - k0];
    });
  }
  each_chain([&]<int r, int k>() { work.chain_partial[r][k] = value[r][k - k0]; });
  if constexpr (k1 < n) dual_part_of_chains<k1>(work);
}

// The whole factorization of problems side by side, for a workspace that
// reads the KKT values from their sources.
template <class W>
[[gnu::always_inline]] inline void factor_by_runs(W &work, work_value<W> reg) {
  namespace kkt = polyfeas::kkt;
  static_assert(!W::stores_kkt);
  factor_slack_and_dual_runs(work, reg);
  factor_pivot<kkt::slack_at(kkt::last_slack)>(work, reg);
  dual_part_of_chains<0>(work);
  for_each_index<polyfeas::n_primal>([&work, reg]<int m>() {
    factor_primal_pivot<kkt::primal_at(m)>(work, reg, work.chain_partial);
  });
  factor_pivot<kkt::last_dual>(work, reg);
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the runs as loops, every lane at once.
[[gnu::flatten]] inline void ldl_factor(LaneProblem &problem) {
  factor_by_runs(problem.work, constant<LaneValue>(problem.settings.kkt_reg));
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
