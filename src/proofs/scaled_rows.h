// The proofs of a solve on rows scaled by powers of two (row_scaling.h):
// formed on the caller's rows, with the duals carried back to them.
#pragma once

#include "context.h"
#include "proofs/infeasibility.h"

namespace polyfeas {

// Whether lambda satisfies every row of the caller's problem (rows
// 0 .. rows - 1, the others padding) with a slack of at least margin, proven
// (feasibility.h).
bool feasible_with_margin(const double *A, const double *b, const double *lambda, double margin,
                          int rows = n_ineq);

// The proof (infeasibility.h) that the duals z of rows scaled by factor
// (null: the caller's own rows) give of the caller's A, b, on rows
// 0 .. rows - 1, the others padding: the one that the caller's duals of z
// give.
InfeasibilityProof caller_infeasibility_proof(const double *A, const double *b,
                                              const double *factor, const double *z,
                                              double radius_goal, int rows = n_ineq);

}  // namespace polyfeas
