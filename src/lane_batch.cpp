// Problems side by side: batch_width problems in the lanes of one vector,
// solved by the iteration of iteration.h with the operators of
// lane_problem.h and the lane forms of the KKT kernels (kkt/*.h). Each
// lane performs exactly the operations of its problem solved alone, in the
// same order, so its answer has the same bits; only the latency of one
// problem's long dependency chains is shared out.
//
// A lane whose problem has stopped (the stopping test passed) keeps its
// iterate and repeats its last iteration until the last lane of the group
// stops: its answer was taken when it stopped, and a frozen iterate never
// drifts into the slow arithmetic of subnormal numbers. A lane whose duals
// prove the problem infeasible (where the settings ask for that stop) stops
// as a converged one does.
#include <cstring>

#include "lane_batch.h"
#include "row_scaling.h"
#include "iteration.h"
#include "kkt/assembly.h"
#include "kkt/factor.h"
#include "kkt/product.h"
#include "kkt/solve.h"
#include "lane_problem.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

const int batch_width = widest_lanes;

namespace {

constexpr int width = widest_lanes;
using T = LaneValue;
using Mask = lane_mask<width>;

// ---- Loading the lanes and taking the answers -----------------------------------

// Problem first + c in lane c; lanes past the last problem repeat it, and
// their answers are dropped.
void load(LaneProblem &problem, const double *A, const double *b, std::size_t first,
          std::size_t count) {
  for (int c = 0; c < width; ++c) {
    const std::size_t k = first + (first + c < count ? c : count - 1 - first);
    problem.problem_of_lane[c] = k;
    const double *a = A + k * (n_ineq * n_primal);
    const double *h = b + k * n_ineq;
    for (int e = 0; e < n_ineq * n_primal; ++e) problem.params.A[e][c] = a[e];
    for (int i = 0; i < n_ineq; ++i) problem.params.b[i][c] = h[i];
  }
}

// The answer of every lane set in `taken`, for problems first + c that exist.
void take_answers(const LaneProblem &problem, Mask taken, T optval, int steps, StopReason reason,
                  std::size_t first, std::size_t count, Answer *answers) {
  const auto &work = problem.work;
  for (int c = 0; c < width; ++c) {
    if (!taken[c] || first + c >= count) continue;
    Answer &answer = answers[first + c];
    for (int j = 0; j < n_primal; ++j) answer.lambda[j] = work.x[j][c];
    for (int i = 0; i < n_ineq; ++i) answer.z[i] = work.z[i][c];
    answer.optval = optval[c];
    answer.gap = work.gap[c];
    answer.steps = steps;
    answer.converged = reason == stopped_converged;
    answer.stop_reason = reason;
  }
}

// The caller's rows of the problem in lane c, where they lie (solve_many
// points `caller` at the batch's own A and b where they are not scaled).
struct LaneRows {
  const double *A;
  const double *b;
  const double *factor;
};

LaneRows caller_rows(const LaneProblem &problem, int c) {
  const CallerRows &caller = problem.caller;
  const std::size_t k = problem.problem_of_lane[c];
  return {caller.A + k * (n_ineq * n_primal), caller.b + k * n_ineq,
          caller.factor != nullptr ? caller.factor + k * n_ineq : nullptr};
}

template <int n>
void lane_values(const T (&vector)[n], int c, int first, int size, double *values) {
  for (int i = 0; i < size; ++i) values[i] = vector[first + i][c];
}

// The lanes of `candidates` whose duals prove the radius goal, each proof
// formed from its lane's problem alone.
Mask radius_goal_proven(const LaneProblem &problem, Mask candidates) {
  T proven = constant<T>(0.0);
  for (int c = 0; c < width; ++c) {
    if (!candidates[c]) continue;
    const LaneRows rows = caller_rows(problem, c);
    double z[n_ineq];
    lane_values(problem.work.x, c, z_offset, n_ineq, z);
    if (infeasible_to_goal(rows.A, rows.b, rows.factor, z, problem.settings.infeasible_radius_goal,
                           problem.settings.proof_rows))
      proven[c] = 1.0;
  }
  return proven > constant<T>(0.0);
}

// The lanes of `candidates` whose lambda is proven feasible with the margin asked.
Mask margin_goal_proven(const LaneProblem &problem, Mask candidates) {
  T proven = constant<T>(0.0);
  for (int c = 0; c < width; ++c) {
    if (!candidates[c]) continue;
    const LaneRows rows = caller_rows(problem, c);
    double lambda[n_primal];
    lane_values(problem.work.x, c, 0, n_primal, lambda);
    if (feasible_with_margin(rows.A, rows.b, lambda, problem.settings.feasible_margin_goal,
                             problem.settings.proof_rows))
      proven[c] = 1.0;
  }
  return proven > constant<T>(0.0);
}

// Takes the answers of the running lanes that `proven` holds, stopped for
// `reason` after `steps` iterations; false once no lane is left running.
bool stop_lanes(LaneProblem &problem, Mask proven, Mask &running, int steps, StopReason reason,
                std::size_t first, std::size_t count, Answer *answers) {
  proven = proven & running;
  if (!in_any_lane(proven)) return true;
  take_answers(problem, proven, objective_of(problem), steps, reason, first, count, answers);
  running = running & ~proven;
  return in_any_lane(running);
}

// The solve of one group, in step; each lane's answer when its run ends.
void solve_group(LaneProblem &problem, std::size_t first, std::size_t count, Answer *answers) {
  auto &work = problem.work;
  const Settings &settings = problem.settings;
  const Mask all = constant<T>(0.0) == constant<T>(0.0);
  set_views(problem);
  pre_ops(problem);
  start(problem);
  if (settings.max_iters <= 0) {
    work.gap = gap_of(problem);
    take_answers(problem, all, objective_of(problem), 0, stopped_max_iters, first, count, answers);
    return;
  }
  Mask running = all;
  if (settings.stop_when_feasible) {
    // As a run of no iteration ends: the gap of the start.
    work.gap = gap_of(problem);
    if (!stop_lanes(problem, margin_goal_proven(problem, all), running, 0, stopped_feasible, first,
                    count, answers))
      return;
  }
  for (int iteration = 1;; ++iteration) {
    if (stop_requested(problem)) return;
    const T step = direction_and_step(problem);
    for (int j = 0; j < n_kkt; j++)
      work.x[j] = when(running, work.x[j] + step * work.step_aff[j], work.x[j]);
    measure(problem);
    if (!stop_lanes(problem, stopping_test_passes(problem), running, iteration, stopped_converged,
                    first, count, answers))
      return;
    if (settings.stop_when_feasible &&
        !stop_lanes(problem, margin_goal_proven(problem, running), running, iteration,
                    stopped_feasible, first, count, answers))
      return;
    if (settings.stop_when_infeasible) {
      const Mask candidates = duals_point_at_infeasibility(problem) & running;
      if (in_any_lane(candidates) &&
          !stop_lanes(problem, radius_goal_proven(problem, candidates), running, iteration,
                      stopped_infeasible, first, count, answers))
        return;
    }
    if (iteration >= settings.max_iters) {
      take_answers(problem, running, objective_of(problem), iteration, stopped_max_iters, first,
                   count, answers);
      return;
    }
  }
}

}  // namespace

bool solve_many(const double *A, const double *b, std::size_t count, const Settings &settings,
                Answer *answers, const Interrupt *interrupt, const CallerRows &caller) {
  if (count == 0) return true;
  // One set of records for every group: each group writes what it reads.
  static_assert(sizeof(LaneProblem) < 128 * 1024, "the records of a group fit on a stack");
  LaneProblem problem{};
  problem.settings = settings;
  if (interrupt != nullptr) problem.interrupt = *interrupt;
  problem.caller = caller.A != nullptr ? caller : CallerRows{A, b, nullptr};
  problem.work.A = problem.params.A;
  for (std::size_t first = 0; first < count; first += width) {
    load(problem, A, b, first, count);
    solve_group(problem, first, count, answers);
    if (problem.interrupted) return false;
  }
  return true;
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
