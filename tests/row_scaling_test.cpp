// Rows scaled by powers of two: each scaled row is exactly the caller's row
// times the factor given, its largest |A_ij| in [1, 2); a row that cannot be
// scaled so is left as it is, with factor 1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "context.h"
#include "row_scaling.h"

using namespace polyfeas;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

struct RowCase {
  const char *name;
  std::vector<double> a;  // the row's 8 entries
  double b;
  bool scaled;
};

const RowCase row_cases[] = {
    {"a row of ones and halves", {1, 0.5, -1, 0.5, 1, -0.5, 1, 0.25}, 3, true},
    {"already in [1, 2)", {1.5, -1.25, 0, 0, 0, 0, 0, 0}, -7, true},
    {"times 1e8", {3e8, -1e8, 2e8, 0, 5e7, 1e8, -4e8, 1e8}, 1e9, true},
    {"times 1e200", {1e200, -3e200, 2e199, 0, 0, 0, 0, 1e200}, 5e200, true},
    {"times 1e-200", {1e-200, -3e-200, 2e-201, 0, 0, 0, 0, 1e-200}, -5e-200, true},
    {"largest 2^1023 and more", {1.5e308, 1, 0, 0, 0, 0, 0, 0}, 1, false},
    {"a subnormal largest entry", {tiny, 0, 0, 0, 0, 0, 0, 0}, 1, false},
    {"an entry that would lose bits", {1e200, 1e-200, 0, 0, 0, 0, 0, 0}, 1, false},
    {"a b that would overflow", {1e-300, 0, 0, 0, 0, 0, 0, 0}, 1e300, false},
    {"a b that would lose bits", {1e200, 0, 0, 0, 0, 0, 0, 0}, 1e-200, false},
    {"a zero row, b >= 0", {0, 0, 0, 0, 0, 0, 0, 0}, 1, false},
    {"a zero row, b < 0", {0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
    {"a NaN entry", {1, nan_value, 0, 0, 0, 0, 0, 0}, 1, false},
    {"an infinite entry", {1, -inf, 0, 0, 0, 0, 0, 0}, 1, false},
    {"an infinite b", {3, 1, 0, 0, 0, 0, 0, 0}, inf, false},
    {"a NaN b", {3, 1, 0, 0, 0, 0, 0, 0}, nan_value, false},
};

TEST(RowScaling, EveryRowIsTheCallersTimesAPowerOfTwo) {
  // Each case in every row of a problem of its own (the other rows ones).
  for (const RowCase &c : row_cases) {
    SCOPED_TRACE(c.name);
    double A[n_ineq * n_primal], b[n_ineq];
    for (double &v : A) v = 1;
    for (double &v : b) v = 1;
    const int row = 17;
    for (int j = 0; j < n_primal; j++) A[row + n_ineq * j] = c.a[j];
    b[row] = c.b;
    double scaled_A[n_ineq * n_primal], scaled_b[n_ineq], factor[n_ineq];
    scale_rows(A, b, scaled_A, scaled_b, factor);
    for (int i = 0; i < n_ineq; i++) {
      int exponent;
      EXPECT_EQ(std::frexp(factor[i], &exponent), 0.5) << "row " << i << ": a power of two";
      double largest = 0;
      for (int j = 0; j < n_primal; j++) {
        const double given = A[i + n_ineq * j], got = scaled_A[i + n_ineq * j];
        // Exactly the product, which the way back confirms bit for bit.
        if (std::isnan(given)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got / factor[i], given) << "row " << i << ", column " << j;
        largest = std::fmax(largest, std::fabs(got));
      }
      if (std::isnan(b[i])) EXPECT_TRUE(std::isnan(scaled_b[i]));
      else EXPECT_EQ(scaled_b[i] / factor[i], b[i]) << "row " << i;
      const bool was_scaled = i == row ? c.scaled : true;
      if (was_scaled) {
        EXPECT_GE(largest, 1.0) << "row " << i;
        EXPECT_LT(largest, 2.0) << "row " << i;
      } else {
        EXPECT_EQ(factor[i], 1.0) << "row " << i;
      }
    }
  }
}

// The duals of scaled rows, carried back: the same combination of the
// caller's inequalities.
TEST(RowScaling, DualsOfScaledRowsAreTheCallersTimesTheFactors) {
  double z[n_ineq], factor[n_ineq], duals[n_ineq];
  for (int i = 0; i < n_ineq; i++) {
    z[i] = 1.0 + i;
    factor[i] = std::ldexp(1.0, i - 21);
  }
  caller_duals(z, factor, duals);
  for (int i = 0; i < n_ineq; i++) EXPECT_EQ(duals[i], std::ldexp(1.0 + i, i - 21));
}

}  // namespace
