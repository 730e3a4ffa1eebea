// The reference form of assembly, entry by entry: the value of every stored
// KKT position, from its source.
//
// Written once over the value type: double for one problem, where the kernel
// files use them beside their faster forms for runs of independent pivots,
// and lanes<Width> for problems side by side, one per lane, whose kernels
// (the lane forms at the end of factor.h, solve.h and product.h) use them
// beyond the runs of the pattern. A lane performs the operations of its
// problem alone, in their order, so it has their bits. Each helper takes a
// workspace W (BasicWorkspace of the value type) and is straight-line code:
// for_each_index sequences the operations in the order of the tables of
// pattern.h, and every array index is a constant expression.
#pragma once

#include <type_traits>

#include "context.h"
#include "for_each_index.h"
#include "kkt/pattern.h"
#include "lane_problem.h"
#include "lanes.h"

namespace {

template <class W>
using work_value = std::remove_cvref_t<decltype(std::declval<W &>().gap)>;

// The value that fill_KKT stores at KKT index `index`, from its source: the
// workspace's z_over_s and zz_diag, the constant 1, or the problem's A.
template <int index, class W, class T>
[[gnu::always_inline]] inline auto kkt_value(const W &work, const T *A) {
  namespace kkt = polyfeas::kkt;
  constexpr kkt::Entry entry = kkt::entries[kkt::kkt_layout.entry[index]];
  if constexpr (entry.source == kkt::Source::z_over_s) {
    return work.z_over_s[entry.source_index];
  } else if constexpr (entry.source == kkt::Source::one) {
    return constant<work_value<W>>(1.0);
  } else if constexpr (entry.source == kkt::Source::zz_diag) {
    return work.zz_diag;
  } else {
    return A[entry.source_index];
  }
}

// The stored KKT value at `index`: from work.KKT where the workspace keeps
// the assembled matrix, else straight from its source, as fill_KKT would have
// stored it (a workspace for problems side by side keeps no copy: reading the
// sources leaves more of the cache to the factor).
template <int index, class W>
[[gnu::always_inline]] inline auto stored_kkt(const W &work) {
  if constexpr (W::stores_kkt) {
    return work.KKT[index];
  } else {
    return kkt_value<index>(work, work.A);
  }
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the kernels read the KKT values from their sources
// (stored_kkt), so there is nothing to assemble.
inline void fill_KKT(LaneProblem &) {}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
