// The steps of the interior-point iteration, written once for one problem
// (a Context, values of type double) and for several side by side (values
// lanes<Width>, one problem per lane). Every lane performs exactly the
// operations of its problem alone, in the same order, so it gets the same
// bits: where the scalar code branches on a value, the lanes select.
//
// Every sum runs in ascending index order from 0, and every product is
// rounded before it is added. A problem type P has params, settings, work
// and console like a Context; the products and kernels it is solved with
// (fill_KKT, ldl_factor, ldl_solve, matrix_multiply, multbymG, ...) are found
// for P by overloading. That is where the form of each is chosen: a Context
// gets the one-problem forms (matrix_support.cpp, kkt/*.cpp), a LaneProblem
// the plain loops and the lane forms (lane_problem.h, kkt/*.h).
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#include "console.h"
#include "lanes.h"
#include "context.h"

namespace {

template <class P>
using value_of = std::remove_cvref_t<decltype(std::declval<P &>().work.gap)>;

// The ratio test of boundary_ratio over one vector v and its direction dv,
// from alpha: alpha becomes dv[i] / v[i] wherever v[i] * alpha > dv[i], in
// ascending i. A block of lanes in which no entry passes the test with the
// alpha it starts with leaves alpha as it is, exactly as the entries one by
// one would; only a block where one passes is taken entry by entry.
[[gnu::always_inline]] inline double ratio_test(const double *v, const double *dv, double alpha) {
  // At most four entries a block: one entry that passes sends its whole block
  // to the test entry by entry, and blocks of eight hold one so much more
  // often that with them the AVX-512 build's single solve was slower than the
  // AVX2 build's (by 6 % on the benchmark's infeasible problem).
  constexpr int width = widest_lanes < 4 ? widest_lanes : 4;
  int i = 0;
  for (; i + width <= polyfeas::n_ineq; i += width) {
    lanes<width> values, directions;
    std::memcpy(&values, v + i, sizeof values);
    std::memcpy(&directions, dv + i, sizeof directions);
    const lane_mask<width> passes = values * splat<width>(alpha) > directions;
    if (!any_lane(passes)) continue;
    for (int k = i; k < i + width; k++)
      if (v[k] * alpha > dv[k]) alpha = dv[k] / v[k];
  }
  for (; i < polyfeas::n_ineq; i++)
    if (v[i] * alpha > dv[i]) alpha = dv[i] / v[i];
  return alpha;
}

// The same test for problems side by side: each lane's alpha changes where
// its own entry passes. As above, a block of entries that no lane passes with
// the alpha it starts with is passed over whole; in a block where one does,
// the division is left out of the entries that no lane passes.
template <class T>
[[gnu::always_inline]] inline T ratio_test(const T *v, const T *dv, T alpha) {
  constexpr int block = 6;
  static_assert(polyfeas::n_ineq % block == 0);
  for (int first = 0; first < polyfeas::n_ineq; first += block) {
    auto passes = v[first] * alpha > dv[first];
    for (int i = first + 1; i < first + block; i++) passes = passes | (v[i] * alpha > dv[i]);
    if (!in_any_lane(passes)) continue;
    for (int i = first; i < first + block; i++) {
      const auto entry_passes = v[i] * alpha > dv[i];
      if (in_any_lane(entry_passes)) alpha = when(entry_passes, dv[i] / v[i], alpha);
    }
  }
  return alpha;
}

// Largest step ratio to the boundary of s >= 0, z >= 0 along `direction`:
// min(0, min_i ds_i/s_i, min_i dz_i/z_i) for positive s and z. The test is
// written as a product so that a zero or negative entry behaves as it always has.
template <class W, class T>
[[gnu::always_inline]] inline T boundary_ratio(const W &work, const T *direction) {
  const T alpha = ratio_test(work.s, direction + polyfeas::s_offset, constant<T>(0.0));
  return ratio_test(work.z, direction + polyfeas::z_offset, alpha);
}

// The step along the combined direction: 99% of the way to the boundary,
// never more than a full step.
[[gnu::always_inline]] inline double damped_step(double alpha) {
  return alpha > -0.99 ? 1.0 : -0.99 / alpha;
}
template <class T>
[[gnu::always_inline]] inline T damped_step(T alpha) {
  return when(alpha > constant<T>(-0.99), constant<T>(1.0), constant<T>(-0.99) / alpha);
}

// The affine step of the corrector: all the way to the boundary, at most 1.
[[gnu::always_inline]] inline double full_step(double alpha) {
  return alpha > -1 ? 1.0 : -1 / alpha;
}
template <class T>
[[gnu::always_inline]] inline T full_step(T alpha) {
  return when(alpha > constant<T>(-1.0), constant<T>(1.0), constant<T>(-1.0) / alpha);
}

template <class W>
[[gnu::always_inline]] inline void compute_scaling(W &work) {
  using T = std::remove_cvref_t<decltype(work.gap)>;
  for (int i = 0; i < polyfeas::n_ineq; i++) {
    work.s_recip[i] = constant<T>(1.0) / work.s[i];
    work.z_over_s[i] = work.s_recip[i] * work.z[i];
  }
}

// Whether the gap and both residuals meet their tolerances (per lane).
template <class P>
[[gnu::always_inline]] inline auto stopping_test_passes(const P &problem) {
  using T = value_of<P>;
  const polyfeas::Settings &settings = problem.settings;
  const auto &work = problem.work;
  const T resid_tol_squared = constant<T>(settings.resid_tol * settings.resid_tol);
  if constexpr (is_scalar<T>)
    return settings.eps > work.gap && work.eq_resid_squared <= resid_tol_squared &&
           work.ineq_resid_squared <= resid_tol_squared;
  else
    return (constant<T>(settings.eps) > work.gap) &
           (work.eq_resid_squared <= resid_tol_squared) &
           (work.ineq_resid_squared <= resid_tol_squared);
}

// Whether the duals z may prove the problem infeasible: b'z < 0 as rounded,
// or one dual holding a quarter of their mass, where a few rows may
// contradict each other (per lane), over the caller's rows
// (settings.proof_rows). Only there is the proof itself
// (proofs/) worth forming; the proof decides. The duals of a feasible
// problem have b'z = x'A'z + s'z, near the gap s'z >= 0, and spread over its
// rows, so that its iterations rarely pay for a proof.
template <class P>
[[gnu::always_inline]] inline auto duals_point_at_infeasibility(const P &problem) {
  using T = value_of<P>;
  const auto &work = problem.work;
  T weighted_b = constant<T>(0.0), total = constant<T>(0.0), largest = constant<T>(0.0);
  for (int i = 0; i < problem.settings.proof_rows; i++) {
    weighted_b += work.h[i] * work.z[i];
    total += work.z[i];
    largest = when(work.z[i] > largest, work.z[i], largest);
  }
  if constexpr (is_scalar<T>)
    return weighted_b < 0.0 || largest * 4.0 >= total;
  else
    return (weighted_b < constant<T>(0.0)) | (largest * constant<T>(4.0) >= total);
}

// K*var - target against the stored, unregularized KKT values, in resid_buf.
template <class P, class T>
[[gnu::always_inline]] inline void refinement_residual(P &problem, const T *target, const T *var) {
  auto &work = problem.work;
  matrix_multiply(problem, work.resid_buf, var);
  for (int j = 0; j < polyfeas::n_kkt; j++) work.resid_buf[j] = work.resid_buf[j] - target[j];
}

// The squared norm of that residual, term by term in ascending order. Only
// the printed lines use it, so it is formed only when they are printed.
inline double refinement_residual_norm_squared(const polyfeas::Workspace &work) {
  double norm_squared = 0;
  for (int j = 0; j < polyfeas::n_kkt; j++) norm_squared += work.resid_buf[j] * work.resid_buf[j];
  return norm_squared;
}

inline void print_refinement_residual(const polyfeas::Context &context, int steps_done,
                                      double norm_squared) {
  if (steps_done == 0)
    polyfeas::print(context.console,
                    "Initial residual before refinement has norm squared %.6g.\n", norm_squared);
  else
    polyfeas::print(context.console, "After refinement we get squared norm %.6g.\n",
                    norm_squared);
}

// Whether the caller asked the solve to stop; once it has, the answer stays yes.
template <class P>
[[gnu::always_inline]] inline bool stop_requested(P &problem) {
  const polyfeas::Interrupt &interrupt = problem.interrupt;
  if (!problem.interrupted && interrupt.pending != nullptr && interrupt.pending(interrupt.user))
    problem.interrupted = true;
  return problem.interrupted;
}

// ---- The steps; solver.cpp gives each its name for one problem ----------------

template <class P>
[[gnu::always_inline]] inline void affine_rhs(P &problem) {
  auto &work = problem.work;
  auto *rhs = work.rhs;
  multbymAT(problem, rhs, work.y);
  multbymGT(problem, work.resid_buf, work.z);
  for (int j = 0; j < polyfeas::n_primal; j++) rhs[j] = rhs[j] + work.resid_buf[j];
  multbyP(problem, work.resid_buf, work.x);
  for (int j = 0; j < polyfeas::n_primal; j++) rhs[j] = rhs[j] - (work.resid_buf[j] + work.q[j]);

  for (int i = 0; i < polyfeas::n_ineq; i++) rhs[polyfeas::s_offset + i] = -work.z[i];

  multbymG(problem, rhs + polyfeas::z_offset, work.x);
  for (int i = 0; i < polyfeas::n_ineq; i++)
    rhs[polyfeas::z_offset + i] = (work.h[i] - work.s[i]) + rhs[polyfeas::z_offset + i];

  multbymA(problem, rhs + polyfeas::n_kkt, work.x);  // the equality block is empty
}

template <class P>
[[gnu::always_inline]] inline void corrector_rhs(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  const T *ds = work.step_aff + polyfeas::s_offset;
  const T *dz = work.step_aff + polyfeas::z_offset;

  T gap = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) gap += work.s[i] * work.z[i];

