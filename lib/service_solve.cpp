// One problem solved the way the library solves it, on a context of its own
// per call, so that any number of threads may solve at once; and what the
// library's front ends share: its settings, its results.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "proofs/feasibility.h"
#include "proofs/infeasibility.h"
#include "proofs/objective.h"
#include "proofs/verdict.h"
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
static_assert(verdict_unknown == POLYFEAS_UNKNOWN && verdict_feasible == POLYFEAS_FEASIBLE &&
                  verdict_infeasible == POLYFEAS_INFEASIBLE && verdict_optimal == POLYFEAS_OPTIMAL,
              "the core's verdicts are the C library's codes");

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

// 1/2 |lambda - x_ref|^2, the squares added in ascending columns.
double half_squared_distance(const double *lambda, const double *x_ref) {
  double sum = 0.0;
  for (int j = 0; j < n_primal; ++j) {
    const double difference = lambda[j] - x_ref[j];
    sum = sum + difference * difference;
  }
  return 0.5 * sum;
}

// The objective fields of a result: c'lambda and its proven bound, or
// 1/2 |lambda - x_ref|^2 and its, or, for a problem without an objective,
// those of c = 0 (0, and 0 for every point).
void set_objective_fields(const double *A, const double *b, const double *z, ProblemShape shape,
                          const double *objective, const double *nearest, double radius,
                          polyfeas_result &result) {
  if (nearest != nullptr) {
    result.objective = half_squared_distance(result.lambda, nearest);
    result.objective_bound = nearest_bound(A, b, nearest, z, shape.rows);
    result.objective_bound_radius = INFINITY;
    return;
  }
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

namespace {

// The nearest point lies on the boundary, where the iterate ends within the
// residual tolerance on either side of its rows: it is sought inside rows
// moved in by 2^-33 (about 1.2e-10) times their largest entry plus 2^-20
// |b_i|, a shift that the tolerances and the rounding of A*lambda stay well
// within, so that the point is proven feasible on the caller's rows. The
// objective moves by about z' times that shift, far below the gaps asked.
void pull_rows_in(Params &params, int rows) {
  for (int i = 0; i < rows; ++i) {
    double largest = 0.0;
    for (int j = 0; j < n_primal; ++j) largest = std::fmax(largest, std::fabs(params.A[i + n_ineq * j]));
    params.b[i] = params.b[i] - 0x1p-33 * (largest + 0x1p-20 * std::fabs(params.b[i]));
  }
}

// The answer of a solve of (A, b) on `context`, as solve_problem describes
// it, and the proof that stopped it where one did (`proven_infeasible`);
// false where the caller interrupted it.
bool solve_answer(Context &context, const double *A, const double *b,
                  const polyfeas_settings &settings, const Interrupt *interrupt,
                  ProblemShape shape, const double *objective, const double *nearest,
                  Answer &answer, InfeasibilityProof &stopping_proof, bool &proven_infeasible) {
  context.settings = solver_settings(settings);
  context.objective = objective;
  context.nearest = nearest;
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
  if (nearest != nullptr) {
    pull_rows_in(context.params, shape.rows);
    // The proofs stay on the caller's rows.
    if (context.caller.A == nullptr) context.caller = {A, b, nullptr};
  }
  context.stopping_proof = &stopping_proof;

  const SolverBuild &build = fastest_build();
  const int steps = build.solve(context);
  if (context.interrupted) return false;
  Workspace &work = context.work;
  work.optval = build.eval_objv(context);
  // A run of no iteration (max_iters 0, or a start proven feasible) reports
  // the gap of its start.
  if (steps == 0) work.gap = build.eval_gap(context);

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
  proven_infeasible = context.stop_reason == stopped_infeasible;
  return true;
}

// The padded problem of `shape` with the rows' norms in column shape.cols
// (each the root of its squares added in ascending columns; 0 on the
// padding's rows): A*lambda + norms*t <= b.
void with_norms_column(const double *A, ProblemShape shape, double *extended) {
  std::memcpy(extended, A, sizeof(double) * n_ineq * n_primal);
  for (int i = 0; i < n_ineq; ++i) {
    double squares = 0.0;
    for (int j = 0; j < shape.cols; ++j) squares = squares + A[i + n_ineq * j] * A[i + n_ineq * j];
    extended[i + n_ineq * shape.cols] = i < shape.rows ? std::sqrt(squares) : 0.0;
  }
}

}  // namespace

bool solve_problem(Context &context, const double *A, const double *b,
                   const polyfeas_settings &settings, polyfeas_result &result,
                   const Interrupt *interrupt, ProblemShape shape, const double *objective,
                   const double *nearest) {
  Answer answer;
  InfeasibilityProof stopping_proof;
  bool proven_infeasible = false;
  if (!solve_answer(context, A, b, settings, interrupt, shape, objective, nearest, answer,
                    stopping_proof, proven_infeasible))
    return false;
  result = result_of(A, b, answer, context.settings.infeasible_radius_goal, shape,
                     proven_infeasible ? &stopping_proof : nullptr, objective,
                     {settings.objective_radius, settings.objective_gap_goal}, nearest);
  return true;
}

bool solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt, ProblemShape shape,
                   const double *objective, const double *nearest) {
  // Left unzeroed: the solve writes every value of its context that it reads.
  Context context;
  return solve_problem(context, A, b, settings, result, interrupt, shape, objective, nearest);
}

