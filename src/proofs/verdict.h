// What the proofs of an answer say together, judged with their goals.
#pragma once

#include <cmath>
#include <cstdint>

#include "proofs/infeasibility.h"

namespace polyfeas {

// The codes are the C library's POLYFEAS_UNKNOWN, _FEASIBLE, _INFEASIBLE
// and _OPTIMAL.
enum Verdict : std::int32_t {
  verdict_unknown = 0,
  verdict_feasible = 1,
  verdict_infeasible = 2,
  verdict_optimal = 3,
};

// Whether the proven gap of an objective's value to its bound meets the
// goal, relative to max(1, |objective|); the gap is rounded up, so that it
// is never less than the exact one.
inline bool objective_gap_met(double objective, double bound, double gap_goal) {
  const double gap = std::nextafter(objective - bound, INFINITY);
  return gap <= gap_goal * std::fmax(1.0, std::fabs(objective));
}

// Whether the proven gap of a deepest point's radius to its bound (which
// lies above) meets the goal; rounded up as above.
inline bool deepest_gap_met(double objective, double bound, double gap_goal) {
  const double gap = std::nextafter(bound - objective, INFINITY);
  return gap <= gap_goal * std::fmax(1.0, std::fabs(objective));
}

// Optimal where the point is proven feasible and the objective's gap meets
// its goal, else feasible where the point is proven so, else infeasible
// where the proven radius meets the goal, else unknown.
inline Verdict verdict_of(bool certified_feasible, bool objective_gap_met, double infeasible_radius,
                          double radius_goal) {
  if (certified_feasible && objective_gap_met) return verdict_optimal;
  if (certified_feasible) return verdict_feasible;
  if (radius_meets_goal(infeasible_radius, radius_goal)) return verdict_infeasible;
  return verdict_unknown;
}

}  // namespace polyfeas