  const T alpha = boundary_ratio(work, work.step_aff);
  const T step_aff = full_step(alpha);

  T gap_aff = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++)
    gap_aff += (work.z[i] + step_aff * dz[i]) * (work.s[i] + step_aff * ds[i]);

  // Mehrotra's centering: sigma = rho^3 times the mean complementarity
  // gap/42 (the constant is the double nearest to 1/42).
  const T rho = gap_aff / gap;
  const T sigma_mu = (gap * constant<T>(0.023809523809523808)) * (rho * (rho * rho));

  for (int j = 0; j < polyfeas::n_primal; j++) work.rhs[j] = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) work.rhs[polyfeas::z_offset + i] = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++)
    work.rhs[polyfeas::s_offset + i] = (sigma_mu - ds[i] * dz[i]) * work.s_recip[i];
}

template <class P>
[[gnu::always_inline]] inline value_of<P> gap_of(const P &problem) {
  using T = value_of<P>;
  const auto &work = problem.work;
  T gap = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) gap += work.z[i] * work.s[i];
  return gap;
}

// The general objective 0.5*x'Px + q'x + 0, reported negated; with P = 0 and
// q = 0 it is -0.0 for every finite iterate.
template <class P>
[[gnu::always_inline]] inline value_of<P> objective_of(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  multbyP(problem, work.rhs, work.x);
  T value = constant<T>(0.0);
  for (int j = 0; j < polyfeas::n_primal; j++) value += work.x[j] * work.rhs[j];
  value = value * constant<T>(0.5);
  for (int j = 0; j < polyfeas::n_primal; j++) value += work.q[j] * work.x[j];
  value = value + constant<T>(0.0);
  return -value;
}