bool solve_deepest(Context &context, const double *A, const double *b,
                   const polyfeas_settings &settings, polyfeas_result &result,
                   const Interrupt *interrupt, ProblemShape shape) {
  double extended[n_ineq * n_primal];
  with_norms_column(A, shape, extended);
  double c[n_primal] = {};
  c[shape.cols] = -1.0;  // maximize t
  // Rows with a column of norms have points (t below every (a_i'0 - b_i) /
  // norm): an early infeasible stop would look for a proof in vain. An empty
  // polytope shows in the answer's duals instead. The feasible stop, which
  // a solve with an objective does not take, stands in for it, so that the
  // solve still keeps to finite iterates as early stops do.
  polyfeas_settings without_infeasible_stop = settings;
  if (settings.stop_when_infeasible) {
    without_infeasible_stop.stop_when_infeasible = 0;
    without_infeasible_stop.stop_when_feasible = 1;
  }
  Answer answer;
  InfeasibilityProof stopping_proof;
  bool proven_infeasible = false;
  if (!solve_answer(context, extended, b, without_infeasible_stop, interrupt,
                    {shape.rows, shape.cols + 1}, c,
                    nullptr, answer, stopping_proof, proven_infeasible))
    return false;
  // The radius t is no entry of the answer; the optimal t < 0 of an empty
  // polytope leaves duals with A'y = 0 and b'y < 0, the usual certificate.
  answer.lambda[shape.cols] = 0.0;
  result = result_of(A, b, answer, context.settings.infeasible_radius_goal, shape);
  result.objective = inscribed_radius(A, b, result.lambda, shape.rows, shape.cols);
  const ObjectiveBound bound =
      deepest_bound(A, b, answer.z, shape.rows, shape.cols, settings.objective_radius);
  result.objective_bound = bound.bound;
  result.objective_bound_radius = bound.radius;
  if (result.certified_feasible &&
      deepest_gap_met(result.objective, result.objective_bound, settings.objective_gap_goal))
    result.verdict = verdict_optimal;
  return true;
}

bool solve_deepest(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt, ProblemShape shape) {
  Context context;
  return solve_deepest(context, A, b, settings, result, interrupt, shape);
}

polyfeas_result result_of(const double *A, const double *b, const Answer &answer,
                          double radius_goal, ProblemShape shape,
                          const InfeasibilityProof *duals_proof, const double *objective,
                          ObjectiveGoals objective_goals, const double *nearest) {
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
  set_objective_fields(A, b, answer.z, shape, objective, nearest, objective_goals.radius, result);
  const bool gap_met =
      (objective != nullptr || nearest != nullptr) &&
      objective_gap_met(result.objective, result.objective_bound, objective_goals.gap);
  result.verdict =
      verdict_of(result.certified_feasible, gap_met, result.infeasible_radius, radius_goal);
  return result;
}

}  // namespace polyfeas

