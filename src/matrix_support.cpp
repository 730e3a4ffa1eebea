// Products with the problem matrices and the fixed vectors of the problem.
//
// In the solver's form min 1/2 x'Px + q'x s.t. Gx + s = h, s >= 0, Ex = e this
// problem has G = params.A, h = params.b, P and q of its objective (0 for a
// feasibility problem) and no equalities (the
// "A" in multbymA/multbymAT/fillb is E). The products with G are those of
// g_products.h, unrolled for one problem.
#include <cstring>
#include <utility>

#include "g_products.h"
#include "operators.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

void zero_primal(double *result) {
  for (int k = 0; k < n_primal; ++k) result[k] = 0.0;
}

}  // namespace

// E has no rows: callers may pass a position one past the end of a vector.
void multbymA(Context & /*context*/, double * /*result*/, const double * /*source*/) {}

// E' times an empty vector is the zero vector; the source has no entries.
void multbymAT(Context & /*context*/, double *result, const double * /*source*/) {
  zero_primal(result);
}

void multbymG(Context &context, double *result, const double *source) {
  minus_g(context.params.A, result, source,
          std::make_integer_sequence<int, n_ineq / widest_lanes>{});
}

void multbymGT(Context &context, double *result, const double *source) {
  minus_gt(context.params.A, result, source, std::make_integer_sequence<int, n_ineq / gt_width>{});
}

// P = I for a nearest point; else P = 0, and nothing of the source can show
// in the result.
void multbyP(Context &context, double *result, const double *source) {
  if (context.nearest == nullptr) return zero_primal(result);
  for (int j = 0; j < n_primal; ++j) result[j] = context.work.xx_diag * source[j];
}

// q = c where the context has an objective, q = -x_ref and P = I for the
// point nearest to x_ref (1/2 |lambda - x_ref|^2 less its constant); else 0,
// no linear term and no quadratic one.
void fillq(Context &context) {
  Workspace &work = context.work;
  work.xx_diag = context.nearest != nullptr ? 1.0 : 0.0;
  if (context.objective != nullptr) {
    std::memcpy(work.q, context.objective, sizeof work.q);
  } else if (context.nearest != nullptr) {
    for (int j = 0; j < n_primal; ++j) work.q[j] = 0.0 - context.nearest[j];  // no -0
  } else {
    zero_primal(work.q);
  }
}

// A bitwise copy keeps the sign of zero and NaN payloads of b.
void fillh(Context &context) {
  std::memcpy(context.work.h, context.params.b, sizeof context.work.h);
}

// E has no rows: the equality right-hand side is empty.
void fillb(Context & /*context*/) {}

// Nothing of the problem needs preparing before the iteration starts.
void pre_ops(Context & /*context*/) {}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
