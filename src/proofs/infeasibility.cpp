#include "proofs/infeasibility.h"

#include <algorithm>
#include <cmath>

#include "proofs/purification.h"
#include "proofs/rounding.h"

namespace polyfeas {

using namespace rounding;

namespace {

// Whether column j of A'y, plus offset, is exactly zero.
bool column_is_exactly_zero(const double *A, const double *y, int j, double offset) {
  ExactSum<2 * n_ineq + 1> sum;
  sum.add(offset);
  for (int i = 0; i < n_ineq; ++i) {
    double p, e;
    if (!two_product(A[i + n_ineq * j], y[i], p, e)) return false;
    sum.add(p);
    sum.add(e);
  }
  for (int k = 0; k < sum.count; ++k)
    if (!std::isfinite(sum.component[k])) return false;
  return sum.sign() == 0;
}

}  // namespace

double weighted_b_upper(const double *b, const double *y) {
  RoundedSum weighted_b;
  for (int i = 0; i < n_ineq; ++i) add_product(weighted_b, b[i], y[i]);
  const double error = error_bound(weighted_b);
  if (!(error < infinity)) return infinity;
  return above(weighted_b.value + error);
}

// Columns side by side: each its own sum in ascending rows.
ColumnsNormBound columns_norm_upper(const double *A, const double *y, const double *offset,
                                    int columns) {
  RoundedSum column[n_primal];
  if (offset != nullptr)
    for (int j = 0; j < columns; ++j) add_product(column[j], offset[j], 1.0);
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < columns; ++j) add_product(column[j], A[i + n_ineq * j], y[i]);
  ColumnsNormBound bound{0.0, true};
  for (int j = 0; j < columns; ++j) {
    const double error = error_bound(column[j]);
    if (!(error < infinity)) return {infinity, false};
    if (column[j].value != 0.0) bound.rounded_to_zero = false;
    const double entry_upper = above(std::fabs(column[j].value) + error);
    bound.squared_upper = above(bound.squared_upper + above(entry_upper * entry_upper));
  }
  return bound;
}

bool columns_exactly_zero(const double *A, const double *y, const double *offset, int columns) {
  for (int j = 0; j < columns; ++j)
    if (!column_is_exactly_zero(A, y, j, offset != nullptr ? offset[j] : 0.0)) return false;
  return true;
}

// ---- A better certificate from the same duals ------------------------------------

// The interior-point duals of an infeasible problem weigh the contradictory
// rows most, but the regularized KKT solves leave a residual A'z of about
// kkt_reg times z, which caps the radius that z proves near 1/kkt_reg. One
// step of affine scaling toward A'y = 0 removes most of it while keeping
// y >= 0: y_i (1 - a_i'w) with (A' D A) w = A'y, D = diag(y), so that each
// entry moves in proportion to itself. The step is plain rounded arithmetic:
// the proof of whichever certificate is kept is formed afterwards.
bool affine_scaling_step(const double *A, const double *y, double *stepped,
                         const double *offset, int columns) {
  // Toward A'y = -offset where one is given: the residual is offset + A'y.
  double residual[n_primal] = {};
  if (offset != nullptr) std::copy(offset, offset + columns, residual);
  double normal[n_primal][n_primal] = {};  // A' D A, lower triangle
  for (int i = 0; i < n_ineq; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double weighted = A[i + n_ineq * j] * y[i];
      residual[j] = residual[j] + weighted;
      for (int k = 0; k <= j; ++k) normal[j][k] = normal[j][k] + weighted * A[i + n_ineq * k];
    }
  }
  // Cholesky, in place; a pivot that is not positive leaves y as it is.
  for (int j = 0; j < columns; ++j) {
    double pivot = normal[j][j];
    for (int k = 0; k < j; ++k) pivot = pivot - normal[j][k] * normal[j][k];
    if (!(pivot > 0.0 && pivot < infinity)) return false;
    normal[j][j] = std::sqrt(pivot);
    for (int l = j + 1; l < columns; ++l) {
      double entry = normal[l][j];
      for (int k = 0; k < j; ++k) entry = entry - normal[l][k] * normal[j][k];
      normal[l][j] = entry / normal[j][j];
    }
  }
  double w[n_primal];
  for (int j = 0; j < columns; ++j) {
    double entry = residual[j];
    for (int k = 0; k < j; ++k) entry = entry - normal[j][k] * w[k];
    w[j] = entry / normal[j][j];
  }
  for (int j = columns - 1; j >= 0; --j) {
    double entry = w[j];
    for (int k = j + 1; k < columns; ++k) entry = entry - normal[k][j] * w[k];
    w[j] = entry / normal[j][j];
  }
  for (int i = 0; i < n_ineq; ++i) {
    double moved = 0.0;
    for (int j = 0; j < columns; ++j) moved = moved + A[i + n_ineq * j] * w[j];
    const double entry = y[i] * (1.0 - moved);
    if (std::isnan(entry)) return false;
    stepped[i] = entry > 0.0 ? entry : 0.0;
  }
  return true;
}


