// ldl_solve for one problem: the rows of the runs of schedule.h several at a
// time, one per lane, and the rest by the reference form.
#include "for_each_index.h"
#include "kkt/kkt.h"
#include "kkt/pattern.h"
#include "kkt/schedule.h"
#include "kkt/solve.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

using kkt::blocks;
constexpr int n_zb = kkt::n_z_block;
constexpr int n_xb = kkt::n_x_block;

// The solve in runs, as the factorization: the slack and dual rows a lane
// group at a time, the primal rows' chains over the duals side by side, the
// columns a lane group at a time where they are independent.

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
    finish_forward_row<blocks.x_begin + j, n_zb>(work, value[j / width][j % width]);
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

}  // namespace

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

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
