// One problem solved the way the library solves it, on a context of its own
// per call, so that any number of threads may solve at once; and what the
// library's front ends share: its settings, its results.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "certificate.h"
#include "service.h"
#include "core.h"
#include "public_layout.h"
#include "row_scaling.h"

namespace polyfeas {
namespace {

#define POLYFEAS_STOP_REASON_IS_THE_C_CODE(name, NAME, code, help) \
  static_assert(stopped_##name == POLYFEAS_STOP_##NAME, "the core's reasons are the C library's codes");
POLYFEAS_STOP_REASONS(POLYFEAS_STOP_REASON_IS_THE_C_CODE)
#undef POLYFEAS_STOP_REASON_IS_THE_C_CODE

}  // namespace

Settings solver_settings(const polyfeas_settings &from) {
  Settings to{};
#define POLYFEAS_COPY_SETTING(key, kind, value, use, help) to.key = from.key;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_COPY_SETTING)
  return to;
}

polyfeas_settings c_settings(const Settings &from) {
  polyfeas_settings to{};
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_COPY_SETTING)
#undef POLYFEAS_COPY_SETTING
  return to;
}

namespace {

double largest_violation(const RoundedRows &rows, const double *b, int row_count) {
  double largest = -INFINITY;
  for (int i = 0; i < row_count; i++) {
    const double violation = rows.value[i] - b[i];
    if (std::isnan(violation)) return violation;
    if (violation > largest) largest = violation;
  }
  return largest;
}

// Whether the proven gap of an objective's result meets the goal, relative
// to max(1, |objective|); the gap is rounded up, so that it is never less
// than the exact one.
bool objective_gap_met(const polyfeas_result &result, double gap_goal) {
  const double gap = std::nextafter(result.objective - result.objective_bound, INFINITY);
  return gap <= gap_goal * std::fmax(1.0, std::fabs(result.objective));
}

// What the proofs of a result say, judged with the goals.
std::int32_t verdict_of(const polyfeas_result &result, double radius_goal,
                        const double *objective, double gap_goal) {
  if (result.certified_feasible && objective != nullptr && objective_gap_met(result, gap_goal))
    return POLYFEAS_OPTIMAL;
  if (result.certified_feasible) return POLYFEAS_FEASIBLE;
  if (radius_meets_goal(result.infeasible_radius, radius_goal)) return POLYFEAS_INFEASIBLE;
  return POLYFEAS_UNKNOWN;
}

// The objective fields of a result: c'lambda and its proven bound, or, for
// a problem without an objective, those of c = 0 (0, and 0 for every point).
void set_objective_fields(const double *A, const double *b, const double *z, ProblemShape shape,
                          const double *objective, double radius, polyfeas_result &result) {
  if (objective == nullptr) {
    result.objective = 0.0;
    result.objective_bound = 0.0;
    result.objective_bound_radius = INFINITY;
    return;
  }
  double value = 0.0;
  for (int j = 0; j < n_primal; ++j) value = value + objective[j] * result.lambda[j];
  result.objective = value;
  const ObjectiveBound bound = objective_bound(A, b, objective, z, radius, shape.rows);
  result.objective_bound = bound.bound;
  result.objective_bound_radius = bound.radius;
}

}  // namespace

const char *verdict_name(std::int32_t verdict) {
  switch (verdict) {
    case POLYFEAS_UNKNOWN:
      return "unknown";
    case POLYFEAS_FEASIBLE:
      return "feasible";
    case POLYFEAS_INFEASIBLE:
      return "infeasible";
    case POLYFEAS_OPTIMAL:
      return "optimal";
  }
  return nullptr;
}

bool shape_taken(std::size_t rows, std::size_t cols) {
  return rows >= 1 && rows <= n_ineq && cols >= 1 && cols <= n_primal;
}

void pad_problem(ProblemShape shape, const double *A, std::size_t lda, const double *b,
                 double *padded_A, double *padded_b) {
  std::fill(padded_A, padded_A + n_ineq * n_primal, 0.0);
  for (int j = 0; j < shape.cols; ++j)
    std::copy(A + lda * j, A + lda * j + shape.rows, padded_A + n_ineq * j);
  std::fill(padded_b, padded_b + n_ineq, 1.0);
  std::copy(b, b + shape.rows, padded_b);
}

const char *stop_reason_name(std::int32_t stop_reason) {
  if (stop_reason < 0 || stop_reason >= static_cast<std::int32_t>(std::size(stop_reason_names)))
    return nullptr;
  return stop_reason_names[stop_reason];
}

const char *code_name(ResultKind kind, std::int32_t code) {
  if (kind == ResultKind::verdict) return verdict_name(code);
  if (kind == ResultKind::stop_reason) return stop_reason_name(code);
  return nullptr;
}

bool solve_problem(Context &context, const double *A, const double *b,
                   const polyfeas_settings &settings, polyfeas_result &result,
                   const Interrupt *interrupt, ProblemShape shape, const double *objective) {
  context.settings = solver_settings(settings);
  context.objective = objective;
  context.settings.proof_rows = shape.rows;
  context.console = {settings.print, settings.print_user};
  context.interrupt = interrupt != nullptr ? *interrupt : Interrupt{};
  double factor[n_ineq];
  if (context.settings.scale_rows) {
    scale_rows(A, b, context.params.A, context.params.b, factor);
    context.caller = {A, b, factor};
  } else {
    std::memcpy(context.params.A, A, sizeof context.params.A);
    std::memcpy(context.params.b, b, sizeof context.params.b);
    context.caller = {};
  }
  InfeasibilityProof stopping_proof;
  context.stopping_proof = &stopping_proof;

  const SolverBuild &build = fastest_build();
  const int steps = build.solve(context);
  if (context.interrupted) return false;
  Workspace &work = context.work;
  work.optval = build.eval_objv(context);
  // A run of no iteration (max_iters 0, or a start proven feasible) reports
  // the gap of its start.
  if (steps == 0) work.gap = build.eval_gap(context);

  Answer answer;
  std::memcpy(answer.lambda, context.vars.lambda, sizeof answer.lambda);
  answer.optval = work.optval;
  answer.gap = work.gap;
  answer.steps = steps;
  answer.converged = work.converged;
  answer.stop_reason = context.stop_reason;
  if (context.settings.scale_rows)
    caller_duals(work.z, factor, answer.z);
  else
    std::memcpy(answer.z, work.z, sizeof answer.z);
  // A stop proven infeasible has formed the proof of these duals already.
  const bool proven_infeasible = context.stop_reason == stopped_infeasible;
  result = result_of(A, b, answer, context.settings.infeasible_radius_goal, shape,
                     proven_infeasible ? &stopping_proof : nullptr, objective,
                     {settings.objective_radius, settings.objective_gap_goal});
  return true;
}

bool solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt, ProblemShape shape,
                   const double *objective) {
  // Left unzeroed: the solve writes every value of its context that it reads.
  Context context;
  return solve_problem(context, A, b, settings, result, interrupt, shape, objective);
}

