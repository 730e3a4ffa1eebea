// Rows on one scale, exactly: each row of A and its entry of b multiplied by
// a power of two, which changes no bit of their significands, so that the
// scaled polytope is the caller's own. The proofs of a solve on scaled rows
// are formed on the caller's rows (proofs/scaled_rows.h).
#pragma once

#include "context.h"

namespace polyfeas {

// scaled_A and scaled_b: A and b (as in Params) with row i times factor[i] =
// 2^-e, e the binary exponent of the row's largest |A_ij|, so that it lies in
// [1, 2). A row is left as it is (factor 1) where one of its values is not
// finite, its A is all zeros, its largest |A_ij| is below the normal range
// or at least 2^1023, or one of its scaled values would not be exactly the
// caller's times the factor (overflow, or bits lost below the normal range).
void scale_rows(const double *A, const double *b, double *scaled_A, double *scaled_b,
                double *factor);

// The duals of the caller's rows from those z of its rows scaled by factor:
// z_i * factor[i], the same combination of the same inequalities.
void caller_duals(const double *z, const double *factor, double *duals);

}  // namespace polyfeas
