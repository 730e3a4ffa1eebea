// Products with the problem matrices and the fixed vectors of the problem
// (matrix_support.cpp). Products take (result, source) after the context;
// the prefix multbym means "times minus".
#pragma once

#include "builds.h"
#include "context.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

void multbymA(Context &context, double *result, const double *source);
void multbymAT(Context &context, double *result, const double *source);
void multbymG(Context &context, double *result, const double *source);
void multbymGT(Context &context, double *result, const double *source);
void multbyP(Context &context, double *result, const double *source);
void fillq(Context &context);
void fillh(Context &context);
void fillb(Context &context);
void pre_ops(Context &context);

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
