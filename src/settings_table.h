// Every setting, described once: its key, its kind, its default and one line
// of help. The defaults of a context, the plug-in's keys, the command-line
// help and the C library's polyfeas_default_settings all come from here.
//
// X(key, kind, default, use, help): kind `real` (a double, stored unchanged)
// or `integer` (an int32_t; the plug-ins truncate a value toward zero); use
// `solve` for a setting of the solution, `print` for one that only decides
// what is printed (a batch prints nothing and refuses it unless it is 0),
// `call` for one of a call of polyfeas, `batch` for one of a batch, `proof`
// for one of the proven answers of the library and the batch front ends,
// which the plug-in polyfeas does not read, `preset` for a key that no
// structure holds: where it is given and not 0, it sets other settings (its
// own table below) before the caller's other keys are read.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

// The solver's settings: the fields of Settings, in the order in which the
// plug-ins read their keys.
#define POLYFEAS_SOLVER_SETTINGS(X)                                                       \
  X(eps, real, 1e-4, solve, "duality-gap tolerance: stop when the gap is below this")            \
  X(max_iters, integer, 25, solve, "iteration limit")                                            \
  X(refine_steps, integer, 1, solve, "iterative-refinement steps after each KKT solve")          \
  X(verbose, integer, 1, print, "print the iteration table")                                     \
  X(better_start, integer, 1, solve, "1: start from a solved KKT system; 0: from b, s_init, z_init") \
  X(verbose_refinement, integer, 0, print, "print the refinement residuals")                     \
  X(debug, integer, 0, print, "check and print the accuracy of every factorization and solve")   \
  X(kkt_reg, real, 1e-7, solve, "regularization of the factorization's pivots")                  \
  X(s_init, real, 1.0, solve, "the simple start's slack where b is not positive")                \
  X(z_init, real, 1.0, solve, "the simple start's dual value")                                   \
  X(resid_tol, real, 1e-6, solve, "residual tolerance: stop only when both residual norms are at most this")

// The solver's settings of proven answers: fields of Settings like the
// solver's, but keys of the library and the batch front ends only, so that
// the plug-in polyfeas keeps its keys and, with their defaults, its bits.
#define POLYFEAS_PROOF_SETTINGS(X)                                                        \
  X(stop_when_infeasible, integer, 0, proof,                                              \
    "1: stop as soon as the duals prove infeasible_radius_goal (converged is then 0)")    \
  X(infeasible_radius_goal, real, 1e6, proof,                                             \
    "the radius that makes the verdict infeasible: no x with norm(x) below it satisfies A*x <= b") \
  X(stop_when_feasible, integer, 0, proof,                                                \
    "1: stop at the first iterate (the start included) proven feasible with every slack at least feasible_margin_goal (converged is then 0)") \
  X(feasible_margin_goal, real, 0.0, proof,                                               \
    "the slack b_i - A_i*lambda, in the units of your rows, that the early feasible stop asks of every row") \
  X(scale_rows, integer, 0, proof,                                                        \
    "1: solve on each row of A and b times a power of two that brings its largest entry of A into [1, 2); the proofs stay on your rows") \
  X(objective_radius, real, 1e6, proof,                                                   \
    "R: objective_bound holds for every feasible lambda with norm(lambda) <= R")          \
  X(objective_gap_goal, real, 1e-6, proof,                                                \
    "the proven gap objective - objective_bound, over max(1, |objective|), that makes the verdict optimal")

// Every field of Settings: what the library, the batch front ends and the
// solver itself take.
#define POLYFEAS_ALL_SOLVER_SETTINGS(X) POLYFEAS_SOLVER_SETTINGS(X) POLYFEAS_PROOF_SETTINGS(X)

// Keys that set other settings; read before every other key of a batch.
#define POLYFEAS_PRESET_SETTINGS(X)                                                      \
  X(prove, integer, 0, preset,                                                          \
    "1: settings for proven answers soonest: both early stops, scale_rows, and tolerances that let the iterate come within rounding of the boundary (your other keys override them)") \
  X(optimal, integer, 0, preset,                                                        \
    "1: settings for optimal answers of an objective: scale_rows, the early infeasible stop, and tolerances that bring the gap to rounding (your other keys override them)")