bool scaled_duals(const double *z, double *y) {
  double total = 0.0;
  for (int i = 0; i < n_ineq; ++i) {
    if (!(z[i] >= 0.0 && z[i] < infinity)) return false;
    total = total + z[i];
  }
  if (!(total > 0.0 && total < infinity)) return false;
  for (int i = 0; i < n_ineq; ++i) y[i] = z[i] / total + 0.0;  // + 0.0: no -0
  return true;
}

double proven_radius(const double *A, const double *b, const double *y) {
  const double b_upper = weighted_b_upper(b, y);
  if (!(b_upper < 0.0)) return 0.0;
  const double gap_lower = -b_upper;  // -b'y >= gap_lower > 0

  const ColumnsNormBound norm = columns_norm_upper(A, y);
  // An exactly zero A'y rounds to zero; that it is exactly zero takes exact sums.
  if (norm.rounded_to_zero && columns_exactly_zero(A, y)) return infinity;
  if (!(norm.squared_upper < infinity)) return 0.0;
  const double norm_upper = above(std::sqrt(norm.squared_upper));
  const double radius = below(gap_lower / norm_upper);
  return radius > 0.0 ? radius : 0.0;
}

InfeasibilityProof infeasibility_proof(const double *A, const double *b, const double *all_z,
                                       double radius_goal, int rows) {
  double z[n_ineq] = {};
  std::copy(all_z, all_z + rows, z);
  // The duals of a feasible problem have b'z near the gap, s'z >= 0: no
  // proof to be had from them, and none is formed; but where one row holds
  // a quarter of their mass, the few rows that carry it may contradict each
  // other, a contradiction that the other rows' b'z hides.
  double weighted_b = 0.0;
  for (int i = 0; i < n_ineq; ++i) weighted_b = weighted_b + b[i] * z[i];
  if (!(weighted_b < 0.0)) {
    double y[n_ineq];
    if (!mass_is_concentrated(z) || !scaled_duals(z, y)) return InfeasibilityProof{};
    const InfeasibilityProof proof = purified(A, b, y, InfeasibilityProof{}, radius_goal, 3);
    return proof.radius > 0.0 ? proof : InfeasibilityProof{};
  }

  InfeasibilityProof proof{};
  if (!scaled_duals(z, proof.y)) return InfeasibilityProof{};
  proof.radius = proven_radius(A, b, proof.y);
  // Worth a step only where the duals already point at a contradiction, and
  // where the goal is not met without it.
  if (proof.radius > 0.0 && !radius_meets_goal(proof.radius, radius_goal)) {
    double stepped[n_ineq];
    InfeasibilityProof better{};
    if (affine_scaling_step(A, proof.y, stepped) && scaled_duals(stepped, better.y)) {
      better.radius = proven_radius(A, b, better.y);
      if (better.radius > proof.radius) proof = better;
    }
  }
  // Then the rows that carry the duals' mass alone, before giving up.
  if (!radius_meets_goal(proof.radius, radius_goal)) {
    double y[n_ineq];
    if (scaled_duals(z, y)) proof = purified(A, b, y, proof, radius_goal, 10);
  }
  if (!(proof.radius > 0.0)) proof = InfeasibilityProof{};
  return proof;
}

}  // namespace polyfeas
