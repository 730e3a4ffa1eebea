// The floating-point operations of one interior-point iteration of one
// problem, by kind: the work that the benchmarks' floor divides by the rate
// of the vector unit.
//
// The KKT kernels are counted from the tables they are expanded from
// (kkt/pattern.h): each product, sum and division that the reference forms of
// kkt/factor.h, kkt/solve.h and kkt/product.h perform for an entry of the
// pattern. The one-problem kernels perform the same operations in the same
// order, so the count is that of every build. The vector steps of the
// iteration (iteration.h, g_products.h) are counted from the sizes of its
// loops. Negations, comparisons, selects and copies are no arithmetic and are
// not counted; nor are the divisions of the ratio tests, which only entries
// that limit the step perform (data-dependent, and few).
#pragma once

#include <cstdint>

#include "kkt/pattern.h"

namespace bench {

struct Flops {
  std::int64_t multiplies = 0;
  std::int64_t adds = 0;  // additions and subtractions
  std::int64_t divisions = 0;
  std::int64_t square_roots = 0;

  constexpr std::int64_t total() const { return multiplies + adds + divisions + square_roots; }
  constexpr Flops operator+(const Flops &o) const {
    return {multiplies + o.multiplies, adds + o.adds, divisions + o.divisions,
            square_roots + o.square_roots};
  }
  constexpr Flops operator*(std::int64_t times) const {
    return {multiplies * times, adds * times, divisions * times, square_roots * times};
  }
  constexpr bool operator==(const Flops &) const = default;
};

namespace flops {

namespace kkt = polyfeas::kkt;
using polyfeas::n_ineq;
using polyfeas::n_kkt;
using polyfeas::n_primal;

// Assembly stores values (z/s is formed by the scaling step): nothing to count.
inline constexpr Flops assembly{};

// The factorization, pivot by pivot: the row's products L[k,i] * d[i]; the
// pivot, the stored diagonal minus those products times L[k,i]; its
// regularization (one addition) and reciprocal; then each entry below it,
// the stored value (or the first product negated, for a fill entry) minus
// the products over the shared columns, times the reciprocal.
constexpr Flops count_factor() {
  const auto &layout = kkt::factor_layout;
  Flops f;
  for (int k = 0; k < kkt::n; ++k) {
    const int row = kkt::factor_row_size(k);
    f.multiplies += 2 * row;
    f.adds += row + 1;
    f.divisions += 1;
    for (int e = layout.col_begin[k]; e < layout.col_begin[k + 1]; ++e) {
      const int l = layout.by_col[e];
      const kkt::Position at = layout.position[l];
      const int shared = kkt::shared_columns.begin[l + 1] - kkt::shared_columns.begin[l];
      const bool stored = kkt::kkt_layout.index_at[at.row][at.col] >= 0;
      f.multiplies += shared + 1;
      f.adds += stored ? shared : shared - 1;
    }
  }
  return f;
}
inline constexpr Flops factorization = count_factor();

// One solve: forward (a product and a subtraction per entry of L), the
// scaling by the reciprocal pivots, backward (a product and a sum per entry).
constexpr Flops count_solve() {
  Flops f;
  for (int p = 0; p < kkt::n; ++p) {
    const int row = kkt::factor_row_size(p), col = kkt::factor_col_size(p);
    f.multiplies += row + 1 + col;
    f.adds += row + col;
  }
  return f;
}
inline constexpr Flops ldl_solve = count_solve();

// The product with the stored matrix: per row its terms multiplied, and all
// but the first added.
constexpr Flops count_product() {
  Flops f;
  for (int row = 0; row < kkt::n; ++row) {
    const int terms = kkt::product_rows.begin[row + 1] - kkt::product_rows.begin[row];
    f.multiplies += terms;
    f.adds += terms - 1;
  }
  return f;
}
inline constexpr Flops kkt_product = count_product();

// -(G x) and -(G' y): per result its terms multiplied, all but the first
// subtracted (the first is negated).
inline constexpr Flops g_times = {n_ineq * n_primal, n_ineq * (n_primal - 1), 0, 0};
inline constexpr Flops gt_times = {n_ineq * n_primal, n_primal * (n_ineq - 1), 0, 0};

// A ratio test over s and z along a direction: the product v[i] * alpha of
// each entry's test.
inline constexpr Flops boundary_ratio = {2 * n_ineq, 0, 0, 0};

// The steps of one iteration beside the KKT kernels, in the order they run.
struct Step {
  const char *name;
  Flops flops;
};
inline constexpr Step vector_steps[] = {
    {"scaling: 1/s, z/s", {n_ineq, 0, n_ineq, 0}},
    {"affine right-hand side: -(G'z), -(Gx), sums",
     gt_times + g_times + Flops{0, 3 * n_primal + 2 * n_ineq, 0, 0}},
    {"corrector: gaps, ratio test, right-hand side",
     boundary_ratio + Flops{n_ineq + 3 * n_ineq + 4 + 2 * n_ineq, n_ineq + 3 * n_ineq + n_ineq, 2, 0}},
    {"combined direction, ratio test, damped step", boundary_ratio + Flops{0, n_kkt, 1, 0}},
    {"step: x + alpha * dx", {n_kkt, n_kkt, 0, 0}},
    {"measure: gap, residual -(Gx) + h - s, its norm", g_times + Flops{2 * n_ineq, 4 * n_ineq, 0, 0}},
};

constexpr Flops count_vector_steps() {
  Flops f;
  for (const Step &step : vector_steps) f = f + step.flops;
  return f;
}
inline constexpr Flops vector_work = count_vector_steps();

// The refinement's vector work: per refinement step of each of the
// iteration's two KKT solves, the residual and the correction, n_kkt
// subtractions each.
constexpr Flops refinement_vectors(int refine_steps) {
  return Flops{0, 2 * 2 * n_kkt, 0, 0} * refine_steps;
}

// The parts of one iteration. Each of its two KKT solves is one solve with
// the factor, then per refinement step a product with K and one more solve.
constexpr int solves_per_iteration(int refine_steps) { return 2 * (1 + refine_steps); }
constexpr int products_per_iteration(int refine_steps) { return 2 * refine_steps; }

struct Iteration {
  Flops assembly, factor, solves, products, vector;
  constexpr Flops total() const { return assembly + factor + solves + products + vector; }
};

constexpr Iteration iteration(int refine_steps) {
  return {flops::assembly, factorization, ldl_solve * solves_per_iteration(refine_steps),
          kkt_product * products_per_iteration(refine_steps),
          vector_work + refinement_vectors(refine_steps)};
}

}  // namespace flops
}  // namespace bench
