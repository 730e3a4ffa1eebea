// KKT linear algebra: assembly, regularized LDL^T factorization, solve,
// product and the debug checks, for the one pattern of kkt_structure.h.
//
// Every kernel is straight-line code. It is expanded at compile time from the
// constant tables of kkt_structure.h by for_each_index, a fold over the comma
// operator: the calls are sequenced left to right, so the order of the
// floating-point operations is exactly the order of the tables, and every
// array index is a constant expression. The fold helpers are always inlined
// and the kernels flattened, so each kernel is one function body in which the
// compiler can keep a value in a register from its store to its next use.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

#include "console.h"
#include "kkt.h"
#include "kkt_kernels.h"
#include "kkt_structure.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

// A compiler-only fence; it emits no instruction and changes no arithmetic.
// Across it the compiler reads values back from the workspace (a cache hit)
// instead of keeping hundreds of them live in registers, which it would have
// to spill to the stack: between pivots of the factorization and between the
// phases of the solve this makes g++'s code about 40% faster.
inline void reload_from_workspace() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// ---- ldl_factor -------------------------------------------------------------

// The pivots come in three runs (kkt::blocks) whose work is independent
// within the run, so they are factored several at a time, one per lane: the
// slacks, whose rows are empty; the duals before the primal block, whose rows
// hold one slack column and whose columns hold the primal rows; and the primal
// block, whose long chains over those duals are formed first, side by side,
// and finished one pivot at a time. What follows the runs is factored by
// factor_pivot. Every lane keeps the order of operations of factor_pivot.
constexpr kkt::PivotBlocks blocks = kkt::blocks;
constexpr int n_zb = kkt::n_z_block;
constexpr int n_xb = kkt::n_x_block;

constexpr int kkt_at(int row, int col) { return kkt::kkt_layout.index_at[row][col]; }
constexpr int l_at(int row, int col) { return factor.index_at[row][col]; }

constexpr bool slack_run_has_the_lane_form() {
  for (int k = blocks.s_begin; k < blocks.s_end; ++k) {
    if (kkt::factor_row_size(k) != 0 || kkt::factor_col_size(k) != 1) return false;
    if (kkt_at(k, k) < 0 || !kkt::positive_pivot(k)) return false;
    const int l = factor.by_col[factor.col_begin[k]];
    if (kkt_at(factor.position[l].row, k) < 0) return false;
    if (kkt::shared_columns.begin[l + 1] != kkt::shared_columns.begin[l]) return false;
  }
  return true;
}
static_assert(slack_run_has_the_lane_form());

constexpr bool dual_run_has_the_lane_form() {
  if (n_xb % 2 != 0) return false;
  for (int k = blocks.z_begin; k < blocks.z_end; ++k) {
    if (kkt::factor_row_size(k) != 1 || kkt_at(k, k) < 0 || kkt::positive_pivot(k)) return false;
    const int column = factor.position[factor.row_begin[k]].col;
    if (column < blocks.s_begin || column >= blocks.s_end) return false;
    if (kkt::factor_col_size(k) != n_xb) return false;
    for (int m = 0; m < n_xb; ++m) {
      const int l = factor.by_col[factor.col_begin[k] + m];
      if (factor.position[l].row != blocks.x_begin + m) return false;
      if (kkt_at(blocks.x_begin + m, k) != kkt_at(blocks.x_begin, k) + m) return false;
      if (kkt::shared_columns.begin[l + 1] != kkt::shared_columns.begin[l]) return false;
    }
  }
  // Nothing after the primal block uses a dual column of the run, so the
  // primal rows are the last to leave their products in ldl_tmp.
  for (int r = blocks.x_end; r < kkt::n; ++r)
    for (int k = blocks.z_begin; k < blocks.z_end; ++k)
      if (l_at(r, k) >= 0) return false;
  return true;
}
static_assert(dual_run_has_the_lane_form());