template <class P>
[[gnu::always_inline]] inline value_of<P> eq_resid_squared_of(P &problem) {
  multbymA(problem, problem.work.resid_buf, problem.work.x);
  return constant<value_of<P>>(0.0);  // no equality rows, so an empty sum
}

template <class P>
[[gnu::always_inline]] inline value_of<P> ineq_resid_squared_of(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  multbymG(problem, work.resid_buf, work.x);
  T norm_squared = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) {
    work.resid_buf[i] = (work.h[i] - work.s[i]) + work.resid_buf[i];
    norm_squared += work.resid_buf[i] * work.resid_buf[i];
  }
  return norm_squared;
}

// The squared norm of the dual residual Px + q + G'z, where an objective
// makes it matter (a problem of P = 0 and q = 0 leaves it out of its
// stopping test). As -(G'z) - (Px + q), term by term in ascending order;
// rhs is free between the iterations.
template <class P>
[[gnu::always_inline]] inline value_of<P> dual_resid_squared_of(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  multbymGT(problem, work.resid_buf, work.z);
  multbyP(problem, work.rhs, work.x);
  T norm_squared = constant<T>(0.0);
  for (int j = 0; j < polyfeas::n_primal; j++) {
    const T entry = work.resid_buf[j] - (work.rhs[j] + work.q[j]);
    norm_squared += entry * entry;
  }
  return norm_squared;
}

