// The order of a solve's stops, written once for one problem and for
// problems side by side (the problem types of iteration.h): what ends a run
// at its start, and what ends it after each step. A run type R keeps which
// problems are still under way and ends them:
//   running()              those under way (a bool, or a mask of lanes)
//   end(which, reason)     ends those of `which` still under way, for reason
//   count_iteration()      one more iteration done by those under way
//   iterations_reached(n)  those that have done n iterations
//   report(step)           the step just taken, for the printed lines
// The proofs are stop_proofs.h's, found for the problem type by overloading.
#pragma once

#include <type_traits>

#include "iteration.h"
#include "proofs/stop_proofs.h"

namespace {

// Every problem of type P, as a condition (true, or every lane).
template <class P>
[[gnu::always_inline]] inline auto every_problem() {
  using T = value_of<P>;
  return constant<T>(0.0) == constant<T>(0.0);
}

// The problems a condition leaves out, and those that two conditions share.
template <class Condition>
[[gnu::always_inline]] inline Condition all_but(Condition condition) {
  if constexpr (std::is_same_v<Condition, bool>)
    return !condition;
  else
    return ~condition;
}
template <class Condition>
[[gnu::always_inline]] inline Condition both(Condition a, Condition b) {
  if constexpr (std::is_same_v<Condition, bool>)
    return a && b;
  else
    return a & b;
}

// A run ends at its start where it may do no iteration, and where its start
// is proven feasible.
template <class P, class Run>
[[gnu::always_inline]] inline void stops_at_start(P &problem, Run &run) {
  const polyfeas::Settings &settings = problem.settings;
  if (settings.max_iters <= 0) {
    run.end(run.running(), polyfeas::stopped_max_iters);
    return;
  }
  const auto asked = both(feasible_stop_asked(problem), run.running());
  if (in_any_lane(asked)) run.end(margin_goal_proven(problem, asked), polyfeas::stopped_feasible);
}

// One iteration of the problems under way, and the stops after it, in this
// order: an iterate that would not be finite (with an early stop on: it
// proves nothing, and the run ends with the one before, as a run of that
// many iterations would end), the stopping test (converged), then, as proven, either
// way (unconverged, as a run of that many iterations ends): feasibility
// first, which fails fast where it does not hold, then infeasibility where
// the duals point at it; last the iteration limit.
template <class P, class Run>
[[gnu::always_inline]] inline void iteration_and_stops(P &problem, Run &run) {
  using T = value_of<P>;
  const polyfeas::Settings &settings = problem.settings;
  auto &work = problem.work;
  const T step = direction_and_step(problem);
  const auto finite =
      early_stops_on(settings) ? step_keeps_iterate_finite(work, step) : every_problem<P>();
  const auto stepping = both(run.running(), finite);
  if constexpr (is_scalar<T>) {
    if (stepping)
      for (int j = 0; j < polyfeas::n_kkt; j++) work.x[j] = work.x[j] + step * work.step_aff[j];
  } else {
    for (int j = 0; j < polyfeas::n_kkt; j++)
      work.x[j] = when(stepping, work.x[j] + step * work.step_aff[j], work.x[j]);
  }
  measure(problem);
  if (in_any_lane(all_but(finite))) run.end(all_but(finite), polyfeas::stopped_numerical);
  if (!in_any_lane(run.running())) return;
  run.count_iteration();
  run.report(step);
  run.end(converged(problem, run.running()), polyfeas::stopped_converged);
  const auto asked = both(feasible_stop_asked(problem), run.running());
  if (in_any_lane(asked)) run.end(margin_goal_proven(problem, asked), polyfeas::stopped_feasible);
  if (settings.stop_when_infeasible) {
    const auto candidates =
        both(both(infeasibility_in_question(problem, step), duals_point_at_infeasibility(problem)),
             run.running());
    if (in_any_lane(candidates))
      run.end(radius_goal_proven(problem, candidates), polyfeas::stopped_infeasible);
  }
  run.end(run.iterations_reached(settings.max_iters), polyfeas::stopped_max_iters);
}

}  // namespace
