// Problems side by side: batch_width problems in the lanes of one vector,
// solved by the iteration of iteration.h with the operators of
// lane_problem.h and the lane forms of the KKT kernels (kkt/*.h). Each
// lane performs exactly the operations of its problem solved alone, in the
// same order, so its answer has the same bits; only the latency of one
// problem's long dependency chains is shared out.
//
// A lane whose problem has stopped takes the next problem of the call, so
// that lanes idle only once no problem is left to start. Problems are
// started a group at a time (a start costs a good part of an iteration);
// those started in lanes still busy wait, with their starting iterate, for a
// lane to come free. A lane with nothing left to take keeps its last iterate
// and repeats its iteration until the last lane stops: its answer was taken
// when it stopped, and a frozen iterate never drifts into the slow
// arithmetic of subnormal numbers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "lane_batch.h"
#include "certificate.h"
#include "lane_proofs.h"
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

// ---- The problems of a call, and the lanes that hold them ----------------------

// The problems solve_many was given, and the answers it writes.
struct Problems {
  const double *A;
  const double *b;
  std::size_t count;
  Answer *answers;
  // The caller's rows in lanes, for the feasibility proofs, where the params
  // hold them scaled; else null (the proofs read the params).
  BasicParams<T> *caller_lanes;
  Objectives objectives;
};

// Which lanes hold a problem under way, and the iterations each has done.
struct Lanes {
  Mask running;
  T iterations;
};

Mask no_lane() { return constant<T>(0.0) != constant<T>(0.0); }
Mask every_lane() { return constant<T>(0.0) == constant<T>(0.0); }

// Problem k's objective into lane c: q = c where it has one, else 0, as
// fillq makes q of a context.
void load_objective(LaneProblem &problem, int c, const Problems &problems, std::size_t k) {
  const double *objective = problems.objectives.c_of(k);
  for (int j = 0; j < n_primal; ++j) problem.work.q[j][c] = objective != nullptr ? objective[j] : 0.0;
  problem.objective_given[c] = objective != nullptr ? 1.0 : 0.0;
}

// The lanes whose problem has an objective.
Mask with_objective(const LaneProblem &problem) {
  return problem.objective_given > constant<T>(0.0);
}

// Problem k's A and b into lane c, with h, which the start copies from b,
// and its objective.
void load_lane(LaneProblem &problem, int c, const Problems &problems, std::size_t k) {
  problem.problem_of_lane[c] = k;
  load_objective(problem, c, problems, k);
  const double *a = problems.A + k * (n_ineq * n_primal);
  const double *h = problems.b + k * n_ineq;
  for (int e = 0; e < n_ineq * n_primal; ++e) problem.params.A[e][c] = a[e];
  for (int i = 0; i < n_ineq; ++i) problem.params.b[i][c] = problem.work.h[i][c] = h[i];
  if (problems.caller_lanes == nullptr) return;
  const double *caller_A = problem.caller.A + k * (n_ineq * n_primal);
  const double *caller_b = problem.caller.b + k * n_ineq;
  for (int e = 0; e < n_ineq * n_primal; ++e) problems.caller_lanes->A[e][c] = caller_A[e];
  for (int i = 0; i < n_ineq; ++i) problems.caller_lanes->b[i][c] = caller_b[i];
}

// rows[c] = the vector at source + c * stride, for every lane c: one load
// each, written out so that the rows stay in registers.
template <std::size_t... c>
[[gnu::always_inline]] inline void load_rows(const double *source, std::size_t stride,
                                             T (&rows)[width], std::index_sequence<c...>) {
  (std::memcpy(&rows[c], source + c * stride, sizeof(T)), ...);
}

// destination[e][c] = source[c * stride + e] for e < size and every lane c:
// a value of each of `width` problems, stride apart, into lanes, a square
// block at a time.
template <int size>
[[gnu::always_inline]] inline void into_lanes(const double *source, std::size_t stride,
                                              T *destination) {
  int e = 0;
  for (; e + width <= size; e += width) {
    T rows[width], columns[width];
    load_rows(source + e, stride, rows, std::make_index_sequence<width>{});
    transpose<width>(rows, columns);
    std::memcpy(destination + e, columns, sizeof columns);
  }
  for (; e < size; ++e)
    for (int c = 0; c < width; ++c) destination[e][c] = source[c * stride + e];
}

