/*
 * Checks answers against the caller's own rows: lambda is used as it stands, since scaling rows
 * leaves it unchanged, while duals of scaled rows are first converted through factor.
 */
#include "proofs/scaled_rows.h"

#include "proofs/feasibility.h"
#include "row_scaling.h"

namespace polyfeas {

bool feasible_with_margin(const double *A, const double *b, const double *lambda, double margin,
                          int rows) {
  return slack_proven(A, b, lambda, rounded_rows(A, lambda), margin, rows);
}

InfeasibilityProof caller_infeasibility_proof(const double *A, const double *b,
                                              const double *factor, const double *z,
                                              double radius_goal, int rows) {
  double duals[n_ineq];
  // With a null factor, duals stays uninitialized and z is passed on directly.
  if (factor != nullptr) caller_duals(z, factor, duals);
  return infeasibility_proof(A, b, factor != nullptr ? duals : z, radius_goal, rows);
}

}  // namespace polyfeas
