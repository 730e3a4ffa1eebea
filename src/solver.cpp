// The solver core for one problem: the defaults of the settings, the
// starting point, the predictor-corrector iteration and the iterative
// refinement of KKT solves. The steps themselves are iteration.h's, which
// problems solved side by side share.
//
// The results are part of the plug-in's contract, bit for bit, on every
// platform.
#include <cmath>

#include "lane_batch.h"
#include "console.h"
#include "iteration.h"
#include "kkt/kkt.h"
#include "operators.h"
#include "row_scaling.h"
#include "settings_table.h"
#include "solver.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

const SolverBuild this_build = {InstructionSet::POLYFEAS_BUILD_NAMESPACE,
                                name_of(InstructionSet::POLYFEAS_BUILD_NAMESPACE),
                                solve, eval_objv, eval_gap, fill_KKT, ldl_factor, ldl_solve,
                                matrix_multiply, check_factorization, check_residual, multbymG,
                                multbymGT, batch_width, solve_many};

void set_defaults(Context &context) {
  Settings &settings = context.settings;
#define POLYFEAS_SET_DEFAULT(key, kind, value, use, help) settings.key = value;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SET_DEFAULT)
#undef POLYFEAS_SET_DEFAULT
}

void setup_pointers(Context &context) { set_views(context); }

void setup_indexing(Context &context) { setup_pointers(context); }

namespace {

void print_table_row(const Context &context, int iteration, double step) {
  const Workspace &work = context.work;
  print(context.console, "%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", iteration, work.optval,
        work.gap, std::sqrt(work.eq_resid_squared), std::sqrt(work.ineq_resid_squared), step);
}

// The caller's rows, which the proofs are formed on.
const double *caller_A(const Context &context) {
  return context.caller.A != nullptr ? context.caller.A : context.params.A;
}
const double *caller_b(const Context &context) {
  return context.caller.A != nullptr ? context.caller.b : context.params.b;
}

// Whether the duals of the iterate prove the radius goal; the proof that
// does is kept where the context asks for it.
bool radius_goal_proven(Context &context) {
  if (!duals_point_at_infeasibility(context)) return false;
  const double goal = context.settings.infeasible_radius_goal;
  const InfeasibilityProof proof =
      caller_infeasibility_proof(caller_A(context), caller_b(context), context.caller.factor,
                                 context.work.z, goal, context.settings.proof_rows);
  if (!radius_meets_goal(proof.radius, goal)) return false;
  if (context.stopping_proof != nullptr) *context.stopping_proof = proof;
  return true;
}

// Whether the iterate's lambda is proven feasible with the margin asked.
bool margin_goal_proven(const Context &context) {
  return feasible_with_margin(caller_A(context), caller_b(context), context.work.x,
                              context.settings.feasible_margin_goal, context.settings.proof_rows);
}

// Whether the dual residual q + G'z meets the residual tolerance: asked only
// of a problem with an objective, whose answer is the optimum rather than
// any point of the polytope.
bool dual_residual_small(Context &context) {
  if (!context.seeks_optimum()) return true;
  const double tol = context.settings.resid_tol;
  return dual_resid_squared_of(context) <= tol * tol;
}

// Whether to stop at the first point proven feasible: a problem with an
// objective asks for its optimum, which such a point need not be.
bool feasible_stop_asked(const Context &context) {
  return context.settings.stop_when_feasible && !context.seeks_optimum();
}

// Whether the early infeasible stop should look at the duals: always but
// for a nearest point; for that, only where the last step (which shrinks
// the residual by the factor 1 - step) was short, its iterate is still
// outside the residual tolerance and b'z < 0, as for a proof. The duals of
// an optimum rest on few rows, which would pass for those of a proof at
// every iteration; the iterate of a problem without feasible points never
// comes within the tolerance, its steps shorten, and its duals grow along
// a y with b'y < 0.
bool infeasibility_in_question(const Context &context, double step) {
  if (context.nearest == nullptr) return true;
  const Workspace &work = context.work;
  const double tol = context.settings.resid_tol;
  if (step >= 0.9 || work.ineq_resid_squared <= tol * tol) return false;
  double weighted_b = 0.0;
  for (int i = 0; i < context.settings.proof_rows; ++i) weighted_b += work.h[i] * work.z[i];
  return weighted_b < 0.0;
}

// A solve that stops after `steps` iterations, for `reason`.
int stopped(Context &context, int steps, StopReason reason) {
  context.stop_reason = reason;
  return steps;
}

}  // namespace

int solve(Context &context) {
  const Settings &settings = context.settings;
  Workspace &work = context.work;
  work.converged = 0;
  context.interrupted = false;
  context.stop_reason = stopped_max_iters;
  setup_pointers(context);
  pre_ops(context);
  if (settings.verbose)
    print(context.console, "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  start(context);
  if (settings.max_iters <= 0) return 0;
  if (feasible_stop_asked(context) && margin_goal_proven(context))
    return stopped(context, 0, stopped_feasible);

  for (int iteration = 0;;) {
    const double step = direction_and_step(context);
    // An iterate that is not finite proves nothing: the solve ends with the
    // one before, as a run of max_iters `iteration` would end.
    if (early_stops_on(settings) && !step_keeps_iterate_finite(work, step))
      return stopped(context, iteration, stopped_numerical);
    for (int j = 0; j < n_kkt; j++) work.x[j] = work.x[j] + step * work.step_aff[j];

    measure(context);
    if (settings.verbose) {
      work.optval = eval_objv(context);
      print_table_row(context, iteration + 1, step);
    }
    if (stopping_test_passes(context) && dual_residual_small(context)) {
      work.converged = 1;
      work.optval = eval_objv(context);
      return stopped(context, iteration + 1, stopped_converged);
    }
    iteration++;
    // Proven either way: it stops unconverged, as a run of max_iters
    // `iteration` would end. Feasibility first, which fails fast where it
    // does not hold.
    if (feasible_stop_asked(context) && margin_goal_proven(context))
      return stopped(context, iteration, stopped_feasible);
    if (settings.stop_when_infeasible && infeasibility_in_question(context, step) &&
        radius_goal_proven(context))
      return stopped(context, iteration, stopped_infeasible);
    if (iteration >= settings.max_iters || stop_requested(context)) return iteration;
  }
}

void fillrhs_aff(Context &context) { affine_rhs(context); }

void fillrhs_cc(Context &context) { corrector_rhs(context); }

double eval_gap(Context &context) { return gap_of(context); }

double eval_objv(Context &context) { return objective_of(context); }

double calc_eq_resid_squared(Context &context) { return eq_resid_squared_of(context); }

double calc_ineq_resid_squared(Context &context) { return ineq_resid_squared_of(context); }

void set_start(Context &context) { simple_start(context); }

void fillrhs_start(Context &context) { start_rhs(context); }

void better_start(Context &context) { computed_start(context); }

void refine(Context &context, const double *target, double *var) {
  refined(context, target, var);
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
