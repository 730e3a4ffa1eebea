// ldl_factor for one problem: the runs of independent pivots of schedule.h
// several at a time, one per lane, and the rest by the reference form.
#include <algorithm>

#include "for_each_index.h"
#include "kkt/factor.h"
#include "kkt/kkt.h"
#include "kkt/pattern.h"
#include "kkt/schedule.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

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

// The chains of the primal block in groups of the widest lanes there are, at
// most four: the block's diagonals, along which the groups run, are too short
// to fill eight.
constexpr kkt::ChainGroups chains = kkt::make_chain_groups(std::min(widest_lanes, 4));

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

// The chains of a group from their first product: pivots start from the
// diagonal of P (0.0 without a quadratic term), entries of L from the
// negated first product.
template <int group>
[[gnu::always_inline]] inline auto chain_start(const DualColumns &cols, double xx_diag) {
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
    return splat<g.width>(xx_diag) - first;
  } else {
    return -first;
  }
}

// The groups first .. first + count - 1, all of one width, side by side,
// product by product, so that their chains overlap in the pipeline; each
// chain keeps its own order.
template <int first, int count>
[[gnu::always_inline]] inline void dual_part_of_chains(const DualColumns &cols, double xx_diag,
                                                       double (&partial)[n_xb][n_xb]) {
  constexpr int width = chains.groups[first].width;
  static_assert([] {
    for (int c = 1; c < count; ++c)
      if (chains.groups[first + c].width != width) return false;
    return true;
  }());
  lanes<width> value[count];
  for_each_index<count>([&]<int c>() { value[c] = chain_start<first + c>(cols, xx_diag); });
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

// Groups of the chain table side by side: enough chains in flight to fill
// the pipeline, few enough to stay in the registers.
inline constexpr int chain_group = 6;

}  // namespace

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
  const double xx_diag = work.xx_diag;
  for_each_index<wide_batches + pair_batches>([&dual_columns, xx_diag]<int b>() {
    constexpr bool wide = b < wide_batches;
    constexpr int begin = wide ? 0 : chains.wide, end = wide ? chains.wide : chains.count;
    constexpr int first = begin + (wide ? b : b - wide_batches) * chain_group;
    constexpr int count = std::min(chain_group, end - first);
    dual_part_of_chains<first, count>(dual_columns, xx_diag, dual_columns.chain_partial);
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

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