// Every primal row starts with the dual columns of the run, in order, and
// every primal position is fill: the chains start from 0.0 (pivots) or from a
// negated first product (entries of L), and their first n_zb products are
// those over the duals.
constexpr bool primal_run_has_the_lane_form() {
  for (int r = blocks.x_begin; r < blocks.x_end; ++r) {
    if (!kkt::positive_pivot(r)) return false;
    if (kkt::factor_row_size(r) < n_zb) return false;
    for (int i = 0; i < n_zb; ++i)
      if (factor.position[factor.row_begin[r] + i].col != blocks.z_begin + i) return false;
    for (int k = blocks.x_begin; k <= r; ++k) {
      if (kkt_at(r, k) >= 0) return false;
      if (k == r) continue;
      const int l = l_at(r, k);
      if (l < 0 || kkt::shared_columns.begin[l + 1] - kkt::shared_columns.begin[l] < n_zb) return false;
      for (int i = 0; i < n_zb; ++i)
        if (kkt::shared_columns.terms[kkt::shared_columns.begin[l] + i].col != blocks.z_begin + i)
          return false;
    }
  }
  // The rows below the block share no dual column of the run with it.
  for (int r = blocks.x_end; r < kkt::n; ++r)
    for (int k = blocks.x_begin; k < blocks.x_end; ++k) {
      const int l = l_at(r, k);
      if (l < 0) continue;
      for (int t = kkt::shared_columns.begin[l]; t < kkt::shared_columns.begin[l + 1]; ++t)
        if (kkt::shared_columns.terms[t].col >= blocks.z_begin &&
            kkt::shared_columns.terms[t].col < blocks.z_end)
          return false;
    }
  return true;
}
static_assert(primal_run_has_the_lane_form());

// Slack pivots, one per lane: the stored diagonal, regularized, and the one
// entry of the column.
template <int Width, LaneIndex<Width> pivots>
[[gnu::always_inline]] inline void factor_slack_pivots(Workspace &work, double reg) {
  constexpr LaneIndex<Width> diagonal =
      lane_index<Width>([](int c) { return kkt_at(pivots.at[c], pivots.at[c]); });
  constexpr auto entry = [](int c) { return factor.by_col[factor.col_begin[pivots.at[c]]]; };
  constexpr LaneIndex<Width> l = lane_index<Width>(entry);
  constexpr LaneIndex<Width> stored = lane_index<Width>(
      [entry](int c) { return kkt_at(factor.position[entry(c)].row, pivots.at[c]); });
  const lanes<Width> value = load_lanes<Width, diagonal>(work.KKT);
  store_lanes<Width, pivots>(work.ldl_tmp, value);
  const lanes<Width> pivot = regularized<true>(value, splat<Width>(reg));
  store_lanes<Width, pivots>(work.d, pivot);
  const lanes<Width> recip = splat<Width>(1.0) / pivot;
  store_lanes<Width, pivots>(work.d_recip, recip);
  store_lanes<Width, l>(work.L, load_lanes<Width, stored>(work.KKT) * recip);
}

// The primal block's operands, by dual of the run (i) and primal (m):
// column[i][m] = L[x_m, z_i] and product[i][m] = L[x_m, z_i] * d[z_i], which
// is what ldl_tmp[z_i] holds while pivot x_m is factored.
//
// They live in the context's scratch rather than on the stack: the compiler
// then stores each vector once and reads it back where it is used, instead
// of splitting the arrays into hundreds of values that it would spill. The
// scratch also holds the dual part of each chain of the primal block, by row
// and column.
using DualColumns = FactorScratch;
static_assert(n_zb == n_dual_run && n_xb == n_primal_run,
              "the scratch has the sizes of the pivot order's runs");

// Dual pivots, one per lane (a lone one fills both lanes of a pair): the
// pivot from the one slack column of the row, and the column of primal
// entries, widest_lanes entries at a time, transposed into rows for L.
template <int Width, LaneIndex<Width> duals>
[[gnu::always_inline]] inline void factor_dual_pivots(Workspace &work, double reg,
                                                      DualColumns &cols) {
  constexpr auto entry = [](int c) { return factor.row_begin[duals.at[c]]; };
  constexpr LaneIndex<Width> l = lane_index<Width>(entry);
  constexpr LaneIndex<Width> slack =
      lane_index<Width>([entry](int c) { return factor.position[entry(c)].col; });
  constexpr LaneIndex<Width> diagonal =
      lane_index<Width>([](int c) { return kkt_at(duals.at[c], duals.at[c]); });
  const lanes<Width> in_row = load_lanes<Width, l>(work.L);
  const lanes<Width> product = in_row * load_lanes<Width, slack>(work.d);
  store_lanes<Width, slack>(work.ldl_tmp, product);
  const lanes<Width> value = load_lanes<Width, diagonal>(work.KKT) - in_row * product;
  const lanes<Width> pivot = regularized<false>(value, splat<Width>(reg));
  store_lanes<Width, duals>(work.d, pivot);
  const lanes<Width> recip = splat<Width>(1.0) / pivot;
  store_lanes<Width, duals>(work.d_recip, recip);

  static_assert(n_xb % Width == 0);
  for_each_index<n_xb / Width>([&]<int part>() {
    constexpr int m = Width * part;
    constexpr LaneIndex<Width> rows = lane_index<Width>([](int d) { return m + d; });
    lanes<Width> column[Width];
    for_each_index<Width>([&]<int c>() {
      constexpr LaneIndex<Width> stored =
          lane_index<Width>([](int d) { return kkt_at(blocks.x_begin + m + d, duals.at[c]); });
      column[c] = load_lanes<Width, stored>(work.KKT) * splat<Width>(recip[c]);
      constexpr bool repeat = c > 0 && duals.at[c] == duals.at[c - 1];
      if constexpr (!repeat) {
        constexpr int i = duals.at[c] - blocks.z_begin;
        store_lanes<Width, rows>(cols.column[i], column[c]);
        store_lanes<Width, rows>(cols.product[i], column[c] * splat<Width>(pivot[c]));
      }
    });
    lanes<Width> by_row[Width];
    transpose<Width>(column, by_row);
    for_each_index<Width>([&]<int d>() {
      store_lanes<Width, lane_index<Width>([](int c) {
        return l_at(blocks.x_begin + m + d, duals.at[c]);
      })>(work.L, by_row[d]);
    });
  });
}

