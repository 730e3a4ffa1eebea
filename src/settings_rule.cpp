#include "settings_rule.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "settings_table.h"

namespace polyfeas {
namespace {

// The settings that can only be sizes (a tolerance, the regularization, the
// slack asked of a proven point) or counts (of iterations, of refinement
// steps): zero has a meaning (never stop on it; no regularization; none;
// no slack beyond the row), and so has infinity, but a negative
// value or NaN has none. The flags and the simple start's values take any
// value.
constexpr bool is_size_or_count(std::string_view key) {
  return key == "eps" || key == "resid_tol" || key == "kkt_reg" || key == "max_iters" ||
         key == "refine_steps" || key == "feasible_margin_goal" || key == "objective_radius" ||
         key == "objective_gap_goal";
}

// infeasible_radius_goal: every number says which radii prove infeasibility
// (below zero as zero: any; infinity: none), but NaN says nothing.
constexpr bool is_radius(std::string_view key) { return key == "infeasible_radius_goal"; }

bool is_nan(double value) { return std::isnan(value); }
bool is_nan(std::int32_t) { return false; }

}  // namespace

const char *refused_setting_reason(const Settings &settings) {
#define POLYFEAS_REFUSE_SETTING(key, kind, default_value, use, help)   \
  if (is_size_or_count(#key) || is_radius(#key)) {                    \
    if (is_nan(settings.key)) return #key " must not be NaN.";        \
    if (is_size_or_count(#key) && settings.key < 0)                   \
      return #key " must not be negative.";                           \
  }
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_REFUSE_SETTING)
#undef POLYFEAS_REFUSE_SETTING
  return nullptr;
}

}  // namespace polyfeas
