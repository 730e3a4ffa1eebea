// The proof that no point of a ball about the origin satisfies A*x <= b: a
// Farkas certificate formed from the duals of an iterate, with the radius it
// proves in exact arithmetic on the doubles given (rounded as feasibility.h
// says).
#pragma once

#include "context.h"

namespace polyfeas {

// A Farkas certificate: y >= 0 and a radius such that no x with
// norm(x) < radius satisfies A*x <= b (from y'A x <= y'b < 0 for every such
// x, and |y'A x| <= norm(A'y) norm(x)). radius is Inf where A'y is exactly
// zero; where no bound holds, radius is 0 and y is zero.
struct InfeasibilityProof {
  double y[n_ineq];
  double radius;
};

// The proof that the duals z of an iterate give: y = z / sum(z), as rounded
// (the radius holds for the stored y, whatever its sum), and the radius that
// y proves, a lower bound on -b'y / norm(A'y). Where that radius falls short
// of `radius_goal`, y is first improved by one step toward A'y = 0, which
// costs more than the proof; the radius is that of the y kept. Only the
// duals of rows 0 .. rows - 1 are used; the others count as zero.
InfeasibilityProof infeasibility_proof(const double *A, const double *b, const double *z,
                                       double radius_goal, int rows = n_ineq);

// Whether a proven radius meets the goal: a radius of 0 proves nothing,
// whatever the goal; a NaN goal is never met.
inline bool radius_meets_goal(double radius, double goal) { return radius > 0.0 && radius >= goal; }

// The parts of the proof that purification and the objective's bound share.

// y = z / sum(z), as rounded; false where z has an entry that is negative or
// not finite, or sums to nothing.
bool scaled_duals(const double *z, double *y);

// A lower bound on -b'y / norm(A'y) for y >= 0 (Inf where A'y is exactly
// zero); 0 where b'y < 0 is not proven.
double proven_radius(const double *A, const double *b, const double *y);

// An upper bound on b'y; Inf where the sum is not finite.
double weighted_b_upper(const double *b, const double *y);

// An upper bound on norm(offset + A'y)^2 (offset null: 0) over the first
// `columns` columns, each entry summed in ascending rows; Inf where a sum is
// not finite. rounded_to_zero: every rounded entry is 0 (false with Inf).
struct ColumnsNormBound {
  double squared_upper;
  bool rounded_to_zero;
};
ColumnsNormBound columns_norm_upper(const double *A, const double *y, const double *offset = nullptr,
                                    int columns = n_primal);

// Whether offset + A'y (offset null: 0) is exactly zero on the first
// `columns` columns, summed exactly; false where that cannot be done safely.
bool columns_exactly_zero(const double *A, const double *y, const double *offset = nullptr,
                          int columns = n_primal);

// One step of affine scaling from y >= 0 toward A'y = -offset (offset null:
// toward A'y = 0), y_i (1 - a_i'w) with (A' D A) w = offset + A'y, D =
// diag(y), entries clipped at 0; false where the step cannot be taken (a
// pivot that is not positive, a NaN). Only the first `columns` columns of A
// take part (those of a smaller problem: the others are zero, and A' D A
// would be singular).
bool affine_scaling_step(const double *A, const double *y, double *stepped,
                         const double *offset = nullptr, int columns = n_primal);

}  // namespace polyfeas
