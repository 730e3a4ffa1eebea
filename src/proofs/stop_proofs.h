// The tests that the stops ask for (stops.h), for one problem (a Context)
// and for problems side by side (a LaneProblem, one per lane):
// margin_goal_proven(problem, candidates) and radius_goal_proven(problem,
// candidates), each whether (or in which lanes) the candidates' iterates are
// proven, on the caller's rows; converged(problem, running), the stopping
// test; feasible_stop_asked(problem) and infeasibility_in_question(problem,
// step), where the early stops look. A lane's proof is its problem's alone.
#pragma once

#include "iteration.h"
#include "lane_problem.h"
#include "operators.h"
#include "proofs/feasibility_lanes.h"
#include "proofs/scaled_rows.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

// ---- One problem ------------------------------------------------------------
// (beside Context's own operators, where the steps find them)

// The caller's rows, which the proofs are formed on.
inline const double *caller_A(const Context &context) {
  return context.caller.A != nullptr ? context.caller.A : context.params.A;
}
inline const double *caller_b(const Context &context) {
  return context.caller.A != nullptr ? context.caller.b : context.params.b;
}

// Whether the stopping test passes, and for a problem that seeks an optimum
// (an objective, the nearest point) rather than any point of the polytope,
// the dual residual q + G'z meets the residual tolerance too.
inline bool converged(Context &context, bool running) {
  if (!running) return false;
  if (!stopping_test_passes(context)) return false;
  if (!context.seeks_optimum()) return true;
  const double tol = context.settings.resid_tol;
  return dual_resid_squared_of(context) <= tol * tol;
}