// Problems first .. first + width - 1 into lanes 0 .. width - 1, as
// load_lane puts each.
void load_group(LaneProblem &problem, const Problems &problems, std::size_t first) {
  constexpr int size_A = n_ineq * n_primal;
  for (int c = 0; c < width; ++c) problem.problem_of_lane[c] = first + c;
  for (int c = 0; c < width; ++c) load_objective(problem, c, problems, first + c);
  into_lanes<size_A>(problems.A + first * size_A, size_A, problem.params.A);
  into_lanes<n_ineq>(problems.b + first * n_ineq, n_ineq, problem.params.b);
  std::memcpy(problem.work.h, problem.params.b, sizeof problem.work.h);
  if (problems.caller_lanes == nullptr) return;
  into_lanes<size_A>(problem.caller.A + first * size_A, size_A, problems.caller_lanes->A);
  into_lanes<n_ineq>(problem.caller.b + first * n_ineq, n_ineq, problems.caller_lanes->b);
}

// The answer of every lane set in `taken`, after the steps of its lane.
void take_answers(const LaneProblem &problem, Mask taken, T optval, T steps, StopReason reason,
                  const Problems &problems) {
  const auto &work = problem.work;
  for (int c = 0; c < width; ++c) {
    if (!taken[c]) continue;
    Answer &answer = problems.answers[problem.problem_of_lane[c]];
    for (int j = 0; j < n_primal; ++j) answer.lambda[j] = work.x[j][c];
    for (int i = 0; i < n_ineq; ++i) answer.z[i] = work.z[i][c];
    answer.optval = optval[c];
    answer.gap = work.gap[c];
    answer.steps = static_cast<std::int32_t>(steps[c]);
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

// The lanes of `candidates` whose lambda is proven feasible with the margin
// asked: feasible_with_margin of each, whose rounded rows are formed in
// lanes, and whose proof is taken in lanes where every row has room.
Mask margin_goal_proven(const LaneProblem &problem, Mask candidates, const Problems &problems) {
  const Settings &settings = problem.settings;
  const BasicParams<T> &rows_in_lanes =
      problems.caller_lanes != nullptr ? *problems.caller_lanes : problem.params;
  RoundedLaneRows<T> lane_rows;
  round_lane_rows(rows_in_lanes.A, problem.work.x, lane_rows);
  const Mask quick = settings.feasible_margin_goal == 0.0
                         ? rows_hold_with_room(rows_in_lanes.b, lane_rows, settings.proof_rows)
                         : no_lane();
  T proven = constant<T>(0.0);
  for (int c = 0; c < width; ++c) {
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
  return ((proven > constant<T>(0.0)) | quick) & candidates;
}

// The lanes of `candidates` that stop at their first point proven feasible:
// as for a context, none whose problem has an objective, whose optimum such
// a point need not be.
Mask feasible_stop_asked(const LaneProblem &problem, Mask candidates) {
  if (!problem.settings.stop_when_feasible) return no_lane();
  return candidates & ~with_objective(problem);
}

// The lanes of `candidates` whose dual residual q + G'z meets the residual
// tolerance, or whose problem has no objective, which leaves it out of its
// stopping test as a context does.
Mask dual_residual_small(LaneProblem &problem, Mask candidates) {
  if (!in_any_lane(candidates & with_objective(problem))) return every_lane();
  const double tol = problem.settings.resid_tol;
  return (dual_resid_squared_of(problem) <= constant<T>(tol * tol)) | ~with_objective(problem);
}

// Takes the answers of the running lanes that `proven` holds, stopped for
// `reason`; their lanes are free for the next problems.
void stop_lanes(LaneProblem &problem, Mask proven, Lanes &lanes, StopReason reason,
                const Problems &problems) {
  proven = proven & lanes.running;
  if (!in_any_lane(proven)) return;
  take_answers(problem, proven, objective_of(problem), lanes.iterations, reason, problems);
  lanes.running = lanes.running & ~proven;
}

// The problems of `fresh`, just started, that go on to iterate: the others'
// runs end at their start, as a solve of no iteration, or one whose start is
// proven feasible, ends.
Mask past_the_start(LaneProblem &problem, Mask fresh, const Problems &problems) {
  const Settings &settings = problem.settings;
  const T no_steps = constant<T>(0.0);
  if (settings.max_iters <= 0) {
    problem.work.gap = gap_of(problem);
    take_answers(problem, fresh, objective_of(problem), no_steps, stopped_max_iters, problems);
    return no_lane();
  }
  const Mask asked = feasible_stop_asked(problem, fresh);
  if (!in_any_lane(asked)) return fresh;
  // As a run of no iteration ends: the gap of the start.
  problem.work.gap = gap_of(problem);
  const Mask proven = margin_goal_proven(problem, asked, problems);
  if (in_any_lane(proven))
    take_answers(problem, proven, objective_of(problem), no_steps, stopped_feasible, problems);
  return fresh & ~proven;
}

// Problems started in lanes whose own problems were under way, waiting for a
// lane of their own: the iterate of each start, in the lane it was made in.
struct Waiting {
  T x[n_kkt];
  std::size_t problem[width];
  bool held[width];

  // A plain loop: where a build does not inline a standard algorithm, its
  // instantiation lies outside the build's namespace, for any build to take.
  bool any() const {
    for (const bool lane_held : held)
      if (lane_held) return true;
    return false;
  }
};

// The start of the next problems, one per lane, all lanes at once: a start
// costs a good part of an iteration, so it is made for a whole group. A lane
// whose problem is under way lends itself to the start of one that then
// waits, and gets its own problem back.
template <class Tally>
void start_next(LaneProblem &problem, Lanes &lanes, Waiting &waiting, std::size_t &next,
                const Problems &problems, Tally &tally) {
  auto &work = problem.work;
  const Mask lent = lanes.running;
  T own_x[n_kkt];
  std::size_t own_problem[width];
  std::memcpy(own_x, work.x, sizeof own_x);
  std::memcpy(own_problem, problem.problem_of_lane, sizeof own_problem);

  T loaded = constant<T>(1.0);
  if (problems.count - next >= width) {
    load_group(problem, problems, next);
    next += width;
  } else {
    for (int c = 0; c < width; ++c) {
      if (next < problems.count) load_lane(problem, c, problems, next++);
      else loaded[c] = 0.0;
    }
  }
  const Mask fresh = loaded > constant<T>(0.0);
  tally.start(fresh);
  start(problem);
  const Mask going_on = past_the_start(problem, fresh, problems);

  const Mask own_lane = going_on & ~lent;
  lanes.running = lanes.running | own_lane;
  lanes.iterations = when(own_lane, constant<T>(0.0), lanes.iterations);
  std::memcpy(waiting.x, work.x, sizeof waiting.x);
  std::memcpy(waiting.problem, problem.problem_of_lane, sizeof waiting.problem);
  for (int c = 0; c < width; ++c) waiting.held[c] = going_on[c] && lent[c];

  for (int c = 0; c < width; ++c)
    if (lent[c] && fresh[c]) load_lane(problem, c, problems, own_problem[c]);
  for (int j = 0; j < n_kkt; ++j) work.x[j] = when(lent, own_x[j], work.x[j]);
}

// Each free lane takes a waiting problem, while there are any.
void take_waiting(LaneProblem &problem, Lanes &lanes, Waiting &waiting, const Problems &problems) {
  auto &work = problem.work;
  T taken = constant<T>(0.0);
  int from = 0;
  for (int c = 0; c < width; ++c) {
    if (lanes.running[c]) continue;
    while (from < width && !waiting.held[from]) ++from;
    if (from == width) break;
    load_lane(problem, c, problems, waiting.problem[from]);
    for (int j = 0; j < n_kkt; ++j) work.x[j][c] = waiting.x[j][from];
    taken[c] = 1.0;
    waiting.held[from] = false;
  }
  const Mask now_running = taken > constant<T>(0.0);
  lanes.running = lanes.running | now_running;
  lanes.iterations = when(now_running, constant<T>(0.0), lanes.iterations);
}

// Fills the free lanes with the next problems, started, for as long as there
// are problems to start.
template <class Tally>
void refill(LaneProblem &problem, Lanes &lanes, Waiting &waiting, std::size_t &next,
            const Problems &problems, Tally &tally) {
  while (in_any_lane(~lanes.running)) {
    if (waiting.any())
      take_waiting(problem, lanes, waiting, problems);
    else if (next < problems.count)
      start_next(problem, lanes, waiting, next, problems, tally);
    else
      return;
  }
}

// One iteration in every lane; the running lanes step, and those whose runs
// end there give their answers, in the order of the tests of solve.
void iterate(LaneProblem &problem, Lanes &lanes, const Problems &problems) {
  auto &work = problem.work;
  const Settings &settings = problem.settings;
  const T step = direction_and_step(problem);
  // As solve: a lane whose next iterate is not finite keeps the one before,
  // and its run ends there.
  const Mask finite = early_stops_on(settings) ? step_keeps_iterate_finite(work, step) : every_lane();
  const Mask stepping = lanes.running & finite;
  for (int j = 0; j < n_kkt; j++)
    work.x[j] = when(stepping, work.x[j] + step * work.step_aff[j], work.x[j]);
  measure(problem);
  if (in_any_lane(~finite)) stop_lanes(problem, ~finite, lanes, stopped_numerical, problems);
  lanes.iterations = when(lanes.running, lanes.iterations + constant<T>(1.0), lanes.iterations);
  const Mask passed = stopping_test_passes(problem);
  if (in_any_lane(passed & lanes.running))
    stop_lanes(problem, passed & dual_residual_small(problem, passed & lanes.running), lanes,
               stopped_converged, problems);
  const Mask feasible_candidates = feasible_stop_asked(problem, lanes.running);
  if (in_any_lane(feasible_candidates))
    stop_lanes(problem, margin_goal_proven(problem, feasible_candidates, problems), lanes,
               stopped_feasible, problems);
  if (settings.stop_when_infeasible) {
    const Mask candidates = duals_point_at_infeasibility(problem) & lanes.running;
    if (in_any_lane(candidates))
      stop_lanes(problem, radius_goal_proven(problem, candidates), lanes, stopped_infeasible,
                 problems);
  }
  stop_lanes(problem, lanes.iterations >= constant<T>(settings.max_iters), lanes,
             stopped_max_iters, problems);
}

// Every problem through the lanes of one group: false where the interrupt
// stopped it.
template <class Tally>
bool solve_in_lanes(LaneProblem &problem, const Problems &problems, Tally &tally) {
  set_views(problem);
  pre_ops(problem);
  Lanes lanes{no_lane(), constant<T>(0.0)};
  Waiting waiting{};
  std::size_t next = 0;
  for (;;) {
    refill(problem, lanes, waiting, next, problems, tally);
    if (!in_any_lane(lanes.running)) return true;
    if (stop_requested(problem)) return false;
    tally.iteration(lanes.running);
    iterate(problem, lanes, problems);
  }
}

// What solve_many counts: nothing.
struct NoTally {
  void start(Mask) {}
  void iteration(Mask) {}
};

// What lane_use counts.
struct LaneTally {
  LaneUse use;
  static std::uint64_t lanes_in(Mask mask) {
    std::uint64_t set = 0;
    for (int c = 0; c < width; ++c) set += mask[c] != 0;
    return set;
  }
  void start(Mask fresh) {
    use.starts += 1;
    use.lane_starts += lanes_in(fresh);
  }
  void iteration(Mask running) {
    use.iterations += 1;
    use.lane_iterations += lanes_in(running);
  }
};

template <class Tally>
bool solve_counted(const double *A, const double *b, std::size_t count, const Settings &settings,
                   Answer *answers, const Interrupt *interrupt, const CallerRows &caller,
                   const Objectives &objectives, Tally &tally) {
  if (count == 0) return true;
  static_assert(sizeof(LaneProblem) < 128 * 1024, "the records of a group fit on a stack");
  LaneProblem problem{};
  problem.settings = settings;
  if (interrupt != nullptr) problem.interrupt = *interrupt;
  problem.caller = caller.A != nullptr ? caller : CallerRows{A, b, nullptr};
  problem.work.A = problem.params.A;
  // Scaled rows: the proofs of the feasible stop read the caller's own, in
  // lanes made (and zeroed) only then.
  std::optional<BasicParams<T>> caller_lanes;
  if (caller.A != nullptr && settings.stop_when_feasible) caller_lanes.emplace();
  return solve_in_lanes(
      problem,
      Problems{A, b, count, answers, caller_lanes ? &*caller_lanes : nullptr, objectives}, tally);
}

}  // namespace

bool solve_many(const double *A, const double *b, std::size_t count, const Settings &settings,
                Answer *answers, const Interrupt *interrupt, const CallerRows &caller,
                const Objectives &objectives) {
  NoTally tally;
  return solve_counted(A, b, count, settings, answers, interrupt, caller, objectives, tally);
}

LaneUse lane_use(const double *A, const double *b, std::size_t count, const Settings &settings,
                 Answer *answers, const CallerRows &caller) {
  LaneTally tally;
  solve_counted(A, b, count, settings, answers, nullptr, caller, {}, tally);
  return tally.use;
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
