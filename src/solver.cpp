// The solver core: the defaults of the settings, the starting point, the
// predictor-corrector iteration and the iterative refinement of KKT solves.
//
// Every sum below runs in ascending index order from 0, and every product is
// rounded before it is added: the results are part of the plug-in's contract,
// bit for bit, on every platform.
#include <cmath>
#include <cstring>

#include "console.h"
#include "kkt.h"
#include "lanes.h"
#include "operators.h"
#include "settings_table.h"
#include "solver.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

#if defined(POLYFEAS_AVX2_BUILD)
const SolverBuild this_build = {InstructionSet::avx2, "avx2",
#else
const SolverBuild this_build = {InstructionSet::baseline, "baseline",
#endif
                                solve, eval_objv, eval_gap, fill_KKT, ldl_factor, ldl_solve,
                                matrix_multiply, check_factorization, check_residual, multbymG,
                                multbymGT};

#define POLYFEAS_CHECK_SETTING_FIELD(key, kind, value, help)                          \
  static_assert(std::is_same_v<decltype(Settings::key), setting_type<SettingKind::kind>>, \
                "Settings::" #key " has the type its description gives");
POLYFEAS_SOLVER_SETTINGS(POLYFEAS_CHECK_SETTING_FIELD)
#undef POLYFEAS_CHECK_SETTING_FIELD

void set_defaults(Context &context) {
  Settings &settings = context.settings;
#define POLYFEAS_SET_DEFAULT(key, kind, value, help) settings.key = value;
  POLYFEAS_SOLVER_SETTINGS(POLYFEAS_SET_DEFAULT)
#undef POLYFEAS_SET_DEFAULT
}

void setup_pointers(Context &context) {
  Workspace &work = context.work;
  work.y = work.x + s_offset;
  work.s = work.x + s_offset;
  work.z = work.x + z_offset;
  context.vars.lambda = work.x;
}

void setup_indexing(Context &context) { setup_pointers(context); }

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
double boundary_ratio(const Workspace &work, const double *direction) {
  const double alpha = ratio_test(work.s, direction + s_offset, 0.0);
  return ratio_test(work.z, direction + z_offset, alpha);
}

void compute_scaling(Workspace &work) {
  for (int i = 0; i < n_ineq; i++) {
    work.s_recip[i] = 1 / work.s[i];
    work.z_over_s[i] = work.s_recip[i] * work.z[i];
  }
}

void print_table_row(const Context &context, int iteration, double step) {
  const Workspace &work = context.work;
  print(context.console, "%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", iteration, work.optval,
        work.gap, std::sqrt(work.eq_resid_squared), std::sqrt(work.ineq_resid_squared), step);
}

bool stopping_test_passes(const Context &context) {
  const Settings &settings = context.settings;
  const Workspace &work = context.work;
  const double resid_tol_squared = settings.resid_tol * settings.resid_tol;
  return settings.eps > work.gap && work.eq_resid_squared <= resid_tol_squared &&
         work.ineq_resid_squared <= resid_tol_squared;
}

// K*var - target against the stored, unregularized KKT values, in resid_buf.
void refinement_residual(Context &context, const double *target, const double *var) {
  Workspace &work = context.work;
  matrix_multiply(context, work.resid_buf, var);
  for (int j = 0; j < n_kkt; j++) work.resid_buf[j] = work.resid_buf[j] - target[j];
}

// The squared norm of that residual, term by term in ascending order. Only
// the printed lines use it, so it is formed only when they are printed.
double refinement_residual_norm_squared(const Workspace &work) {
  double norm_squared = 0;
  for (int j = 0; j < n_kkt; j++) norm_squared += work.resid_buf[j] * work.resid_buf[j];
  return norm_squared;
}

void print_refinement_residual(const Context &context, int steps_done, double norm_squared) {
  if (steps_done == 0)
    print(context.console, "Initial residual before refinement has norm squared %.6g.\n",
          norm_squared);
  else
    print(context.console, "After refinement we get squared norm %.6g.\n", norm_squared);
}

// Whether the caller asked the solve to stop; once it has, the answer stays yes.
bool stop_requested(Context &context) {
  const Interrupt &interrupt = context.interrupt;
  if (!context.interrupted && interrupt.pending != nullptr && interrupt.pending(interrupt.user))
    context.interrupted = true;
  return context.interrupted;
}

}  // namespace

int solve(Context &context) {
  const Settings &settings = context.settings;
  Workspace &work = context.work;
  work.converged = 0;
  context.interrupted = false;
  setup_pointers(context);
  pre_ops(context);
  if (settings.verbose)
    print(context.console, "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  fillq(context);
  fillh(context);
  fillb(context);
  if (settings.better_start)
    better_start(context);
  else
    set_start(context);
  if (settings.max_iters <= 0) return 0;

  for (int iteration = 0;;) {
    compute_scaling(work);
    work.zz_diag = 0;
    fill_KKT(context);
    ldl_factor(context);

    fillrhs_aff(context);
    ldl_solve(context, work.rhs, work.step_aff);
    refine(context, work.rhs, work.step_aff);

    fillrhs_cc(context);
    ldl_solve(context, work.rhs, work.step_cc);
    refine(context, work.rhs, work.step_cc);

    for (int j = 0; j < n_kkt; j++) work.step_aff[j] = work.step_aff[j] + work.step_cc[j];

    // 99% of the way to the boundary, never more than a full step.
    const double alpha = boundary_ratio(work, work.step_aff);
    const double step = alpha > -0.99 ? 1.0 : -0.99 / alpha;
    for (int j = 0; j < n_kkt; j++) work.x[j] = work.x[j] + step * work.step_aff[j];

    work.gap = eval_gap(context);
    work.eq_resid_squared = calc_eq_resid_squared(context);
    work.ineq_resid_squared = calc_ineq_resid_squared(context);
    if (settings.verbose) {
      work.optval = eval_objv(context);
      print_table_row(context, iteration + 1, step);
    }
    if (stopping_test_passes(context)) {
      work.converged = 1;
      work.optval = eval_objv(context);
      return iteration + 1;
    }
    iteration++;
    if (iteration >= settings.max_iters || stop_requested(context)) return iteration;
  }
}

void fillrhs_aff(Context &context) {
  Workspace &work = context.work;
  double *rhs = work.rhs;
  multbymAT(context, rhs, work.y);
  multbymGT(context, work.resid_buf, work.z);
  for (int j = 0; j < n_primal; j++) rhs[j] = rhs[j] + work.resid_buf[j];
  multbyP(context, work.resid_buf, work.x);
  for (int j = 0; j < n_primal; j++) rhs[j] = rhs[j] - (work.resid_buf[j] + work.q[j]);

  for (int i = 0; i < n_ineq; i++) rhs[s_offset + i] = -work.z[i];

  multbymG(context, rhs + z_offset, work.x);
  for (int i = 0; i < n_ineq; i++)
    rhs[z_offset + i] = (work.h[i] - work.s[i]) + rhs[z_offset + i];

  multbymA(context, rhs + n_kkt, work.x);  // the equality block is empty
}

void fillrhs_cc(Context &context) {
  Workspace &work = context.work;
  const double *ds = work.step_aff + s_offset;
  const double *dz = work.step_aff + z_offset;

  double gap = 0;
  for (int i = 0; i < n_ineq; i++) gap += work.s[i] * work.z[i];

  const double alpha = boundary_ratio(work, work.step_aff);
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

double eval_gap(Context &context) {
  const Workspace &work = context.work;
  double gap = 0;
  for (int i = 0; i < n_ineq; i++) gap += work.z[i] * work.s[i];
  return gap;
}

// The general objective 0.5*x'Px + q'x + 0, reported negated; with P = 0 and
// q = 0 it is -0.0 for every finite iterate.
double eval_objv(Context &context) {
  Workspace &work = context.work;
  multbyP(context, work.rhs, work.x);
  double value = 0;
  for (int j = 0; j < n_primal; j++) value += work.x[j] * work.rhs[j];
  value = value * 0.5;
  for (int j = 0; j < n_primal; j++) value += work.q[j] * work.x[j];
  value = value + 0;
  return -value;
}

double calc_eq_resid_squared(Context &context) {
  multbymA(context, context.work.resid_buf, context.work.x);
  return 0;  // no equality rows, so an empty sum
}

double calc_ineq_resid_squared(Context &context) {
  Workspace &work = context.work;
  multbymG(context, work.resid_buf, work.x);
  double norm_squared = 0;
  for (int i = 0; i < n_ineq; i++) {
    work.resid_buf[i] = (work.h[i] - work.s[i]) + work.resid_buf[i];
    norm_squared += work.resid_buf[i] * work.resid_buf[i];
  }
  return norm_squared;
}

void set_start(Context &context) {
  const Settings &settings = context.settings;
  Workspace &work = context.work;
  for (int j = 0; j < n_primal; j++) work.x[j] = 0;
  for (int i = 0; i < n_ineq; i++) work.s[i] = work.h[i] > 0 ? work.h[i] : settings.s_init;
  for (int i = 0; i < n_ineq; i++) work.z[i] = settings.z_init;
}

void fillrhs_start(Context &context) {
  Workspace &work = context.work;
  for (int j = 0; j < n_primal; j++) work.rhs[j] = -work.q[j];
  for (int i = 0; i < n_ineq; i++) work.rhs[s_offset + i] = 0;
  for (int i = 0; i < n_ineq; i++) work.rhs[z_offset + i] = work.h[i];
}

void better_start(Context &context) {
  Workspace &work = context.work;
  work.zz_diag = -1;
  for (int i = 0; i < n_ineq; i++) work.z_over_s[i] = 1;
  fill_KKT(context);
  ldl_factor(context);
  fillrhs_start(context);
  // Used straight from the regularized factor: the start only needs to be
  // interior, not exact.
  ldl_solve(context, work.rhs, work.step_aff);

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

void refine(Context &context, const double *target, double *var) {
  const Settings &settings = context.settings;
  Workspace &work = context.work;
  int steps_done = 0;
  for (; steps_done < settings.refine_steps; steps_done++) {
    if (steps_done > 0 && stop_requested(context)) break;
    refinement_residual(context, target, var);
    if (settings.verbose_refinement)
      print_refinement_residual(context, steps_done, refinement_residual_norm_squared(work));
    ldl_solve(context, work.resid_buf, work.corr_buf);
    for (int j = 0; j < n_kkt; j++) var[j] = var[j] - work.corr_buf[j];
  }
  if (settings.verbose_refinement) {
    refinement_residual(context, target, var);
    print_refinement_residual(context, steps_done, refinement_residual_norm_squared(work));
  }
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
