// Proofs about an answer that hold in exact arithmetic on the doubles given,
// whatever the rounding of the solve that found it: that a point satisfies
// every row of A*x <= b, and that no point of a ball about the origin does.
//
// Every bound is computed in the default rounding, round to nearest, and
// widened where it must hold: by an a-priori error bound of the rounded sums,
// and by one step outward (nextafter) after each operation whose rounding
// could go the wrong way. The rounding mode is never changed, and no
// operation is fused, so every build and platform gives the same bits.
#pragma once

#include "context.h"

namespace polyfeas {

// The rows of A*lambda as rounded (A column-major as in Params), each the
// first product plus the others in ascending columns, and the rounded sums
// of their products' magnitudes, which bound their errors.
struct RoundedRows {
  double value[n_ineq];
  double magnitude[n_ineq];
};
RoundedRows rounded_rows(const double *A, const double *lambda);

// A rounded row is within room_per_magnitude / 2 times its rounded magnitude
// (plus a floor far below the normal range) of the exact row. A row whose
// value lies below its bound by at least room_per_magnitude times a
// magnitude of room_from or more holds without outward steps: the quick
// case of the proofs below, which problems side by side can test in lanes.
inline constexpr double room_per_magnitude = 0x1p-46;
inline constexpr double room_from = 0x1p-1000;

// Whether A*lambda <= b holds in every row, exactly, for these doubles; `rows`
// are rounded_rows(A, lambda). A row that the rounded evaluation with its
// error bound cannot decide is summed exactly; where that cannot be done
// safely (overflow, underflow, a value that is not finite) the answer is no.
// Only rows 0 .. row_count - 1 are judged.
bool feasibility_proven(const double *A, const double *b, const double *lambda,
                        const RoundedRows &rows, int row_count = n_ineq);

// Whether b_i - A_i*lambda >= margin holds in every row of 0 .. row_count - 1,
// exactly (margin >= 0; 0 is feasibility_proven), decided as it decides.
bool slack_proven(const double *A, const double *b, const double *lambda, const RoundedRows &rows,
                  double margin, int row_count = n_ineq);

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

// A lower bound on the objective c'x over the feasible points of a ball:
// c'x >= bound for every x with A*x <= b and norm(x) <= radius, by weak
// duality from a y >= 0: c'x = (c + A'y)'x - y'A x >= -norm(c + A'y) norm(x)
// - b'y. radius is Inf where c + A'y is exactly zero: the bound then holds
// for every feasible x. Where nothing is proven, bound is -Inf.
struct ObjectiveBound {
  double bound;
  double radius;
};

// The best bound that the duals z of an iterate give, for points of norm at
// most `radius` (Inf: only an exactly zero c + A'y proves anything): y = z,
// and y after steps of affine scaling toward c + A'y = 0, which remove the
// residual that the solve's tolerances and regularization leave. Only the
// duals of rows 0 .. rows - 1 are used.
ObjectiveBound objective_bound(const double *A, const double *b, const double *c,
                               const double *z, double radius, int rows = n_ineq);

// A lower bound on 1/2 |x - x_ref|^2 for every x with A*x <= b, by weak
// duality from a y >= 0: the dual function y'(A x_ref - b) - 1/2 |A'y|^2,
// summed with outward steps. y is the duals z of rows 0 .. rows - 1, as they
// are and scaled to the best multiple; -Inf where nothing is proven.
double nearest_bound(const double *A, const double *b, const double *x_ref, const double *z,
                     int rows = n_ineq);

// The radius of a ball about lambda proven inside rows 0 .. rows - 1 of
// A*x <= b (A's first `columns` columns, the others zero): every row's slack
// b_i - a_i'lambda is at least the radius times |a_i|, compared as squares
// in exact arithmetic. 0 where no radius > 0 is proven.
double inscribed_radius(const double *A, const double *b, const double *lambda, int rows,
                        int columns);

// An upper bound on the radius of every ball inside A*x <= b (rows 0 ..
// rows - 1, A's first `columns` columns) whose centre has norm at most
// `radius`: r sum y_i |a_i| <= b'y + |A'y| |x| for y >= 0. radius is Inf
// where A'y is exactly zero: the bound then holds for every ball. Where
// nothing is proven, bound is Inf. y is the duals z, and z after steps of
// affine scaling toward A'y = 0.
ObjectiveBound deepest_bound(const double *A, const double *b, const double *z, int rows,
                             int columns, double radius);

}  // namespace polyfeas