template <class P>
[[gnu::always_inline]] inline void simple_start(P &problem) {
  using T = value_of<P>;
  const polyfeas::Settings &settings = problem.settings;
  auto &work = problem.work;
  for (int j = 0; j < polyfeas::n_primal; j++) work.x[j] = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++)
    work.s[i] = when(work.h[i] > constant<T>(0.0), work.h[i], constant<T>(settings.s_init));
  for (int i = 0; i < polyfeas::n_ineq; i++) work.z[i] = constant<T>(settings.z_init);
}

template <class P>
[[gnu::always_inline]] inline void start_rhs(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  for (int j = 0; j < polyfeas::n_primal; j++) work.rhs[j] = -work.q[j];
  for (int i = 0; i < polyfeas::n_ineq; i++) work.rhs[polyfeas::s_offset + i] = constant<T>(0.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) work.rhs[polyfeas::z_offset + i] = work.h[i];
}

// Shift the duals w of the starting system so that every slack and dual is
// strictly positive. A NaN never wins the comparison, so it never sets the shift.
template <class W, class T>
[[gnu::always_inline]] inline void shifted_start(W &work, const T *w) {
  T alpha = constant<T>(-1e99);
  for (int i = 0; i < polyfeas::n_ineq; i++) alpha = when(w[i] > alpha, w[i], alpha);
  const auto s_unshifted = alpha < constant<T>(0.0);
  const T s_shift = alpha + constant<T>(1.0);
  if constexpr (is_scalar<T>) {
    if (s_unshifted) {
      for (int i = 0; i < polyfeas::n_ineq; i++) work.s[i] = -w[i];
    } else {
      for (int i = 0; i < polyfeas::n_ineq; i++) work.s[i] = s_shift - w[i];
    }
  } else {
    for (int i = 0; i < polyfeas::n_ineq; i++) work.s[i] = when(s_unshifted, -w[i], s_shift - w[i]);
  }

  T beta = constant<T>(-1e99);
  for (int i = 0; i < polyfeas::n_ineq; i++) beta = when(-w[i] > beta, -w[i], beta);
  const auto z_unshifted = beta < constant<T>(0.0);
  const T z_shift = beta + constant<T>(1.0);
  if constexpr (is_scalar<T>) {
    if (z_unshifted) {
      for (int i = 0; i < polyfeas::n_ineq; i++) work.z[i] = w[i];
    } else {
      for (int i = 0; i < polyfeas::n_ineq; i++) work.z[i] = w[i] + z_shift;
    }
  } else {
    for (int i = 0; i < polyfeas::n_ineq; i++) work.z[i] = when(z_unshifted, w[i], w[i] + z_shift);
  }
}

template <class P>
[[gnu::always_inline]] inline void computed_start(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  work.zz_diag = constant<T>(-1.0);
  for (int i = 0; i < polyfeas::n_ineq; i++) work.z_over_s[i] = constant<T>(1.0);
  fill_KKT(problem);
  ldl_factor(problem);
  start_rhs(problem);
  // Used straight from the regularized factor: the start only needs to be
  // interior, not exact.
  ldl_solve(problem, work.rhs, work.step_aff);

  for (int j = 0; j < polyfeas::n_primal; j++) work.x[j] = work.step_aff[j];
  shifted_start(work, work.step_aff + polyfeas::z_offset);
}

template <class P, class T>
[[gnu::always_inline]] inline void refined(P &problem, const T *target, T *var) {
  const polyfeas::Settings &settings = problem.settings;
  auto &work = problem.work;
  int steps_done = 0;
  for (; steps_done < settings.refine_steps; steps_done++) {
    if (steps_done > 0 && stop_requested(problem)) break;
    refinement_residual(problem, target, var);
    if constexpr (is_scalar<T>)
      if (settings.verbose_refinement)
        print_refinement_residual(problem, steps_done, refinement_residual_norm_squared(work));
    ldl_solve(problem, work.resid_buf, work.corr_buf);
    for (int j = 0; j < polyfeas::n_kkt; j++) var[j] = var[j] - work.corr_buf[j];
  }
  if constexpr (is_scalar<T>) {
    if (settings.verbose_refinement) {
      refinement_residual(problem, target, var);
      print_refinement_residual(problem, steps_done, refinement_residual_norm_squared(work));
    }
  }
}

// The views of the stacked iterate: s and y at x + 8, z at x + 50, lambda at x.
template <class P>
[[gnu::always_inline]] inline void set_views(P &problem) {
  auto &work = problem.work;
  work.y = work.x + polyfeas::s_offset;
  work.s = work.x + polyfeas::s_offset;
  work.z = work.x + polyfeas::z_offset;
  problem.vars.lambda = work.x;
}

