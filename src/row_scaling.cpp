#include "row_scaling.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "certificate.h"

namespace polyfeas {
namespace {

constexpr std::uint64_t exponent_bits = 0x7ff0000000000000ULL;

// The binary exponent of a normal number |x|, from its bits.
int exponent_of(double x) {
  return static_cast<int>((std::bit_cast<std::uint64_t>(x) & exponent_bits) >> 52) - 1023;
}

// 2^e for e in [-1022, 1023], from its bits.
double power_of_two(int e) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// Whether value * factor is exactly the caller's value times the factor:
// zero from zero, else a normal number, where the product of a finite value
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
    if (!(entry <= std::numeric_limits<double>::max())) return 1.0;  // Inf or NaN
    if (entry > largest) largest = entry;
  }
  if (!std::isnormal(largest) || !std::isfinite(b[i])) return 1.0;
  // 2^-e is a normal number for e up to 1022; rows of larger entries stay.
  const int exponent = exponent_of(largest);
  if (exponent > 1022) return 1.0;
  const double factor = power_of_two(-exponent);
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
