#include "row_scaling.h"

#include <cmath>
#include <limits>

#include "certificate.h"

namespace polyfeas {
namespace {

// Whether value * factor is exactly the caller's value times the factor:
// finite, and a normal number or zero, where the product of a finite value
// by a power of two loses no bit.
bool scales_exactly(double value, double factor) {
  const double scaled = value * factor;
  return scaled == 0.0 ? value == 0.0 : std::isnormal(scaled);
}

// The factor of row i, 1 where the row is left as it is.
double row_factor(const double *A, const double *b, int i) {
  double largest = 0.0;
  for (int j = 0; j < n_primal; ++j) {
    const double entry = std::fabs(A[i + n_ineq * j]);
    if (!std::isfinite(entry)) return 1.0;
    if (entry > largest) largest = entry;
  }
  if (largest == 0.0 || !std::isfinite(b[i])) return 1.0;
  const int exponent = std::ilogb(largest);
  // 2^-exponent overflows for the subnormal rows below 2^-1023, which stay
  // as they are.
  if (-exponent > std::numeric_limits<double>::max_exponent - 1) return 1.0;
  const double factor = std::ldexp(1.0, -exponent);
  for (int j = 0; j < n_primal; ++j)
    if (!scales_exactly(A[i + n_ineq * j], factor)) return 1.0;
  if (!scales_exactly(b[i], factor)) return 1.0;
  return factor;
}

}  // namespace

void scale_rows(const double *A, const double *b, double *scaled_A, double *scaled_b,
                double *factor) {
  for (int i = 0; i < n_ineq; ++i) {
    factor[i] = row_factor(A, b, i);
    for (int j = 0; j < n_primal; ++j) scaled_A[i + n_ineq * j] = A[i + n_ineq * j] * factor[i];
    scaled_b[i] = b[i] * factor[i];
  }
}

void caller_duals(const double *z, const double *factor, double *duals) {
  for (int i = 0; i < n_ineq; ++i) duals[i] = z[i] * factor[i];
}

bool feasible_with_margin(const double *A, const double *b, const double *lambda, double margin) {
  return slack_proven(A, b, lambda, rounded_rows(A, lambda), margin);
}

bool infeasible_to_goal(const double *A, const double *b, const double *factor, const double *z,
                        double radius_goal) {
  double duals[n_ineq];
  if (factor != nullptr) caller_duals(z, factor, duals);
  const InfeasibilityProof proof =
      infeasibility_proof(A, b, factor != nullptr ? duals : z, radius_goal);
  return radius_meets_goal(proof.radius, radius_goal);
}

}  // namespace polyfeas
