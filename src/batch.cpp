// Problems side by side: batch_width problems in the lanes of one vector,
// solved by the iteration of iteration.h with the operators of
// lane_problem.h and the reference forms of the KKT kernels (kkt/*.h). Each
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

#include "batch.h"
#include "certificate.h"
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
    const double *a = A + k * (n_ineq * n_primal);
    const double *h = b + k * n_ineq;
    for (int e = 0; e < n_ineq * n_primal; ++e) problem.params.A[e][c] = a[e];
    for (int i = 0; i < n_ineq; ++i) problem.params.b[i][c] = h[i];
  }
}

// The answer of every lane set in `taken`, for problems first + c that exist.
void take_answers(const LaneProblem &problem, Mask taken, T optval, int steps, int converged,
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
    answer.converged = converged;
  }
}

// The lanes of `candidates` whose duals prove the radius goal, each proof
// formed from its lane's problem alone.
Mask radius_goal_proven(const LaneProblem &problem, Mask candidates) {
  T proven = constant<T>(0.0);
  for (int c = 0; c < width; ++c) {
    if (!candidates[c]) continue;
    double A[n_ineq * n_primal], b[n_ineq], z[n_ineq];
    for (int e = 0; e < n_ineq * n_primal; ++e) A[e] = problem.params.A[e][c];
    for (int i = 0; i < n_ineq; ++i) b[i] = problem.params.b[i][c];
    for (int i = 0; i < n_ineq; ++i) z[i] = problem.work.z[i][c];
    const double goal = problem.settings.infeasible_radius_goal;
    if (radius_meets_goal(infeasibility_proof(A, b, z, goal).radius, goal))
      proven[c] = 1.0;
  }
  return proven > constant<T>(0.0);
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
    take_answers(problem, all, objective_of(problem), 0, 0, first, count, answers);
    return;
  }
  Mask running = all;
  for (int iteration = 1;; ++iteration) {
    if (stop_requested(problem)) return;
    const T step = direction_and_step(problem);
    for (int j = 0; j < n_kkt; j++)
      work.x[j] = when(running, work.x[j] + step * work.step_aff[j], work.x[j]);
    measure(problem);
    const Mask passed = stopping_test_passes(problem) & running;
    if (in_any_lane(passed)) {
      take_answers(problem, passed, objective_of(problem), iteration, 1, first, count, answers);
      running = running & ~passed;
      if (!in_any_lane(running)) return;
    }
    if (settings.stop_when_infeasible) {
      const Mask candidates = duals_point_at_infeasibility(problem) & running;
      if (in_any_lane(candidates)) {
        const Mask proven = radius_goal_proven(problem, candidates);
        if (in_any_lane(proven)) {
          take_answers(problem, proven, objective_of(problem), iteration, 0, first, count, answers);
          running = running & ~proven;
          if (!in_any_lane(running)) return;
        }
      }
    }
    if (iteration >= settings.max_iters) {
      take_answers(problem, running, objective_of(problem), iteration, 0, first, count, answers);
      return;
    }
  }
}

}  // namespace

bool solve_many(const double *A, const double *b, std::size_t count, const Settings &settings,
                Answer *answers, const Interrupt *interrupt) {
  if (count == 0) return true;
  // One set of records for every group: each group writes what it reads.
  static_assert(sizeof(LaneProblem) < 128 * 1024, "the records of a group fit on a stack");
  LaneProblem problem{};
  problem.settings = settings;
  if (interrupt != nullptr) problem.interrupt = *interrupt;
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
