// Proven bounds on the objectives of the optima a solve may seek, by weak
// duality from the duals of an iterate: a linear objective's lower bound,
// the nearest point's distance, the deepest point's radius; and the radius
// of a ball proven inside the rows (rounded as feasibility.h says).
#pragma once

#include "context.h"

namespace polyfeas {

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
