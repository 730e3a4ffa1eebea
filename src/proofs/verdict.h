// What the proofs of an answer say together, judged with the radius goal.
#pragma once

#include <cstdint>

#include "proofs/infeasibility.h"

namespace polyfeas {

// The codes are the C library's POLYFEAS_UNKNOWN, _FEASIBLE, _INFEASIBLE.
enum Verdict : std::int32_t { verdict_unknown = 0, verdict_feasible = 1, verdict_infeasible = 2 };

// Feasible where the point is proven so, else infeasible where the proven
// radius meets the goal, else unknown.
inline Verdict verdict_of(bool certified_feasible, double infeasible_radius, double radius_goal) {
  if (certified_feasible) return verdict_feasible;
  if (radius_meets_goal(infeasible_radius, radius_goal)) return verdict_infeasible;
  return verdict_unknown;
}

}  // namespace polyfeas
