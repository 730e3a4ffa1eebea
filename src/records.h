// The records of one problem: its parameters, variable, settings and
// workspace, and the context that holds them together with where its console
// lines go.
//
// The problem has one fixed shape: 8 primal entries, 42 inequalities, no
// equalities, so the KKT system has 92 unknowns, 462 stored values and a factor
// with 406 stored values. Every size is a build-time constant; a context holds
// everything one solve touches, and the solver allocates nothing.
#pragma once

#include <cstdint>
#include <type_traits>

namespace polyfeas {

inline constexpr int n_primal = 8;
inline constexpr int n_ineq = 42;
inline constexpr int n_eq = 0;
inline constexpr int n_kkt = n_primal + 2 * n_ineq + n_eq;  // 92
inline constexpr int n_kkt_values = 462;
inline constexpr int n_factor_values = 406;

// Natural order of the 92 unknowns: primal x at 0..7, slacks s at 8..49,
// duals z at 50..91.
inline constexpr int s_offset = n_primal;           // 8
inline constexpr int z_offset = n_primal + n_ineq;  // 50

// The records are templates over the type of one value: double for one
// problem, a vector of doubles where several problems go side by side, one
// per lane. Params, Vars and Workspace are the records of one problem.
template <class T>
struct BasicParams {
  T A[n_ineq * n_primal];  // 42x8, column-major: (i, j) at i + 42*j
  T b[n_ineq];
};

template <class T>
struct BasicVars {
  T *lambda;  // the primal entries of work.x
};

struct Settings {
  double resid_tol;
  double eps;
  std::int32_t max_iters;
  std::int32_t refine_steps;
  std::int32_t better_start;
  double s_init;
  double z_init;
  std::int32_t verbose;
  std::int32_t verbose_refinement;
  std::int32_t debug;
  double kkt_reg;
  // Of proven answers only; the plug-in polyfeas keeps their defaults.
  std::int32_t stop_when_infeasible;
  double infeasible_radius_goal;
  std::int32_t stop_when_feasible;
  double feasible_margin_goal;
  std::int32_t scale_rows;
  // The rows that are the caller's: rows from proof_rows on pad a smaller
  // problem (0*x <= 1) and take no part in its proofs or its early stops.
  std::int32_t proof_rows = n_ineq;
};

// What a workspace that keeps no assembled KKT matrix has in its place.
struct NoStorage {};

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
  T d[n_kkt];
  T ldl_tmp[n_kkt];
  T d_recip[n_kkt];
  T gap;
  T optval;
  T ineq_resid_squared;
  T eq_resid_squared;
  T zz_diag;
  std::int32_t converged;
  [[no_unique_address]] std::conditional_t<StoresKkt, NoStorage, const T *> A;  // params.A
};

using Params = BasicParams<double>;
using Vars = BasicVars<double>;
using Workspace = BasicWorkspace<double>;

// Operands that ldl_factor keeps between its runs of pivots: the columns of
// the dual run over the primal rows, with their products by the pivots, and
// the dual part of every chain of the primal block. The factorization checks
// that these sizes are the ones its pivot order gives.
inline constexpr int n_dual_run = 41;
inline constexpr int n_primal_run = n_primal;

struct FactorScratch {
  alignas(32) double column[n_dual_run][n_primal_run];
  alignas(32) double product[n_dual_run][n_primal_run];
  double chain_partial[n_primal_run][n_primal_run];
};

// Where a context's console lines go: each piece of text, in order, to
// write(user, text). A null write prints nothing and formats nothing.
struct Console {
  void (*write)(void *user, const char *text) = nullptr;
  void *user = nullptr;
};

// Asked between iterations and between refinement steps whether the caller
// wants the solve to stop (an interrupt from the keyboard, say). A null
// pending never stops it.
struct Interrupt {
  bool (*pending)(void *user) = nullptr;
  void *user = nullptr;
};

// Why a solve stopped (the C library's POLYFEAS_STOP_ codes).
enum StopReason : std::int32_t {
  stopped_converged = 0,   // the stopping test passed
  stopped_feasible = 1,    // an iterate proven feasible, with the margin asked
  stopped_infeasible = 2,  // duals proven to meet the radius goal
  stopped_max_iters = 3,   // the iteration limit, or the caller's interrupt
};

// The rows that a solve's proofs are formed on, where its params hold them
// scaled by powers of two (row_scaling.h): problem k's own A at A + 336 k, b
// at b + 42 k, and the factors of its rows at factor + 42 k. Null A: the
// params are the caller's rows.
struct CallerRows {
  const double *A = nullptr;
  const double *b = nullptr;
  const double *factor = nullptr;
};

// What a solve reads and writes of one problem, or of several side by side
// (values of type T, one problem per lane; StoresKkt as for the workspace).
template <class T, bool StoresKkt = true>
struct BasicProblem {
  BasicParams<T> params;
  BasicVars<T> vars;
  Settings settings;
  BasicWorkspace<T, StoresKkt> work;
  Interrupt interrupt;
  // Set by a solve that stopped early because interrupt.pending said so; its
  // results are then those of an unfinished run.
  bool interrupted;
  StopReason stop_reason;
  CallerRows caller;  // for the proofs of the early stops
};

// One problem: everything a solve reads and writes. Value-initialise it
// (Context context{};) to start from zero, as a freshly loaded plug-in does.
struct Context : BasicProblem<double> {
  FactorScratch factor_scratch;
  Console console;
};

// What a solve answers for one problem, as the library reports it: the
// point, and a status that describes that point.
struct Answer {
  double lambda[n_primal];
  double optval;
  double gap;
  std::int32_t steps;
  std::int32_t converged;
  double z[n_ineq];  // the duals of the point, for its certificate
  StopReason stop_reason;
};

}  // namespace polyfeas