// What the preset `optimal` sets, field by field: X(key, value).
#define POLYFEAS_OPTIMAL_PRESET(X) \
  X(stop_when_infeasible, 1)       \
  X(scale_rows, 1)                 \
  X(kkt_reg, 1e-12)                \
  X(eps, 1e-11)                    \
  X(resid_tol, 1e-11)              \
  X(max_iters, 60)

// What the preset `prove` sets, field by field: X(key, value).
#define POLYFEAS_PROVE_PRESET(X) \
  X(stop_when_feasible, 1)       \
  X(stop_when_infeasible, 1)     \
  X(scale_rows, 1)               \
  X(kkt_reg, 1e-12)              \
  X(eps, 1e-12)                  \
  X(resid_tol, 1e-13)            \
  X(max_iters, 60)

// Keys of one call of the plug-in that are not solver settings; read after
// the solver's, in this order.
#define POLYFEAS_CALL_SETTINGS(X)                                                       \
  X(extra_solves, integer, 0, call, "solve this many more times (silently), e.g. for timing") \
  X(prepare_for_c, integer, 0, call,                                                   \
    "print A and b as C assignments first, rounded to 6 significant digits (every bit: polyfeas --emit-c)")

// Keys of a batch (polyfeas_batch, the tool's --batch) beside the solver's.
#define POLYFEAS_BATCH_SETTINGS(X) \
  X(threads, integer, 0, batch, "threads to solve on; 0: one per available core")

namespace polyfeas {

enum class SettingKind { real, integer };
enum class SettingUse { solve, print, call, batch, proof, preset };

template <SettingKind kind>
using setting_type = std::conditional_t<kind == SettingKind::real, double, std::int32_t>;

struct SettingDescription {
  const char *key;
  SettingKind kind;
  double default_value;
  SettingUse use;
  const char *help;
};

#define POLYFEAS_DESCRIBE_SETTING(key, kind, default_value, use, help) \
  SettingDescription{#key, SettingKind::kind, default_value, SettingUse::use, help},

// The keys of [vars, status] = polyfeas(params, settings), in the order the
// plug-in reads them.
inline constexpr SettingDescription plugin_settings[] = {
    POLYFEAS_SOLVER_SETTINGS(POLYFEAS_DESCRIBE_SETTING)
    POLYFEAS_CALL_SETTINGS(POLYFEAS_DESCRIBE_SETTING)};

// The keys of a batch: the solver's, those of proven answers, the presets, the plug-in's
// call keys (the ones that only print refused unless 0), and its own.
inline constexpr SettingDescription batch_settings[] = {
    POLYFEAS_SOLVER_SETTINGS(POLYFEAS_DESCRIBE_SETTING)
    POLYFEAS_PROOF_SETTINGS(POLYFEAS_DESCRIBE_SETTING)
    POLYFEAS_PRESET_SETTINGS(POLYFEAS_DESCRIBE_SETTING)
    POLYFEAS_CALL_SETTINGS(POLYFEAS_DESCRIBE_SETTING)
    POLYFEAS_BATCH_SETTINGS(POLYFEAS_DESCRIBE_SETTING)};

#undef POLYFEAS_DESCRIBE_SETTING

// An integer setting's value: truncated toward zero and clamped to the 32-bit
// range, so that an infinite or huge value means "as many as possible"
// rather than undefined behaviour. NaN is the caller's to refuse.
inline std::int32_t truncate_to_int32(double value) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (value <= lowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= highest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Applies the preset `prove` to a structure with the solver's fields
// (Settings, polyfeas_settings).
template <class S>
void apply_prove_preset(S &settings) {
#define POLYFEAS_APPLY_PRESET_VALUE(key, value) settings.key = value;
  POLYFEAS_PROVE_PRESET(POLYFEAS_APPLY_PRESET_VALUE)
#undef POLYFEAS_APPLY_PRESET_VALUE
}

// Applies the preset `optimal` to a structure with the solver's fields.
template <class S>
void apply_optimal_preset(S &settings) {
#define POLYFEAS_APPLY_PRESET_VALUE(key, value) settings.key = value;
  POLYFEAS_OPTIMAL_PRESET(POLYFEAS_APPLY_PRESET_VALUE)
#undef POLYFEAS_APPLY_PRESET_VALUE
}

// Applies the preset named `key` (a key of the preset kind) to `settings`.
template <class S>
void apply_preset(std::string_view key, S &settings) {
  if (key == "prove") apply_prove_preset(settings);
  if (key == "optimal") apply_optimal_preset(settings);
}

}  // namespace polyfeas
