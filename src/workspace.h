// The workspace of one problem, or of several side by side, and the scratch
// of the factorization: everything a solve computes in place. The solver
// allocates nothing.
#pragma once

#include <cstdint>
#include <type_traits>
#include "shape.h"

namespace polyfeas {

// What a workspace that keeps no assembled KKT matrix has in its place.
struct NoStorage {};

// Operands that ldl_factor keeps between its runs of pivots: the columns of
// the dual run over the primal rows, with their products by the pivots, and
// the dual part of every chain of the primal block. The factorization checks
// that these sizes are the ones its pivot order gives.
inline constexpr int n_dual_run = 41;
inline constexpr int n_primal_run = n_primal;

struct FactorScratch {
  alignas(64) double column[n_dual_run][n_primal_run];
  alignas(64) double product[n_dual_run][n_primal_run];
  double chain_partial[n_primal_run][n_primal_run];
};

// StoresKkt: whether the workspace keeps the assembled KKT matrix. One that
// does not (for problems side by side) points to the problems' A instead, and
// the kernels read each KKT value from its source: that leaves more of the
// first-level cache to the factor.
template <class T, bool StoresKkt = true>
struct BasicWorkspace {
  static constexpr bool stores_kkt = StoresKkt;
  T h[n_ineq];
  T s_recip[n_ineq];
  T z_over_s[n_ineq];
  T q[n_primal];
  T rhs[n_kkt];
  T x[n_kkt];
  T *s;  // x + 8
  T *z;  // x + 50
  T *y;  // equality multipliers: no entries, x + 8
  T step_aff[n_kkt];
  T step_cc[n_kkt];
  T resid_buf[n_kkt];
  T corr_buf[n_kkt];
  [[no_unique_address]] std::conditional_t<StoresKkt, T[n_kkt_values], NoStorage> KKT;
  T L[n_factor_values];
  // The dual part of the primal block's chains, [row][column], row >= column
  // (a single problem keeps it in its context's FactorScratch).
  [[no_unique_address]] std::conditional_t<StoresKkt, NoStorage,
                                           T[n_primal_run][n_primal_run]> chain_partial;
  T d[n_kkt];
  T ldl_tmp[n_kkt];
  T d_recip[n_kkt];
  T gap;
  T optval;
  T ineq_resid_squared;
  T eq_resid_squared;
  T zz_diag;
  // The diagonal of P, the same on every primal entry: 0 for a problem
  // without a quadratic term, 1 for a nearest point (P = I). It starts the
  // primal pivots, which have no stored value in K.
  T xx_diag;
  std::int32_t converged;
  [[no_unique_address]] std::conditional_t<StoresKkt, NoStorage, const T *> A;  // params.A
};

using Params = BasicParams<double>;
using Vars = BasicVars<double>;
using Workspace = BasicWorkspace<double>;

}  // namespace polyfeas
