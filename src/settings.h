// The settings of one solve.
#pragma once

#include <cstdint>
#include "shape.h"

namespace polyfeas {

struct Settings {
  double resid_tol;
  double eps;
  std::int32_t max_iters;
  std::int32_t refine_steps;
  std::int32_t better_start;
  double s_init;
  double z_init;
  std::int32_t verbose;
  std::int32_t verbose_refinement;
  std::int32_t debug;
  double kkt_reg;
  // Of proven answers only; the plug-in polyfeas keeps their defaults.
  std::int32_t stop_when_infeasible;
  double infeasible_radius_goal;
  std::int32_t stop_when_feasible;
  double feasible_margin_goal;
  std::int32_t scale_rows;
  // The rows that are the caller's: rows from proof_rows on pad a smaller
  // problem (0*x <= 1) and take no part in its proofs or its early stops.
  std::int32_t proof_rows = n_ineq;
};

}  // namespace polyfeas