// Whether either early stop is on: a solve that stops early keeps to finite
// iterates, and one with neither keeps every bit of its run as it is.
inline bool early_stops_on(const polyfeas::Settings &settings) {
  return settings.stop_when_feasible || settings.stop_when_infeasible;
}

// Whether every entry of the iterate is finite (per lane).
template <class W>
[[gnu::always_inline]] inline auto iterate_is_finite(const W &work) {
  using T = std::remove_cvref_t<decltype(work.gap)>;
  const T zero = constant<T>(0.0);
  auto finite = zero == zero;
  for (int j = 0; j < polyfeas::n_kkt; j++) finite = finite & (work.x[j] - work.x[j] == zero);
  return finite;
}

// A computed start that is not finite (rows whose squares overflow, say),
// where an early stop is on, gives way to the simple start.
template <class P>
[[gnu::always_inline]] inline void keep_start_finite(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  const auto finite = iterate_is_finite(work);
  if constexpr (is_scalar<T>) {
    if (!finite) simple_start(problem);
  } else {
    if (!in_any_lane(~finite)) return;
    T computed[polyfeas::n_kkt];
    std::memcpy(computed, work.x, sizeof computed);
    simple_start(problem);
    for (int j = 0; j < polyfeas::n_kkt; j++) work.x[j] = when(finite, computed[j], work.x[j]);
  }
}

// Whether every entry of the iterate stepped along work.step_aff, as the
// iteration steps it, is finite (per lane). One problem's entries are taken
// a block of lanes at a time, with the same operations.
[[gnu::always_inline]] inline bool step_keeps_iterate_finite(const polyfeas::Workspace &work,
                                                             double step) {
  constexpr int width = widest_lanes < 4 ? widest_lanes : 4;
  static_assert(polyfeas::n_kkt % width == 0);
  const lanes<width> zero = splat<width>(0.0), length = splat<width>(step);
  lane_mask<width> not_finite = zero != zero;
  for (int j = 0; j < polyfeas::n_kkt; j += width) {
    lanes<width> x, direction;
    std::memcpy(&x, work.x + j, sizeof x);
    std::memcpy(&direction, work.step_aff + j, sizeof direction);
    const lanes<width> next = x + length * direction;
    not_finite = not_finite | (next - next != zero);
  }
  return !any_lane(not_finite);
}
template <class W, class T>
[[gnu::always_inline]] inline auto step_keeps_iterate_finite(const W &work, T step) {
  const T zero = constant<T>(0.0);
  auto finite = zero == zero;
  for (int j = 0; j < polyfeas::n_kkt; j++) {
    const T next = work.x[j] + step * work.step_aff[j];
    finite = finite & (next - next == zero);
  }
  return finite;
}

// The fixed vectors and the starting point, before the first iteration.
template <class P>
[[gnu::always_inline]] inline void start(P &problem) {
  fillq(problem);
  fillh(problem);
  fillb(problem);
  if (problem.settings.better_start) {
    computed_start(problem);
    if (early_stops_on(problem.settings)) keep_start_finite(problem);
  } else {
    simple_start(problem);
  }
}

// One iteration up to its step: the direction, combined in work.step_aff,
// and the step length along it.
template <class P>
[[gnu::always_inline]] inline value_of<P> direction_and_step(P &problem) {
  using T = value_of<P>;
  auto &work = problem.work;
  compute_scaling(work);
  work.zz_diag = constant<T>(0.0);
  fill_KKT(problem);
  ldl_factor(problem);

  affine_rhs(problem);
  ldl_solve(problem, work.rhs, work.step_aff);
  refined(problem, work.rhs, work.step_aff);

  corrector_rhs(problem);
  ldl_solve(problem, work.rhs, work.step_cc);
  refined(problem, work.rhs, work.step_cc);

  for (int j = 0; j < polyfeas::n_kkt; j++) work.step_aff[j] = work.step_aff[j] + work.step_cc[j];
  return damped_step(boundary_ratio(work, work.step_aff));
}

// The gap and the residuals of the iterate.
template <class P>
[[gnu::always_inline]] inline void measure(P &problem) {
  auto &work = problem.work;
  work.gap = gap_of(problem);
  work.eq_resid_squared = eq_resid_squared_of(problem);
  work.ineq_resid_squared = ineq_resid_squared_of(problem);
}

}  // namespace
