// The elimination schedule: the runs of the pivot order whose work is
// independent, the chains of the primal block in lane groups, and how a run
// of indices is cut into lane groups, and the runs as the lane kernels'
// loops walk them. The one-problem kernels are scheduled by these; the
// reference forms of factor.h and solve.h go pivot by pivot.
#pragma once

#include <algorithm>
#include <atomic>

#include "kkt/pattern.h"
#include "lanes.h"

namespace polyfeas::kkt {

// ---- Blocks of the pivot order ---------------------------------------------

// The end of the run of pivot positions of one kind that starts at `from`.
constexpr int run_end(int from, Kind kind) {
  int p = from;
  while (p < n && kind_of(pivot_to_natural[p]) == kind) ++p;
  return p;
}

// The slacks come first, then the duals that are eliminated before the primal
// entries, then the primal entries; whatever follows is factored one pivot at
// a time. The one-problem kernels of factor.cpp and solve.cpp are written for
// these three runs.
struct PivotBlocks {
  int s_begin, s_end, z_begin, z_end, x_begin, x_end;
};
inline constexpr PivotBlocks blocks = [] {
  PivotBlocks b{};
  b.s_begin = 0;
  b.s_end = run_end(0, Kind::slack);
  b.z_begin = b.s_end;
  b.z_end = run_end(b.z_begin, Kind::dual);
  b.x_begin = b.z_end;
  b.x_end = run_end(b.x_begin, Kind::primal);
  return b;
}();
inline constexpr int n_s_block = blocks.s_end - blocks.s_begin;
inline constexpr int n_z_block = blocks.z_end - blocks.z_begin;
inline constexpr int n_x_block = blocks.x_end - blocks.x_begin;

// One chain of the x block: the pivot value (row == col) or the numerator of
// L[row, col], both x pivot positions with row >= col.
struct Chain {
  int row;
  int col;
};

// Chains computed side by side, one per lane: `width` of them (2 or 4); a lone
// chain fills both lanes of a pair.
struct ChainGroup {
  int width;
  Chain lane[4];
};

inline constexpr int n_x_chains = n_x_block * (n_x_block + 1) / 2;

// The chains in groups of at most `widest` lanes (2 or 4): along each
// diagonal row - col = const, in order of the column, so that both operands
// of a group's products are neighbours in memory, the widest groups first
// and then pairs; the chains left over from the diagonals are paired among
// themselves. Groups of four come before all pairs.
struct ChainGroups {
  int count = 0;
  int wide = 0;  // groups[0 .. wide - 1] have `widest` lanes, the rest two
  ChainGroup groups[n_x_chains];
};

constexpr ChainGroups make_chain_groups(int widest) {
  ChainGroups g{};
  ChainGroup pairs[n_x_chains]{};
  Chain left[n_x_block]{};
  int n_pairs = 0, n_left = 0;
  for (int gap = 0; gap < n_x_block; ++gap) {
    int col = 0;
    auto chain = [&](int c) { return Chain{blocks.x_begin + c + gap, blocks.x_begin + c}; };
    if (widest == 4)
      for (; col + 3 + gap < n_x_block; col += 4)
        g.groups[g.count++] = {4, {chain(col), chain(col + 1), chain(col + 2), chain(col + 3)}};
    for (; col + 1 + gap < n_x_block; col += 2)
      pairs[n_pairs++] = {2, {chain(col), chain(col + 1), {}, {}}};
    if (col + gap < n_x_block) left[n_left++] = chain(col);
  }
  for (int c = 0; c < n_left; c += 2)
    pairs[n_pairs++] = {2, {left[c], c + 1 < n_left ? left[c + 1] : left[c], {}, {}}};
  g.wide = widest == 4 ? g.count : 0;
  for (int k = 0; k < n_pairs; ++k) g.groups[g.count++] = pairs[k];
  return g;
}

}  // namespace polyfeas::kkt