// The chains of the primal block in groups of the widest lanes there are.
constexpr kkt::ChainGroups chains = kkt::make_chain_groups(widest_lanes);

// Product i of the dual part of the chains of a group, in each lane
// L[r, z_i] * (L[k, z_i] * d[z_i]) for the lane's chain (r, k).
template <int group, int i>
[[gnu::always_inline]] inline auto chain_product(const DualColumns &cols) {
  constexpr kkt::ChainGroup g = chains.groups[group];
  constexpr int width = g.width;
  constexpr LaneIndex<width> row_lanes =
      lane_index<width>([](int c) { return chains.groups[group].lane[c].row - blocks.x_begin; });
  constexpr LaneIndex<width> col_lanes =
      lane_index<width>([](int c) { return chains.groups[group].lane[c].col - blocks.x_begin; });
  return load_lanes<width, row_lanes>(cols.column[i]) *
         load_lanes<width, col_lanes>(cols.product[i]);
}

// The chains of a group from their first product: pivots start from 0.0,
// entries of L from the negated first product.
template <int group>
[[gnu::always_inline]] inline auto chain_start(const DualColumns &cols) {
  constexpr kkt::ChainGroup g = chains.groups[group];
  constexpr bool pivots = g.lane[0].row == g.lane[0].col;
  static_assert([] {
    constexpr kkt::ChainGroup same = chains.groups[group];
    for (int c = 1; c < same.width; ++c)
      if ((same.lane[c].row == same.lane[c].col) != (same.lane[0].row == same.lane[0].col))
        return false;
    return true;
  }(), "the lanes of a group start alike");
  const auto first = chain_product<group, 0>(cols);
  if constexpr (pivots) {
    return splat<g.width>(0.0) - first;
  } else {
    return -first;
  }
}

// The groups first .. first + count - 1, all of one width, side by side,
// product by product, so that their chains overlap in the pipeline; each
// chain keeps its own order.
template <int first, int count>
[[gnu::always_inline]] inline void dual_part_of_chains(const DualColumns &cols,
                                                       double (&partial)[n_xb][n_xb]) {
  constexpr int width = chains.groups[first].width;
  static_assert([] {
    for (int c = 1; c < count; ++c)
      if (chains.groups[first + c].width != width) return false;
    return true;
  }());
  lanes<width> value[count];
  for_each_index<count>([&]<int c>() { value[c] = chain_start<first + c>(cols); });
  for_each_index<n_zb - 1>([&]<int e>() {
    for_each_index<count>(
        [&]<int c>() { value[c] = value[c] - chain_product<first + c, e + 1>(cols); });
    for_each_index<count>([&]<int c>() { keep_in_step(value[c]); });
  });
  for_each_index<count>([&]<int c>() {
    constexpr kkt::ChainGroup g = chains.groups[first + c];
    for_each_index<width>([&]<int lane>() {
      partial[g.lane[lane].row - blocks.x_begin][g.lane[lane].col - blocks.x_begin] =
          value[c][lane];
    });
  });
}

