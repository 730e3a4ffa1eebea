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

// What the proofs of a result say, judged with the goal.
std::int32_t verdict_of(const polyfeas_result &result, double radius_goal) {
  if (result.certified_feasible) return POLYFEAS_FEASIBLE;
  if (radius_meets_goal(result.infeasible_radius, radius_goal)) return POLYFEAS_INFEASIBLE;
  return POLYFEAS_UNKNOWN;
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
                   const Interrupt *interrupt, ProblemShape shape) {
  context.settings = solver_settings(settings);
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
                     proven_infeasible ? &stopping_proof : nullptr);
  return true;
}

bool solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt, ProblemShape shape) {
  // Left unzeroed: the solve writes every value of its context that it reads.
  Context context;
  return solve_problem(context, A, b, settings, result, interrupt, shape);
}

polyfeas_result result_of(const double *A, const double *b, const Answer &answer,
                          double radius_goal, ProblemShape shape,
                          const InfeasibilityProof *duals_proof) {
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
  result.verdict = verdict_of(result, radius_goal);
  return result;
}

}  // namespace polyfeas

