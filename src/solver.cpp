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
#include "proofs/stops.h"
#include "kkt/kkt.h"
#include "operators.h"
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

// One problem's run, as stops.h ends it: the reason it stopped is the
// context's, and the iterations it did are what solve returns.
struct OneRun {
  Context &context;
  int iterations = 0;
  bool under_way = true;

  bool running() const { return under_way; }
  void end(bool which, StopReason reason) {
    if (!under_way || !which) return;
    under_way = false;
    context.stop_reason = reason;
    if (reason != stopped_converged) return;
    context.work.converged = 1;
    context.work.optval = eval_objv(context);
  }
  void count_iteration() { iterations++; }
  bool iterations_reached(int limit) const { return iterations >= limit; }
  void report(double step) {
    if (!context.settings.verbose) return;
    context.work.optval = eval_objv(context);
    print_table_row(context, iterations, step);
  }
};

}  // namespace

int solve(Context &context) {
  const Settings &settings = context.settings;
  context.work.converged = 0;
  context.interrupted = false;
  context.stop_reason = stopped_max_iters;
  setup_pointers(context);
  pre_ops(context);
  if (settings.verbose)
    print(context.console, "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  start(context);
  OneRun run{context};
  stops_at_start(context, run);
  // An interrupt ends the run as the iteration limit would.
  while (run.running()) {
    iteration_and_stops(context, run);
    if (run.running() && stop_requested(context)) break;
  }
  return run.iterations;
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
