// The solver core (solver.cpp): defaults, the views of the stacked iterate,
// the predictor-corrector iteration, its starting points and the iterative
// refinement of KKT solves. Each works on the context it is given.
#pragma once

#include "builds.h"
#include "context.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

void set_defaults(Context &context);
void setup_pointers(Context &context);
void setup_indexing(Context &context);

int solve(Context &context);
void fillrhs_aff(Context &context);
void fillrhs_cc(Context &context);
double eval_gap(Context &context);
double eval_objv(Context &context);
double calc_eq_resid_squared(Context &context);
double calc_ineq_resid_squared(Context &context);

void set_start(Context &context);
void fillrhs_start(Context &context);
void better_start(Context &context);

void refine(Context &context, const double *target, double *var);

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
