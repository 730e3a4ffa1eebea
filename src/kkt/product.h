// The reference form of the product with the stored KKT matrix, row by row.
//
// Over the value type, as every reference form (see assembly.h).
#pragma once

#include "for_each_index.h"
#include "kkt/assembly.h"
#include "kkt/pattern.h"
#include "lane_problem.h"
#include "lanes.h"

namespace {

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

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the reference form, every lane at once.
[[gnu::flatten]] inline void matrix_multiply(LaneProblem &problem, LaneValue *result,
                                             const LaneValue *source) {
  multiply_every_row(problem.work, result, source);
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
