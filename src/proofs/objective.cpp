#include "proofs/objective.h"

#include <algorithm>
#include <cmath>

#include "proofs/infeasibility.h"
#include "proofs/rounding.h"

namespace polyfeas {
namespace {

using namespace rounding;

// An upper bound on b'y; Inf where the sum is not finite.
double weighted_b_upper(const double *b, const double *y) {
  RoundedSum weighted_b;
  for (int i = 0; i < n_ineq; ++i) add_product(weighted_b, b[i], y[i]);
  const double error = error_bound(weighted_b);
  if (!(error < infinity)) return infinity;
  return above(weighted_b.value + error);
}

// The bound that one y >= 0 proves. Each entry of c + A'y is the sum of c_j
// and 42 products, 43 terms: gamma_43 (1 + gamma_43) < 4.8e-15 still lies
// below the 2^-47 of error_bound.
ObjectiveBound objective_bound_of(const double *A, const double *b, const double *c,
                                  const double *y, double radius) {
  const ObjectiveBound nothing{-infinity, radius};
  const double b_upper = weighted_b_upper(b, y);
  if (!(b_upper < infinity)) return nothing;
  RoundedSum column[n_primal];
  for (int j = 0; j < n_primal; ++j) add_product(column[j], c[j], 1.0);
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < n_primal; ++j) add_product(column[j], A[i + n_ineq * j], y[i]);
  bool rounded_to_zero = true;
  double norm_squared_upper = 0.0;
  for (int j = 0; j < n_primal; ++j) {
    const double error = error_bound(column[j]);
    if (!(error < infinity)) return nothing;
    if (column[j].value != 0.0) rounded_to_zero = false;
    const double entry_upper = above(std::fabs(column[j].value) + error);
    norm_squared_upper = above(norm_squared_upper + above(entry_upper * entry_upper));
  }
  if (rounded_to_zero) {
    bool exactly_zero = true;
    for (int j = 0; j < n_primal && exactly_zero; ++j)
      exactly_zero = column_is_exactly_zero(A, y, j, c[j]);
    if (exactly_zero) return {-b_upper, infinity};
  }
  if (!(norm_squared_upper < infinity) || !(radius < infinity)) return nothing;
  const double slack_upper = above(above(std::sqrt(norm_squared_upper)) * radius);
  const double bound = below(-b_upper - slack_upper);
  return std::isnan(bound) ? nothing : ObjectiveBound{bound, radius};
}

// z >= 0 on rows 0 .. rows - 1 and 0 on the others; false where an entry is
// negative or not finite.
bool nonnegative_duals(const double *z, int rows, double *y) {
  for (int i = 0; i < n_ineq; ++i) {
    const double entry = i < rows ? z[i] : 0.0;
    if (!(entry >= 0.0 && entry < infinity)) return false;
    y[i] = entry + 0.0;  // + 0.0: no -0
  }
  return true;
}

}  // namespace

ObjectiveBound objective_bound(const double *A, const double *b, const double *c,
                               const double *z, double radius, int rows) {
  double y[n_ineq];
  if (!nonnegative_duals(z, rows, y)) return {-infinity, radius};
  ObjectiveBound best = objective_bound_of(A, b, c, y, radius);
  // Two steps: the first removes most of the residual, the second most of
  // what the clipping of entries at 0 and the rounding of the first leave.
  for (int step = 0; step < 2 && best.radius < infinity; ++step) {
    double stepped[n_ineq];
    if (!affine_scaling_step(A, y, stepped, c)) break;
    for (int i = rows; i < n_ineq; ++i) stepped[i] = 0.0;
    std::copy(stepped, stepped + n_ineq, y);
    const ObjectiveBound candidate = objective_bound_of(A, b, c, y, radius);
    if (candidate.radius > best.radius ||
        (candidate.radius == best.radius && candidate.bound > best.bound))
      best = candidate;
  }
  return best;
}

}  // namespace polyfeas
