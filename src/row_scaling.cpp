#include "row_scaling.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The factor of a row whose largest |A_ij| is `largest` (and whose values
// are finite): 2^-e for its binary exponent e, a normal number for e up to
// 1022; 1 for rows of larger or subnormal entries, which stay as they are.
double factor_for(double largest) {
  if (!std::isnormal(largest)) return 1.0;
  const int exponent = exponent_of(largest);
  return exponent > 1022 ? 1.0 : power_of_two(-exponent);
}

// Whether value times a power of two, rounded as `scaled`, is exactly the
// product: zero from zero, else a normal number, where the product of a
// finite value by a power of two loses no bit.
bool scaled_exactly(double value, double scaled) {
  const double magnitude = std::fabs(scaled);
  return value == 0.0 || (magnitude >= std::numeric_limits<double>::min() &&
                          magnitude <= std::numeric_limits<double>::max());
}

}  // namespace

// Column by column, the 42 rows side by side (A is column-major), in
// operations that vector lanes take: the largest and the smallest nonzero
// magnitude of each row, which comparisons with a NaN leave as they are,
// and a probe that a value which is not finite turns into a NaN (its
// product by zero). The scaled entries of a row are at most 2 in magnitude,
// so they are all exact where its smallest nonzero one is still a normal
// number.
void scale_rows(const double *A, const double *b, double *scaled_A, double *scaled_b,
                double *factor) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  double largest[n_ineq], smallest[n_ineq], not_finite[n_ineq];
  for (int i = 0; i < n_ineq; ++i) {
    largest[i] = 0.0;
    smallest[i] = infinity;
    not_finite[i] = b[i] * 0.0;
  }
  for (int j = 0; j < n_primal; ++j) {
    for (int i = 0; i < n_ineq; ++i) {
      const double magnitude = std::fabs(A[i + n_ineq * j]);
      largest[i] = magnitude > largest[i] ? magnitude : largest[i];
      smallest[i] = magnitude != 0.0 && magnitude < smallest[i] ? magnitude : smallest[i];
      not_finite[i] = not_finite[i] + magnitude * 0.0;
    }
  }
  for (int i = 0; i < n_ineq; ++i) {
    const bool finite = not_finite[i] == 0.0;
    const double f = finite ? factor_for(largest[i]) : 1.0;
    const bool exact = scaled_exactly(smallest[i], smallest[i] * f) && scaled_exactly(b[i], b[i] * f);
    factor[i] = exact ? f : 1.0;
    scaled_b[i] = b[i] * factor[i];
  }
  for (int j = 0; j < n_primal; ++j)
    for (int i = 0; i < n_ineq; ++i) scaled_A[i + n_ineq * j] = A[i + n_ineq * j] * factor[i];
}

void caller_duals(const double *z, const double *factor, double *duals) {
  for (int i = 0; i < n_ineq; ++i) duals[i] = z[i] * factor[i];
}

}  // namespace polyfeas
