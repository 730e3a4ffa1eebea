// The reference form of the product with the stored KKT matrix, row by row,
// and the lane form, the rows of the inequalities as one loop.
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

// ---- Problems side by side: the rows as one loop ---------------------------------
//
// One loop over the inequalities i takes the rows of s_i and z_i and the
// terms of z_i in the primal rows, which stay in registers with the primal
// entries of the source; every value is read from its source
// (kkt::runs_are_strided gives the order of the terms). Each row gets the
// operations of product_row in their order.
template <class W, class T>
[[gnu::always_inline]] inline void multiply_by_runs(const W &work, T *result, const T *source) {
  constexpr int n_primal = polyfeas::n_primal, n_ineq = polyfeas::n_ineq;
  const T one = constant<T>(1.0);  // the stored couplings of s_i and z_i
  T x[n_primal], primal[n_primal];
  for_each_index<n_primal>([&]<int m>() { x[m] = source[m]; });
  auto inequality = [&work, result, source, one, &x](int i) {
    const T slack = source[polyfeas::s_offset + i], dual = source[polyfeas::z_offset + i];
    result[polyfeas::s_offset + i] = work.z_over_s[i] * slack + one * dual;
    T sum = one * slack;
    sum = sum + work.zz_diag * dual;
    for_each_index<n_primal>(
        [&work, &sum, &x, i]<int m>() { sum = sum + work.A[i + n_ineq * m] * x[m]; });
    result[polyfeas::z_offset + i] = sum;
    return dual;
  };
  const T first = inequality(0);
  for_each_index<n_primal>([&]<int m>() { primal[m] = work.A[n_ineq * m] * first; });
  for (int i = 1; i < n_ineq; ++i) {
    const T dual = inequality(i);
    for_each_index<n_primal>([&work, &primal, dual, i]<int m>() {
      primal[m] = primal[m] + work.A[i + n_ineq * m] * dual;
    });
  }
  for_each_index<n_primal>([&]<int m>() { result[m] = primal[m]; });
}

}  // namespace

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

// Problems side by side: the rows as one loop, every lane at once.
[[gnu::flatten]] inline void matrix_multiply(LaneProblem &problem, LaneValue *result,
                                             const LaneValue *source) {
  multiply_by_runs(problem.work, result, source);
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
