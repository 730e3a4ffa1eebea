// The elimination schedule: the runs of the pivot order whose work is
// independent, the chains of the primal block in lane groups, and how a run
// of indices is cut into lane groups. The one-problem kernels are scheduled
// by these; the reference forms of factor.h and solve.h go pivot by pivot.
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
