// KKT linear algebra (ldl.cpp): assembly, the regularized LDL^T
// factorization, the solve, the product with the stored matrix and the debug
// checks, for the one pattern of kkt_structure.h.
#pragma once

#include "builds.h"
#include "records.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

void fill_KKT(Context &context);
void ldl_factor(Context &context);
void ldl_solve(Context &context, const double *target, double *var);
void matrix_multiply(Context &context, double *result, const double *source);
double check_factorization(Context &context);
double check_residual(Context &context, const double *target, const double *var);

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
