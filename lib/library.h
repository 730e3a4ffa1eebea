// One problem solved the way the C library solves it, for the front ends
// built on the library (its C functions, batches of problems).
#pragma once

#include "polyfeas/polyfeas.h"

namespace polyfeas {

// Solves A*lambda <= b from a fresh context with `settings`, and fills
// `result`. Unlike the plug-in, whose records keep what a call does not
// write, the result always describes the point returned: optval is
// eval_objv() of it, and gap is eval_gap() of the start where no iteration
// ran. The caller sets the floating-point environment.
void solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result);

// The largest entry of A*lambda - b, rows in ascending order, each row summed
// over the columns in ascending order; the first NaN row's value where a row
// is NaN.
double max_violation(const double *A, const double *b, const double *lambda);

}  // namespace polyfeas
