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
#include "iteration.h"
#include "proofs/stops.h"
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
  Objectives objectives;
};

// Which lanes hold a problem under way, and the iterations each has done.
struct Lanes {
  Mask running;
  T iterations;
};


// Problem k's objective into lane c: q = c where it has one, else 0, as
// fillq makes q of a context.
void load_objective(LaneProblem &problem, int c, const Problems &problems, std::size_t k) {
  const double *objective = objective_c_of(problems.objectives, k);
  for (int j = 0; j < n_primal; ++j) problem.work.q[j][c] = objective != nullptr ? objective[j] : 0.0;
  problem.objective_given[c] = objective != nullptr ? 1.0 : 0.0;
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
  if (problem.caller_in_lanes == nullptr) return;
  const double *caller_A = problem.caller.A + k * (n_ineq * n_primal);
  const double *caller_b = problem.caller.b + k * n_ineq;
  for (int e = 0; e < n_ineq * n_primal; ++e) problem.caller_in_lanes->A[e][c] = caller_A[e];
  for (int i = 0; i < n_ineq; ++i) problem.caller_in_lanes->b[i][c] = caller_b[i];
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
  if (problem.caller_in_lanes == nullptr) return;
  into_lanes<size_A>(problem.caller.A + first * size_A, size_A, problem.caller_in_lanes->A);
  into_lanes<n_ineq>(problem.caller.b + first * n_ineq, n_ineq, problem.caller_in_lanes->b);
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

// Takes the answers of the running lanes that `proven` holds, stopped for
// `reason`; their lanes are free for the next problems.
void stop_lanes(LaneProblem &problem, Mask proven, Lanes &lanes, StopReason reason,
                const Problems &problems) {
  proven = proven & lanes.running;
  if (!in_any_lane(proven)) return;
  take_answers(problem, proven, objective_of(problem), lanes.iterations, reason, problems);
  lanes.running = lanes.running & ~proven;
}

// The runs of a group's problems just started, as stops.h ends them at
// their start: as a run of no iteration, with the gap of its start.
struct StartedRuns {
  LaneProblem &problem;
  const Problems &problems;
  Mask fresh;

  Mask running() const { return fresh; }
  void end(Mask which, StopReason reason) {
    which = which & fresh;
    if (!in_any_lane(which)) return;
    problem.work.gap = gap_of(problem);
    take_answers(problem, which, objective_of(problem), constant<T>(0.0), reason, problems);
    fresh = fresh & ~which;
  }
};

// The problems of `fresh`, just started, that go on to iterate.
Mask past_the_start(LaneProblem &problem, Mask fresh, const Problems &problems) {
  StartedRuns runs{problem, problems, fresh};
  stops_at_start(problem, runs);
  return runs.fresh;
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

// The runs under way in a group's lanes, as stops.h ends them: each ended
// run gives its answer, and its lane is free for the next problem.
struct GroupRuns {
  LaneProblem &problem;
  Lanes &lanes;
  const Problems &problems;

  Mask running() const { return lanes.running; }
  void end(Mask which, StopReason reason) { stop_lanes(problem, which, lanes, reason, problems); }
  void count_iteration() {
    lanes.iterations = when(lanes.running, lanes.iterations + constant<T>(1.0), lanes.iterations);
  }
  Mask iterations_reached(int limit) const {
    return lanes.iterations >= constant<T>(limit);
  }
  void report(T) {}
};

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
    GroupRuns runs{problem, lanes, problems};
    iteration_and_stops(problem, runs);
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
  problem.caller =
      caller.A != nullptr ? caller : CallerRows{A, b, nullptr, caller.stopping_proofs};
  problem.work.A = problem.params.A;
  // Scaled rows: the proofs of the feasible stop read the caller's own, in
  // lanes made (and zeroed) only then.
  std::optional<BasicParams<T>> caller_lanes;
  if (caller.A != nullptr && settings.stop_when_feasible)
    problem.caller_in_lanes = &caller_lanes.emplace();
  return solve_in_lanes(problem, Problems{A, b, count, answers, objectives}, tally);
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