// Primal pivot k from the dual part of its chains: the remaining products
// of the row (over the earlier primal columns) in ldl_tmp, then the pivot,
// then the column, each chain continued where the dual part left it.
template <int k>
[[gnu::always_inline]] inline void factor_primal_pivot(Workspace &work, double reg,
                                                       const double (&partial)[n_xb][n_xb]) {
  constexpr int j = k - blocks.x_begin;
  constexpr int row_rest = factor.row_begin[k] + n_zb;
  constexpr int n_rest = kkt::factor_row_size(k) - n_zb;
  for_each_index<n_rest>([&work]<int e>() {
    constexpr int l = row_rest + e;
    constexpr int i = factor.position[l].col;
    work.ldl_tmp[i] = work.L[l] * work.d[i];
  });
  double value = partial[j][j];
  for_each_index<n_rest>([&value, &work]<int e>() {
    constexpr int l = row_rest + e;
    constexpr int i = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[i];
  });
  work.ldl_tmp[k] = value;
  const double pivot = regularized<true>(value, reg);
  work.d[k] = pivot;
  const double recip = 1.0 / pivot;
  work.d_recip[k] = recip;
  for_each_index<kkt::factor_col_size(k)>([recip, &partial, &work]<int e>() {
    constexpr int l = factor.by_col[factor.col_begin[k] + e];
    constexpr int r = factor.position[l].row;
    if constexpr (r < blocks.x_end) {
      constexpr int first = kkt::shared_columns.begin[l] + n_zb;
      constexpr int count = kkt::shared_columns.begin[l + 1] - first;
      double numerator = partial[r - blocks.x_begin][j];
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

// Groups of the chain table side by side: enough chains in flight to fill
// the pipeline, few enough to stay in the registers.
inline constexpr int chain_group = 6;

// ---- ldl_solve --------------------------------------------------------------

// The solve in runs, as the factorization: the slack and dual rows a lane
// group at a time, the primal rows' chains over the duals side by side, the
// columns a lane group at a time where they are independent.

// Runs of consecutive indices first .. end - 1 in groups of `widest` (the
// last groups of two; a last lone index in both lanes of a pair): calls
// body.operator()<Width, indices>() for each group.
template <int first, int end, int widest = widest_lanes, class Body>
[[gnu::always_inline]] inline void in_lane_groups(Body &&body) {
  if constexpr (first < end) {
    constexpr int width = end - first >= widest ? widest : 2;
    constexpr int taken = std::min(width, end - first);
    body.template operator()<width, lane_index<width>([](int c) {
      return first + std::min(c, taken - 1);
    })>();
    in_lane_groups<first + taken, end, widest>(body);
  }
}

// Forward rows of the slack and dual runs, one per lane: a copy of the
// target, or the target minus the one product of the row.
template <int Width, LaneIndex<Width> pivots>
[[gnu::always_inline]] inline void forward_rows(Workspace &work, const double *target) {
  constexpr int size = kkt::factor_row_size(pivots.at[0]);
  static_assert(size <= 1 && [] {
    for (int c = 1; c < Width; ++c)
      if (kkt::factor_row_size(pivots.at[c]) != size) return false;
    return true;
  }());
  constexpr LaneIndex<Width> natural =
      lane_index<Width>([](int c) { return kkt::pivot_to_natural[pivots.at[c]]; });
  const lanes<Width> value = load_lanes<Width, natural>(target);
  if constexpr (size == 0) {
    store_lanes<Width, pivots>(work.ldl_tmp, value);
  } else {
    constexpr auto entry = [](int c) { return factor.row_begin[pivots.at[c]]; };
    constexpr LaneIndex<Width> l = lane_index<Width>(entry);
    constexpr LaneIndex<Width> column =
        lane_index<Width>([entry](int c) { return factor.position[entry(c)].col; });
    store_lanes<Width, pivots>(work.ldl_tmp, value - load_lanes<Width, l>(work.L) *
                                                     load_lanes<Width, column>(work.ldl_tmp));
  }
}

[[gnu::always_inline]] inline void forward_primal_rows(Workspace &work, const double *target) {
  constexpr int width = widest_lanes;
  constexpr int vectors = n_xb / width;
  static_assert(n_xb % width == 0);
  // L[x_m, z_e] of the rows of vector v, for e = first ..
  constexpr auto entries = []<int v, int first>() {
    return lane_index<width>(
        [](int c) { return factor.row_begin[blocks.x_begin + v * widest_lanes + c] + first; });
  };
  lanes<width> value[vectors];
  for_each_index<vectors>([&]<int v>() {
    value[v] = load_lanes<width, lane_index<width>([](int c) {
                 return kkt::pivot_to_natural[blocks.x_begin + v * widest_lanes + c];
               })>(target);
  });
  // The products over the duals, a block of `width` duals at a time, read
  // row by row and transposed; the duals left over one by one.
  for_each_index<n_zb / width>([&]<int block>() {
    constexpr int e = block * width;
    lanes<width> entry[vectors][width];
    for_each_index<vectors>([&]<int v>() {
      load_transposed<width, entries.template operator()<v, e>()>(work.L, entry[v]);
    });
    for_each_index<width>([&]<int d>() {
      const lanes<width> y = splat<width>(work.ldl_tmp[blocks.z_begin + e + d]);
      for_each_index<vectors>([&]<int v>() { value[v] = value[v] - entry[v][d] * y; });
      for_each_index<vectors>([&]<int v>() { keep_in_step(value[v]); });
    });
  });
  for_each_index<n_zb % width>([&]<int rest>() {
    constexpr int e = n_zb / width * width + rest;
    const lanes<width> y = splat<width>(work.ldl_tmp[blocks.z_begin + e]);
    for_each_index<vectors>([&]<int v>() {
      value[v] = value[v] - load_lanes<width, entries.template operator()<v, e>()>(work.L) * y;
    });
  });
  // The rest of each row, over the earlier primal entries, one row after the other.
  for_each_index<n_xb>([&]<int j>() {
    constexpr int p = blocks.x_begin + j;
    double row = value[j / width][j % width];
    for_each_index<kkt::factor_row_size(p) - n_zb>([&row, &work]<int e>() {
      constexpr int l = factor.row_begin[p] + n_zb + e;
      constexpr int c = factor.position[l].col;
      row = row - work.L[l] * work.ldl_tmp[c];
    });
    work.ldl_tmp[p] = row;
  });
}

// Backward columns of the dual and slack runs, one per lane, whose rows all
// lie below both runs: each column's products summed, then subtracted once.
template <int Width, LaneIndex<Width> pivots>
[[gnu::always_inline]] inline void backward_columns(Workspace &work) {
  constexpr int count = kkt::factor_col_size(pivots.at[0]);
  static_assert(count > 0 && [] {
    for (int c = 1; c < Width; ++c)
      if (kkt::factor_col_size(pivots.at[c]) != count) return false;
    return true;
  }());
  auto product = [&]<int e>() {
    constexpr auto entry = [](int c) { return factor.by_col[factor.col_begin[pivots.at[c]] + e]; };
    constexpr LaneIndex<Width> l = lane_index<Width>(entry);
    constexpr LaneIndex<Width> r =
        lane_index<Width>([entry](int c) { return factor.position[entry(c)].row; });
    return load_lanes<Width, l>(work.L) * load_lanes<Width, r>(work.ldl_tmp);
  };
  lanes<Width> sum = product.template operator()<0>();
  for_each_index<count - 1>([&]<int e>() { sum = sum + product.template operator()<e + 1>(); });
  store_lanes<Width, pivots>(work.ldl_tmp, load_lanes<Width, pivots>(work.ldl_tmp) - sum);
}

// The rows of the dual and slack columns come after both runs.
constexpr bool solve_runs_have_the_lane_form() {
  for (int c = blocks.s_begin; c < blocks.z_end; ++c)
    for (int e = factor.col_begin[c]; e < factor.col_begin[c + 1]; ++e) {
      const int r = factor.position[factor.by_col[e]].row;
      if (c < blocks.s_end ? r < blocks.z_begin : r < blocks.x_begin) return false;
    }
  return true;
}
static_assert(solve_runs_have_the_lane_form());

// ---- matrix_multiply ---------------------------------------------------------

constexpr int product_row_size(int row) {
  return kkt::product_rows.begin[row + 1] - kkt::product_rows.begin[row];
}

// Term e of natural rows first_row .. first_row + Width - 1, one per lane;
// where every row takes the same source element it is loaded once for all.
template <int first_row, int Width, int e>
[[gnu::always_inline]] inline lanes<Width> product_term(const Workspace &work,
                                                       const double *source) {
  constexpr auto term = [](int c) {
    return kkt::product_rows.terms[kkt::product_rows.begin[first_row + c] + e];
  };
  constexpr LaneIndex<Width> kkt_index = lane_index<Width>([term](int c) { return term(c).kkt; });
  constexpr LaneIndex<Width> partner = lane_index<Width>([term](int c) { return term(c).partner; });
  return load_lanes<Width, kkt_index>(work.KKT) * load_lanes<Width, partner>(source);
}

constexpr kkt::ProductTerm product_term_at(int row, int e) {
  return kkt::product_rows.terms[kkt::product_rows.begin[row] + e];
}

// Whether terms e .. e + Width - 1 of rows first_row .. first_row + Width - 1
// form a block: in each row the KKT values are neighbours, and each term
// takes one source element in every row. Such a block is read row by row,
// one load per row, and transposed, instead of gathered term by term.
constexpr bool terms_form_block(int first_row, int Width, int e) {
  if (e + Width > product_row_size(first_row)) return false;
  for (int c = 0; c < Width; ++c)
    for (int d = 0; d < Width; ++d) {
      const kkt::ProductTerm t = product_term_at(first_row + c, e + d);
      if (t.kkt != product_term_at(first_row + c, e).kkt + d) return false;
      if (t.partner != product_term_at(first_row, e + d).partner) return false;
    }
  return true;
}

// Terms e onwards of the vectors of product_rows_side_by_side, added in
// order: a block of Width terms where the rows form one, else one term.
template <int first_row, int Width, int count, int e>
[[gnu::always_inline]] inline void product_terms_from(const Workspace &work,
                                                      lanes<Width> (&sum)[count],
                                                      const double *source) {
  constexpr int size = product_row_size(first_row);
  if constexpr (e < size) {
    constexpr bool block = [] {
      for (int c = 0; c < count; ++c)
        if (!terms_form_block(first_row + c * Width, Width, e)) return false;
      return true;
    }();
    if constexpr (block) {
      lanes<Width> term[count][Width];
      for_each_index<count>([&]<int c>() {
        constexpr int row = first_row + c * Width;
        load_transposed<Width, lane_index<Width>([](int lane) {
          return product_term_at(row + lane, e).kkt;
        })>(work.KKT, term[c]);
      });
      for_each_index<Width>([&]<int d>() {
        const lanes<Width> x = splat<Width>(source[product_term_at(first_row, e + d).partner]);
        for_each_index<count>([&]<int c>() {
          const lanes<Width> product = term[c][d] * x;
          if constexpr (e + d == 0) {
            sum[c] = product;
          } else {
            sum[c] = sum[c] + product;
          }
        });
        for_each_index<count>([&]<int c>() { keep_in_step(sum[c]); });
      });
      product_terms_from<first_row, Width, count, e + Width>(work, sum, source);
    } else {
      for_each_index<count>([&]<int c>() {
        const lanes<Width> product = product_term<first_row + c * Width, Width, e>(work, source);
        if constexpr (e == 0) {
          sum[c] = product;
        } else {
          sum[c] = sum[c] + product;
        }
      });
      for_each_index<count>([&]<int c>() { keep_in_step(sum[c]); });
      product_terms_from<first_row, Width, count, e + 1>(work, sum, source);
    }
  }
}

// Rows first_row .. first_row + count * Width - 1, Width rows per vector,
// the vectors side by side, term by term.
template <int first_row, int Width, int count>
[[gnu::always_inline]] inline void product_rows_side_by_side(const Workspace &work, double *result,
                                                             const double *source) {
  lanes<Width> sum[count];
  product_terms_from<first_row, Width, count, 0>(work, sum, source);
  for_each_index<count>([&]<int c>() {
    constexpr int row = first_row + c * Width;
    store_lanes<Width, lane_index<Width>([](int lane) { return row + lane; })>(result, sum[c]);
  });
}

// Whether rows first_row .. first_row + Width - 1 have one length and each of
// their terms takes one load per operand: consecutive or shared indices.
constexpr bool rows_fill_lanes(int first_row, int Width) {
  if (first_row + Width > n_kkt) return false;
  const int size = product_row_size(first_row);
  for (int c = 1; c < Width; ++c)
    if (product_row_size(first_row + c) != size) return false;
  for (int e = 0; e < size; ++e) {
    bool kkt_consecutive = true, partner_consecutive = true, partner_same = true;
    for (int c = 1; c < Width; ++c) {
      const kkt::ProductTerm first = kkt::product_rows.terms[kkt::product_rows.begin[first_row] + e];
      const kkt::ProductTerm t = kkt::product_rows.terms[kkt::product_rows.begin[first_row + c] + e];
      kkt_consecutive = kkt_consecutive && t.kkt == first.kkt + c;
      partner_consecutive = partner_consecutive && t.partner == first.partner + c;
      partner_same = partner_same && t.partner == first.partner;
    }
    if (!kkt_consecutive || !(partner_consecutive || partner_same)) return false;
  }
  return true;
}

// The lanes of the vectors from first_row: the widest whose rows fill them
// or form blocks, else pairs.
constexpr bool rows_form_blocks(int first_row, int Width) {
  if (first_row + Width > n_kkt) return false;
  const int size = product_row_size(first_row);
  for (int c = 1; c < Width; ++c)
    if (product_row_size(first_row + c) != size) return false;
  for (int e = 0; e < size; ++e)
    if (terms_form_block(first_row, Width, e)) return true;
  return false;
}

constexpr int product_width(int first_row) {
  const bool wide = widest_lanes > 2 && (rows_fill_lanes(first_row, widest_lanes) ||
                                         rows_form_blocks(first_row, widest_lanes));
  return wide ? widest_lanes : 2;
}

// Consecutive vectors of one width and row length, at most four per group:
// the long rows overlap, and the accumulators stay in registers.
constexpr int product_group_count(int first_row) {
  const int width = product_width(first_row);
  const int size = product_row_size(first_row);
  int count = 1;
  auto fits = [&](int row) {
    if (row + width > n_kkt || product_width(row) != width) return false;
    for (int c = 0; c < width; ++c)
      if (product_row_size(row + c) != size) return false;
    return true;
  };
  while (count < 4 && fits(first_row + count * width)) ++count;
  return count;
}

template <int first_row>
[[gnu::always_inline]] inline void product_from(const Workspace &work, double *result,
                                                const double *source) {
  if constexpr (first_row < n_kkt) {
    constexpr int width = product_width(first_row);
    constexpr int count = product_group_count(first_row);
    static_assert([] {
      for (int c = 1; c < width; ++c)
        if (product_row_size(first_row + c) != product_row_size(first_row)) return false;
      return true;
    }());
    product_rows_side_by_side<first_row, width, count>(work, result, source);
    product_from<first_row + width * count>(work, result, source);
  }
}
static_assert(n_kkt % 2 == 0);

// ---- check_factorization -----------------------------------------------------

template <int term_index>
inline double check_term(const Workspace &work) {
  constexpr kkt::CheckTerm term = kkt::check_terms.terms[term_index];
  if constexpr (term.l_row < 0) {
    return work.d[term.m];  // the diagonal position itself
  } else if constexpr (term.l_col < 0) {
    return work.L[term.l_row] * work.d[term.m];
  } else {
    return work.L[term.l_row] * work.d[term.m] * work.L[term.l_col];
  }
}

// M = L * diag(d) * L^T at the position of `entry`, over ascending m.
template <int entry>
inline double reconstructed_value(const Workspace &work) {
  constexpr int begin = kkt::check_terms.begin[entry];
  constexpr int count = kkt::check_terms.begin[entry + 1] - begin;
  static_assert(count > 0);
  double sum = check_term<begin>(work);
  for_each_index<count - 1>(
      [&sum, &work]<int e>() { sum = sum + check_term<begin + 1 + e>(work); });
  return sum;
}

// The debug reports stay out of the flattened kernels.
[[gnu::noinline]] void report_factorization(Context &context) {
  print(context.console, "Squared Frobenius for factorization is %.8g.\n",
        check_factorization(context));
}

[[gnu::noinline]] void report_solution(Context &context, const double *target, const double *var) {
  print(context.console, "Squared norm for solution is %.8g.\n",
        check_residual(context, target, var));
}

}  // namespace

// Two neighbouring values per store: wider groups gather more than they save.
[[gnu::flatten]] void fill_KKT(Context &context) {
  in_lane_groups<0, n_kkt_values, 2>([&context]<int Width, LaneIndex<Width> indices>() {
    const lanes<Width> values = [&context]<std::size_t... c>(std::index_sequence<c...>) {
      return lanes<Width>{kkt_value<indices.at[c]>(context)...};
    }(std::make_index_sequence<Width>{});
    store_lanes<Width, indices>(context.work.KKT, values);
  });
}

[[gnu::flatten]] void ldl_factor(Context &context) {
  Workspace &work = context.work;
  DualColumns &dual_columns = context.factor_scratch;
  const double reg = context.settings.kkt_reg;
  in_lane_groups<blocks.s_begin, blocks.s_end>([&work, reg]<int Width, LaneIndex<Width> pivots>() {
    factor_slack_pivots<Width, pivots>(work, reg);
  });
  reload_from_workspace();

  in_lane_groups<blocks.z_begin, blocks.z_end>(
      [&work, &dual_columns, reg]<int Width, LaneIndex<Width> duals>() {
        factor_dual_pivots<Width, duals>(work, reg, dual_columns);
      });
  // The primal rows are the last to use the duals' columns: their products
  // are what ldl_tmp holds there afterwards.
  for_each_index<n_zb>([&work, &dual_columns]<int i>() {
    work.ldl_tmp[blocks.z_begin + i] = dual_columns.product[i][n_xb - 1];
  });
  reload_from_workspace();

  // The wide groups, then the pairs, chain_group at a time.
  constexpr int wide_batches = (chains.wide + chain_group - 1) / chain_group;
  constexpr int pair_batches = (chains.count - chains.wide + chain_group - 1) / chain_group;
  for_each_index<wide_batches + pair_batches>([&dual_columns]<int b>() {
    constexpr bool wide = b < wide_batches;
    constexpr int begin = wide ? 0 : chains.wide, end = wide ? chains.wide : chains.count;
    constexpr int first = begin + (wide ? b : b - wide_batches) * chain_group;
    constexpr int count = std::min(chain_group, end - first);
    dual_part_of_chains<first, count>(dual_columns, dual_columns.chain_partial);
    reload_from_workspace();
  });

  for_each_index<n_xb>([&work, &dual_columns, reg]<int e>() {
    factor_primal_pivot<blocks.x_begin + e>(work, reg, dual_columns.chain_partial);
    reload_from_workspace();
  });
  for_each_index<n_kkt - blocks.x_end>([&work, reg]<int e>() {
    factor_pivot<blocks.x_end + e>(work, reg);
    reload_from_workspace();
  });
  if (context.settings.debug) report_factorization(context);
}

[[gnu::flatten]] void ldl_solve(Context &context, const double *target, double *var) {
  Workspace &work = context.work;
  auto forward = [&work, target]<int Width, LaneIndex<Width> pivots>() {
    forward_rows<Width, pivots>(work, target);
  };
  in_lane_groups<blocks.s_begin, blocks.s_end>(forward);
  in_lane_groups<blocks.z_begin, blocks.z_end>(forward);
  forward_primal_rows(work, target);
  for_each_index<n_kkt - blocks.x_end>(
      [&work, target]<int e>() { forward_row<blocks.x_end + e>(work, target); });
  reload_from_workspace();
  in_lane_groups<0, n_kkt>([&work]<int Width, LaneIndex<Width> rows>() {
    store_lanes<Width, rows>(work.ldl_tmp, load_lanes<Width, rows>(work.ldl_tmp) *
                                               load_lanes<Width, rows>(work.d_recip));
  });
  reload_from_workspace();
  // Columns n_kkt - 2 down to the primal run, one by one; the last column has
  // no entries. Then the dual and the slack columns, which only read rows
  // that are final by then.
  for_each_index<n_kkt - 1 - blocks.x_begin>([&work]<int e>() { backward_row<n_kkt - 2 - e>(work); });
  auto backward = [&work]<int Width, LaneIndex<Width> pivots>() {
    backward_columns<Width, pivots>(work);
  };
  in_lane_groups<blocks.z_begin, blocks.z_end>(backward);
  in_lane_groups<blocks.s_begin, blocks.s_end>(backward);
  reload_from_workspace();
  in_lane_groups<0, n_kkt>([&work, var]<int Width, LaneIndex<Width> naturals>() {
    constexpr LaneIndex<Width> pivots =
        lane_index<Width>([](int c) { return kkt::natural_to_pivot[naturals.at[c]]; });
    store_lanes<Width, naturals>(var, load_lanes<Width, pivots>(work.ldl_tmp));
  });
  if (context.settings.debug) report_solution(context, target, var);
}

[[gnu::flatten]] void matrix_multiply(Context &context, double *result, const double *source) {
  product_from<0>(context.work, result, source);
}

[[gnu::flatten]] double check_factorization(Context &context) {
  const Workspace &work = context.work;
  double sum = 0.0;
  for_each_index<n_kkt_values>([&sum, &work]<int entry>() {
    constexpr int index = kkt::kkt_layout.index_of_entry[entry];
    const double difference = work.KKT[index] - reconstructed_value<entry>(work);
    sum = sum + difference * difference;
  });
  return sum;
}

double check_residual(Context &context, const double *target, const double *var) {
  Workspace &work = context.work;
  matrix_multiply(context, work.ldl_tmp, var);
  double sum = 0.0;
  for (int i = 0; i < n_kkt; ++i) {
    const double difference = target[i] - work.ldl_tmp[i];
    sum = sum + difference * difference;
  }
  return sum;
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
