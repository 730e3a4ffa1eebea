// The solver core: the four records, their defaults, the starting point, the
// predictor-corrector iteration and the iterative refinement of KKT solves.
//
// Every sum below runs in ascending index order from 0, and every product is
// rounded before it is added: the results are part of the plug-in's contract,
// bit for bit, on every platform.
#include <cmath>
#include <cstring>

#include "lanes.h"
#include "mex.h"
#include "polyfeas.h"

// The records exist once, whichever builds of the solver the binary holds.
#if !defined(POLYFEAS_AVX2_BUILD)
Params params;
Vars vars;
Settings settings;
Workspace work;
#endif

inline namespace POLYFEAS_BUILD_NAMESPACE {

#if defined(POLYFEAS_AVX2_BUILD)
const SolverBuild this_build = {InstructionSet::avx2, "avx2",
#else
const SolverBuild this_build = {InstructionSet::baseline, "baseline",
#endif
                                solve, fill_KKT, ldl_factor, ldl_solve, matrix_multiply,
                                check_factorization, check_residual, multbymG, multbymGT};

void set_defaults() {
  settings.resid_tol = 1e-6;
  settings.eps = 1e-4;
  settings.max_iters = 25;
  settings.refine_steps = 1;
  settings.better_start = 1;
  settings.s_init = 1.0;
  settings.z_init = 1.0;
  settings.verbose = 1;
  settings.verbose_refinement = 0;
  settings.debug = 0;
  settings.kkt_reg = 1e-7;
}

void setup_pointers() {
  work.y = work.x + s_offset;
  work.s = work.x + s_offset;
  work.z = work.x + z_offset;
  vars.lambda = work.x;
}

void setup_indexing() { setup_pointers(); }

namespace {

// The ratio test of boundary_ratio over one vector v and its direction dv,
// from alpha: alpha becomes dv[i] / v[i] wherever v[i] * alpha > dv[i], in
// ascending i. A block of lanes in which no entry passes the test with the
// alpha it starts with leaves alpha as it is, exactly as the entries one by
// one would; only a block where one passes is taken entry by entry.
double ratio_test(const double *v, const double *dv, double alpha) {
  constexpr int width = widest_lanes;
  int i = 0;
  for (; i + width <= n_ineq; i += width) {
    lanes<width> values, directions;
    std::memcpy(&values, v + i, sizeof values);
    std::memcpy(&directions, dv + i, sizeof directions);
    const lane_mask<width> passes = values * splat<width>(alpha) > directions;
    if (!any_lane(passes)) continue;
    for (int k = i; k < i + width; k++)
      if (v[k] * alpha > dv[k]) alpha = dv[k] / v[k];
  }
  for (; i < n_ineq; i++)
    if (v[i] * alpha > dv[i]) alpha = dv[i] / v[i];
  return alpha;
}

// Largest step ratio to the boundary of s >= 0, z >= 0 along `direction`:
// min(0, min_i ds_i/s_i, min_i dz_i/z_i) for positive s and z. The test is
// written as a product so that a zero or negative entry behaves as it always has.
double boundary_ratio(const double *direction) {
  const double alpha = ratio_test(work.s, direction + s_offset, 0.0);
  return ratio_test(work.z, direction + z_offset, alpha);
}

void compute_scaling() {
  for (int i = 0; i < n_ineq; i++) {
    work.s_recip[i] = 1 / work.s[i];
    work.z_over_s[i] = work.s_recip[i] * work.z[i];
  }
}

void print_table_row(int iteration, double step) {
  mexPrintf("%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", iteration, work.optval, work.gap,
            std::sqrt(work.eq_resid_squared), std::sqrt(work.ineq_resid_squared), step);
}

bool stopping_test_passes() {
  const double resid_tol_squared = settings.resid_tol * settings.resid_tol;
  return settings.eps > work.gap && work.eq_resid_squared <= resid_tol_squared &&
         work.ineq_resid_squared <= resid_tol_squared;
}

// K*var - target against the stored, unregularized KKT values, in resid_buf.
void refinement_residual(const double *target, const double *var) {
  matrix_multiply(work.resid_buf, var);
  for (int j = 0; j < n_kkt; j++) work.resid_buf[j] = work.resid_buf[j] - target[j];
}

// The squared norm of that residual, term by term in ascending order. Only
// the printed lines use it, so it is formed only when they are printed.
double refinement_residual_norm_squared() {
  double norm_squared = 0;
  for (int j = 0; j < n_kkt; j++) norm_squared += work.resid_buf[j] * work.resid_buf[j];
  return norm_squared;
}

void print_refinement_residual(int steps_done, double norm_squared) {
  if (steps_done == 0)
    mexPrintf("Initial residual before refinement has norm squared %.6g.\n", norm_squared);
  else
    mexPrintf("After refinement we get squared norm %.6g.\n", norm_squared);
}

}  // namespace

int solve() {
  work.converged = 0;
  setup_pointers();
  pre_ops();
  if (settings.verbose) mexPrintf("iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  fillq();
  fillh();
  fillb();
  if (settings.better_start)
    better_start();
  else
    set_start();
  if (settings.max_iters <= 0) return 0;

  for (int iteration = 0;;) {
    compute_scaling();
    work.zz_diag = 0;
    fill_KKT();
    ldl_factor();

    fillrhs_aff();
    ldl_solve(work.rhs, work.step_aff);
    refine(work.rhs, work.step_aff);

    fillrhs_cc();
    ldl_solve(work.rhs, work.step_cc);
    refine(work.rhs, work.step_cc);

    for (int j = 0; j < n_kkt; j++) work.step_aff[j] = work.step_aff[j] + work.step_cc[j];

    // 99% of the way to the boundary, never more than a full step.
    const double alpha = boundary_ratio(work.step_aff);
    const double step = alpha > -0.99 ? 1.0 : -0.99 / alpha;
    for (int j = 0; j < n_kkt; j++) work.x[j] = work.x[j] + step * work.step_aff[j];

    work.gap = eval_gap();
    work.eq_resid_squared = calc_eq_resid_squared();
    work.ineq_resid_squared = calc_ineq_resid_squared();
    if (settings.verbose) {
      work.optval = eval_objv();
      print_table_row(iteration + 1, step);
    }
    if (stopping_test_passes()) {
      work.converged = 1;
      work.optval = eval_objv();
      return iteration + 1;
    }
    iteration++;
    if (iteration >= settings.max_iters) return iteration;
  }
}

void fillrhs_aff() {
  double *rhs = work.rhs;
  multbymAT(rhs, work.y);
  multbymGT(work.resid_buf, work.z);
  for (int j = 0; j < n_primal; j++) rhs[j] = rhs[j] + work.resid_buf[j];
  multbyP(work.resid_buf, work.x);
  for (int j = 0; j < n_primal; j++) rhs[j] = rhs[j] - (work.resid_buf[j] + work.q[j]);

  for (int i = 0; i < n_ineq; i++) rhs[s_offset + i] = -work.z[i];

  multbymG(rhs + z_offset, work.x);
  for (int i = 0; i < n_ineq; i++)
    rhs[z_offset + i] = (work.h[i] - work.s[i]) + rhs[z_offset + i];

  multbymA(rhs + n_kkt, work.x);  // the equality block is empty
}

void fillrhs_cc() {
  const double *ds = work.step_aff + s_offset;
  const double *dz = work.step_aff + z_offset;

  double gap = 0;
  for (int i = 0; i < n_ineq; i++) gap += work.s[i] * work.z[i];

  const double alpha = boundary_ratio(work.step_aff);
  const double step_aff = alpha > -1 ? 1.0 : -1 / alpha;

  double gap_aff = 0;
  for (int i = 0; i < n_ineq; i++)
    gap_aff += (work.z[i] + step_aff * dz[i]) * (work.s[i] + step_aff * ds[i]);

  // Mehrotra's centering: sigma = rho^3 times the mean complementarity
  // gap/42 (the constant is the double nearest to 1/42).
  const double rho = gap_aff / gap;
  const double sigma_mu = (gap * 0.023809523809523808) * (rho * (rho * rho));

  for (int j = 0; j < n_primal; j++) work.rhs[j] = 0;
  for (int i = 0; i < n_ineq; i++) work.rhs[z_offset + i] = 0;
  for (int i = 0; i < n_ineq; i++)
    work.rhs[s_offset + i] = (sigma_mu - ds[i] * dz[i]) * work.s_recip[i];
}

double eval_gap() {
  double gap = 0;
  for (int i = 0; i < n_ineq; i++) gap += work.z[i] * work.s[i];
  return gap;
}

// The general objective 0.5*x'Px + q'x + 0, reported negated; with P = 0 and
// q = 0 it is -0.0 for every finite iterate.
double eval_objv() {
  multbyP(work.rhs, work.x);
  double value = 0;
  for (int j = 0; j < n_primal; j++) value += work.x[j] * work.rhs[j];
  value = value * 0.5;
  for (int j = 0; j < n_primal; j++) value += work.q[j] * work.x[j];
  value = value + 0;
  return -value;
}

double calc_eq_resid_squared() {
  multbymA(work.resid_buf, work.x);
  return 0;  // no equality rows, so an empty sum
}

double calc_ineq_resid_squared() {
  multbymG(work.resid_buf, work.x);
  double norm_squared = 0;
  for (int i = 0; i < n_ineq; i++) {
    work.resid_buf[i] = (work.h[i] - work.s[i]) + work.resid_buf[i];
    norm_squared += work.resid_buf[i] * work.resid_buf[i];
  }
  return norm_squared;
}

void set_start() {
  for (int j = 0; j < n_primal; j++) work.x[j] = 0;
  for (int i = 0; i < n_ineq; i++) work.s[i] = work.h[i] > 0 ? work.h[i] : settings.s_init;
  for (int i = 0; i < n_ineq; i++) work.z[i] = settings.z_init;
}

void fillrhs_start() {
  for (int j = 0; j < n_primal; j++) work.rhs[j] = -work.q[j];
  for (int i = 0; i < n_ineq; i++) work.rhs[s_offset + i] = 0;
  for (int i = 0; i < n_ineq; i++) work.rhs[z_offset + i] = work.h[i];
}

void better_start() {
  work.zz_diag = -1;
  for (int i = 0; i < n_ineq; i++) work.z_over_s[i] = 1;
  fill_KKT();
  ldl_factor();
  fillrhs_start();
  // Used straight from the regularized factor: the start only needs to be
  // interior, not exact.
  ldl_solve(work.rhs, work.step_aff);

  for (int j = 0; j < n_primal; j++) work.x[j] = work.step_aff[j];
  const double *w = work.step_aff + z_offset;

  // Shift the duals of the starting system so that every slack and dual is
  // strictly positive. A NaN never wins the comparison, so it never sets the shift.
  double alpha = -1e99;
  for (int i = 0; i < n_ineq; i++)
    if (w[i] > alpha) alpha = w[i];
  if (alpha < 0) {
    for (int i = 0; i < n_ineq; i++) work.s[i] = -w[i];
  } else {
    const double shift = alpha + 1;
    for (int i = 0; i < n_ineq; i++) work.s[i] = shift - w[i];
  }

  double beta = -1e99;
  for (int i = 0; i < n_ineq; i++)
    if (-w[i] > beta) beta = -w[i];
  if (beta < 0) {
    for (int i = 0; i < n_ineq; i++) work.z[i] = w[i];
  } else {
    const double shift = beta + 1;
    for (int i = 0; i < n_ineq; i++) work.z[i] = w[i] + shift;
  }
}

void refine(const double *target, double *var) {
  int steps_done = 0;
  for (; steps_done < settings.refine_steps; steps_done++) {
    refinement_residual(target, var);
    if (settings.verbose_refinement)
      print_refinement_residual(steps_done, refinement_residual_norm_squared());
    ldl_solve(work.resid_buf, work.corr_buf);
    for (int j = 0; j < n_kkt; j++) var[j] = var[j] - work.corr_buf[j];
  }
  if (settings.verbose_refinement) {
    refinement_residual(target, var);
    print_refinement_residual(steps_done, refinement_residual_norm_squared());
  }
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