polyfeas_result result_of(const double *A, const double *b, const Answer &answer,
                          double radius_goal, ProblemShape shape,
                          const InfeasibilityProof *duals_proof, const double *objective,
                          ObjectiveGoals objective_goals) {
  // Its bytes between the fields zero too: callers compare whole results;
  // and a field that nothing below forms reads 0.
  polyfeas_result result;
  std::memset(&result, 0, sizeof result);
  visit_result_fields<ResultPart::answer>(
      [](const ResultField &, auto &to, const auto &from) { assign_member(to, from); }, result,
      answer);
  std::fill(result.lambda + shape.cols, std::end(result.lambda), 0.0);
  // One evaluation of the rows for both: the figure and the proof.
  const RoundedRows rows = rounded_rows(A, result.lambda);
  result.max_violation = largest_violation(rows, b, shape.rows);
  result.certified_feasible = feasibility_proven(A, b, result.lambda, rows, shape.rows);
  const InfeasibilityProof proof = duals_proof != nullptr
                                       ? *duals_proof
                                       : infeasibility_proof(A, b, answer.z, radius_goal, shape.rows);
  std::memcpy(result.certificate, proof.y, sizeof result.certificate);
  result.infeasible_radius = proof.radius;
  set_objective_fields(A, b, answer.z, shape, objective, objective_goals.radius, result);
  result.verdict = verdict_of(result, radius_goal, objective, objective_goals.gap);
  return result;
}

}  // namespace polyfeas