// Whether to stop at the first point proven feasible: a problem that seeks
// an optimum asks for more than such a point.
inline bool feasible_stop_asked(const Context &context) {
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
inline bool infeasibility_in_question(const Context &context, double step) {
  if (context.nearest == nullptr) return true;
  const Workspace &work = context.work;
  const double tol = context.settings.resid_tol;
  if (step >= 0.9 || work.ineq_resid_squared <= tol * tol) return false;
  double weighted_b = 0.0;
  for (int i = 0; i < context.settings.proof_rows; ++i) weighted_b += work.h[i] * work.z[i];
  return weighted_b < 0.0;
}

// Whether the iterate's lambda is proven feasible with the margin asked.
inline bool margin_goal_proven(const Context &context, bool candidate) {
  return candidate && feasible_with_margin(caller_A(context), caller_b(context), context.work.x,
                                           context.settings.feasible_margin_goal,
                                           context.settings.proof_rows);
}

// Whether the duals of the iterate prove the radius goal; the proof that
// does is kept where the context asks for it.
inline bool radius_goal_proven(Context &context, bool candidate) {
  if (!candidate) return false;
  const double goal = context.settings.infeasible_radius_goal;
  const InfeasibilityProof proof =
      caller_infeasibility_proof(caller_A(context), caller_b(context), context.caller.factor,
                                 context.work.z, goal, context.settings.proof_rows);
  if (!radius_meets_goal(proof.radius, goal)) return false;
  if (context.stopping_proof != nullptr) *context.stopping_proof = proof;
  return true;
}

// ---- Problems side by side --------------------------------------------------

namespace {

using LaneMask = lane_mask<widest_lanes>;

// The caller's rows of the problem in lane c, where they lie (solve_many
// points `caller` at the batch's own A and b where they are not scaled).
struct LaneRows {
  const double *A;
  const double *b;
  const double *factor;
};

inline LaneRows caller_rows(const LaneProblem &problem, int c) {
  const CallerRows &caller = problem.caller;
  const std::size_t k = problem.problem_of_lane[c];
  return {caller.A + k * (n_ineq * n_primal), caller.b + k * n_ineq,
          caller.factor != nullptr ? caller.factor + k * n_ineq : nullptr};
}

inline LaneMask no_lane() { return constant<LaneValue>(0.0) != constant<LaneValue>(0.0); }

// The lanes whose problem has an objective.
inline LaneMask with_objective(const LaneProblem &problem) {
  return problem.objective_given > constant<LaneValue>(0.0);
}

// The lanes of `running` whose stopping test passes, and whose dual residual
// q + G'z meets the residual tolerance where their problem has an objective,
// as for a context.
inline LaneMask converged(LaneProblem &problem, LaneMask running) {
  const LaneMask passed = stopping_test_passes(problem) & running;
  if (!in_any_lane(passed & with_objective(problem))) return passed;
  const double tol = problem.settings.resid_tol;
  return passed & ((dual_resid_squared_of(problem) <= constant<LaneValue>(tol * tol)) |
                   ~with_objective(problem));
}

// The lanes that stop at their first point proven feasible: as for a
// context, none whose problem has an objective.
// Problems side by side seek no nearest point: the infeasible stop looks at
// every lane's duals.
inline LaneMask infeasibility_in_question(const LaneProblem &, LaneValue) {
  return constant<LaneValue>(0.0) == constant<LaneValue>(0.0);
}

inline LaneMask feasible_stop_asked(const LaneProblem &problem) {
  if (!problem.settings.stop_when_feasible) return no_lane();
  return ~with_objective(problem);
}

template <int n>
void lane_values(const LaneValue (&vector)[n], int c, int first, int size, double *values) {
  for (int i = 0; i < size; ++i) values[i] = vector[first + i][c];
}

// The lanes of `candidates` whose duals prove the radius goal, each proof
// formed from its lane's problem alone.
inline LaneMask radius_goal_proven(const LaneProblem &problem, LaneMask candidates) {
  LaneValue proven = constant<LaneValue>(0.0);
  for (int c = 0; c < widest_lanes; ++c) {
    if (!candidates[c]) continue;
    const LaneRows rows = caller_rows(problem, c);
    double z[n_ineq];
    lane_values(problem.work.x, c, z_offset, n_ineq, z);
    const double goal = problem.settings.infeasible_radius_goal;
    const InfeasibilityProof proof = caller_infeasibility_proof(
        rows.A, rows.b, rows.factor, z, goal, problem.settings.proof_rows);
    if (radius_meets_goal(proof.radius, goal)) proven[c] = 1.0;
  }
  return proven > constant<LaneValue>(0.0);
}

// The lanes of `candidates` whose lambda is proven feasible with the margin
// asked: feasible_with_margin of each, whose rounded rows are formed in
// lanes, and whose proof is taken in lanes where every row has room.
inline LaneMask margin_goal_proven(const LaneProblem &problem, LaneMask candidates) {
  const Settings &settings = problem.settings;
  const BasicParams<LaneValue> &rows_in_lanes =
      problem.caller_in_lanes != nullptr ? *problem.caller_in_lanes : problem.params;
  RoundedLaneRows<LaneValue> lane_rows;
  round_lane_rows(rows_in_lanes.A, problem.work.x, lane_rows);
  const LaneMask quick = settings.feasible_margin_goal == 0.0
                             ? rows_hold_with_room(rows_in_lanes.b, lane_rows, settings.proof_rows)
                             : no_lane();
  LaneValue proven = constant<LaneValue>(0.0);
  for (int c = 0; c < widest_lanes; ++c) {
    if (!candidates[c] || quick[c]) continue;
    const LaneRows rows = caller_rows(problem, c);
    RoundedRows rounded;
    lane_values(lane_rows.value, c, 0, n_ineq, rounded.value);
    lane_values(lane_rows.magnitude, c, 0, n_ineq, rounded.magnitude);
    double lambda[n_primal];
    lane_values(problem.work.x, c, 0, n_primal, lambda);
    if (slack_proven(rows.A, rows.b, lambda, rounded, settings.feasible_margin_goal,
                     settings.proof_rows))
      proven[c] = 1.0;
  }
  return ((proven > constant<LaneValue>(0.0)) | quick) & candidates;
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
