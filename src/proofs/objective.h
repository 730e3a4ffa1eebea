// A proven lower bound on a linear objective over the feasible points of a
// ball, by weak duality from the duals of an iterate (rounded as
// feasibility.h says).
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

}  // namespace polyfeas
