// The KKT linear algebra of one problem, for the one pattern of pattern.h:
// assembly (assembly.cpp), the regularized LDL^T factorization (factor.cpp),
// the solve (solve.cpp), the product with the stored matrix (product.cpp) and
// the debug checks (check.cpp). Problems side by side use the lane forms of
// the same names (assembly.h, factor.h, solve.h, product.h), which take the
// regular runs of the pattern, the slack and dual rows, as loops with
// constant strides, and the rest as the reference forms there.
//
// Every kernel of one problem is straight-line code. It is expanded at compile time from the
// constant tables of pattern.h by for_each_index, a fold over the comma
// operator: the calls are sequenced left to right, so the order of the
// floating-point operations is exactly the order of the tables, and every
// array index is a constant expression. The fold helpers are always inlined
// and the kernels flattened, so each kernel is one function body in which the
// compiler can keep a value in a register from its store to its next use.
#pragma once

#include "builds.h"
#include "context.h"
#include "for_each_index.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

void fill_KKT(Context &context);
void ldl_factor(Context &context);
void ldl_solve(Context &context, const double *target, double *var);
void matrix_multiply(Context &context, double *result, const double *source);
double check_factorization(Context &context);
double check_residual(Context &context, const double *target, const double *var);

// The debug reports of ldl_factor and ldl_solve, which print the checks.
void report_factorization(Context &context);
void report_solution(Context &context, const double *target, const double *var);

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
