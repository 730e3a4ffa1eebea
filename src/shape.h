// The one shape of every problem: 8 primal entries, 42 inequalities, no
// equalities, so the KKT system has 92 unknowns, 462 stored values and a factor
// with 406 stored values. Every size is a build-time constant; the records of
// a problem's parameters and variable.
#pragma once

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

}  // namespace polyfeas