namespace {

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

// A compiler-only fence; it emits no instruction and changes no arithmetic.
// Across it the compiler reads values back from the workspace (a cache hit)
// instead of keeping hundreds of them live in registers, which it would have
// to spill to the stack: between pivots of the factorization and between the
// phases of the solve this makes g++'s code about 40% faster.
inline void reload_from_workspace() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

namespace polyfeas::kkt {

// ---- The runs as loops -------------------------------------------------------
//
// The lane kernels walk the slack and dual runs with one loop over the duals
// of the dual run, i = 0 .. n_z_block - 1, which meets slack s_i, dual z_i
// and the column of z_i over the primal rows together. Every index the loop
// touches is a constant plus i: these functions give the constants, and
// runs_are_strided holds them to the tables above. After the loop come the
// last slack, the primal block and the last dual, the one pivot after it.
constexpr int slack_at(int i) { return blocks.s_begin + i; }   // pivot position of s_i
constexpr int dual_at(int i) { return blocks.z_begin + i; }    // pivot position of z_i
constexpr int primal_at(int m) { return blocks.x_begin + m; }  // pivot position of x_m
inline constexpr int last_slack = n_z_block;
inline constexpr int last_dual = n - 1;
// L[z_i, s_i] at coupling_l + i; L[x_m, z_i] at primal_dual_l(m) + i.
inline constexpr int coupling_l = factor_layout.row_begin[blocks.z_begin];
constexpr int primal_dual_l(int m) { return factor_layout.row_begin[primal_at(m)]; }

// The KKT value at (row, col), pivot positions, comes from `source` and
// element `index` of it.
constexpr bool stored_from(int row, int col, Source source, int index) {
  const int at = kkt_layout.index_at[row][col];
  if (at < 0) return false;
  const Entry &entry = entries[kkt_layout.entry[at]];
  return entry.source == source && entry.source_index == index;
}

// Term `t` of natural row `row` of the product is value `source`[index]
// times the source element `partner`.
constexpr bool product_term_is(int row, int t, Source source, int index, int partner) {
  const ProductTerm term = product_rows.terms[product_rows.begin[row] + t];
  const Entry &entry = entries[kkt_layout.entry[term.kkt]];
  return term.partner == partner && entry.source == source && entry.source_index == index;
}

constexpr int product_row_size(int row) {
  return product_rows.begin[row + 1] - product_rows.begin[row];
}

constexpr bool runs_are_strided() {
  if (n_s_block != n_ineq || n_z_block != n_ineq - 1 || n_x_block != n_primal) return false;
  if (blocks.x_end != last_dual || pivot_to_natural[last_dual] != z_index(n_z_block)) return false;
  for (int m = 0; m < n_primal; ++m)
    if (pivot_to_natural[primal_at(m)] != x_index(m) || !positive_pivot(primal_at(m)))
      return false;
  for (int i = 0; i < n_ineq; ++i) {
    if (pivot_to_natural[slack_at(i)] != s_index(i) || !positive_pivot(slack_at(i))) return false;
    if (!stored_from(slack_at(i), slack_at(i), Source::z_over_s, i)) return false;
    // The slack's column: the one coupling to its dual, stored as 1.
    const int dual = i < n_z_block ? dual_at(i) : last_dual;
    if (factor_col_size(slack_at(i)) != 1 || factor_row_size(slack_at(i)) != 0) return false;
    if (factor_layout.position[factor_layout.by_col[factor_layout.col_begin[slack_at(i)]]].row !=
        dual)
      return false;
    if (!stored_from(dual, slack_at(i), Source::one, 0)) return false;
    // The product: s_i's row, then z_i's, in the order of `entries`.
    if (product_row_size(s_index(i)) != 2 ||
        !product_term_is(s_index(i), 0, Source::z_over_s, i, s_index(i)) ||
        !product_term_is(s_index(i), 1, Source::one, 0, z_index(i)))
      return false;
    if (product_row_size(z_index(i)) != 2 + n_primal ||
        !product_term_is(z_index(i), 0, Source::one, 0, s_index(i)) ||
        !product_term_is(z_index(i), 1, Source::zz_diag, 0, z_index(i)))
      return false;
    for (int m = 0; m < n_primal; ++m)
      if (!product_term_is(z_index(i), 2 + m, Source::A, i + n_ineq * m, x_index(m)) ||
          !product_term_is(x_index(m), i, Source::A, i + n_ineq * m, z_index(i)))
        return false;
  }
  for (int m = 0; m < n_primal; ++m)
    if (product_row_size(x_index(m)) != n_ineq) return false;
  for (int i = 0; i < n_z_block; ++i) {
    // The dual's row: its slack alone; its column: the primal rows in order,
    // none of them sharing an earlier column with it.
    if (pivot_to_natural[dual_at(i)] != z_index(i) || positive_pivot(dual_at(i))) return false;
    if (!stored_from(dual_at(i), dual_at(i), Source::zz_diag, 0)) return false;
    if (factor_row_size(dual_at(i)) != 1 ||
        factor_layout.index_at[dual_at(i)][slack_at(i)] != coupling_l + i)
      return false;
    if (factor_col_size(dual_at(i)) != n_primal) return false;
    for (int m = 0; m < n_primal; ++m) {
      const int l = factor_layout.by_col[factor_layout.col_begin[dual_at(i)] + m];
      if (l != primal_dual_l(m) + i || factor_layout.position[l].row != primal_at(m)) return false;
      if (shared_columns.begin[l + 1] != shared_columns.begin[l]) return false;
      if (!stored_from(primal_at(m), dual_at(i), Source::A, i + n_ineq * m)) return false;
    }
  }
  return true;
}
static_assert(runs_are_strided(), "the lane kernels' loops follow the pattern");

}  // namespace polyfeas::kkt
