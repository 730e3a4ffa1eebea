// What a solve answers for one problem, and why it stopped.
#pragma once

#include <cstdint>
#include "shape.h"

namespace polyfeas {

// Why a solve stopped (the C library's POLYFEAS_STOP_ codes).
enum StopReason : std::int32_t {
  stopped_converged = 0,   // the stopping test passed
  stopped_feasible = 1,    // an iterate proven feasible, with the margin asked
  stopped_infeasible = 2,  // duals proven to meet the radius goal
  stopped_max_iters = 3,   // the iteration limit, or the caller's interrupt
};

// What a solve answers for one problem, as the library reports it: the
// point, and a status that describes that point.
struct Answer {
  double lambda[n_primal];
  double optval;
  double gap;
  std::int32_t steps;
  std::int32_t converged;
  double z[n_ineq];  // the duals of the point, for its certificate
  StopReason stop_reason;
};

}  // namespace polyfeas
