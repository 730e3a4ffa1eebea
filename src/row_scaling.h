// Rows on one scale, exactly: each row of A and its entry of b multiplied by
// a power of two, which changes no bit of their significands, so that the
// scaled polytope is the caller's own. The proofs of a solve on scaled rows
// are formed on the caller's rows, with the duals carried back to them.
#pragma once

#include "certificate.h"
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

// Whether lambda satisfies every row of the caller's problem (rows
// 0 .. rows - 1, the others padding) with a slack of at least margin, proven
// (certificate.h).
bool feasible_with_margin(const double *A, const double *b, const double *lambda, double margin,
                          int rows = n_ineq);

// The proof (certificate.h) that the duals z of rows scaled by factor (null:
// the caller's own rows) give of the caller's A, b, on rows 0 .. rows - 1,
// the others padding: the one that the caller's duals of z give.
InfeasibilityProof caller_infeasibility_proof(const double *A, const double *b,
                                              const double *factor, const double *z,
                                              double radius_goal, int rows = n_ineq);

// Whether that proof meets the radius goal.
bool infeasible_to_goal(const double *A, const double *b, const double *factor, const double *z,
                        double radius_goal, int rows = n_ineq);

}  // namespace polyfeas
