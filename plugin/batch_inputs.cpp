/*
 * Turns the host's settings and params arrays into plain structures for a batch solve, handing
 * problems back as an InputError instead of raising them. Settings start from the defaults; the
 * form of the structure is checked, then presets are applied, then the other keys, and the
 * finished result goes through the library's own refusal rule. Parameters are reduced to
 * dimensions and facts, judged by the host-free checks, and returned as pointers into the host's
 * arrays once they pass.
 */
#include "batch_inputs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_checks.h"
#include "mex_inputs.h"
#include "settings_rule.h"
#include "solver.h"

namespace polyfeas::batch_inputs {
namespace {

using gateway::field_of;

// settings.<key> converted as polyfeas converts it, or why it cannot be.
Read<double> setting_value(const mxArray *value, const SettingDescription &setting) {
  // The exactly_one rule refuses an empty value and a vector such as [1 2], where
  // first_of_nonempty would take the 1.
  const std::optional<double> number = gateway::setting_number(value, gateway::ScalarRule::exactly_one);
  if (!number)
    return {0, InputError{invalid_setting, input_checks::setting_problem(
                                               setting.key, input_checks::not_numeric_scalar)}};
  // A value that is a numeric scalar can still fail here, and gets a different message from the
  // one above.
  const std::optional<double> converted = polyfeas::setting_value(setting.kind, *number);
  if (!converted)
    return {0, InputError{invalid_setting,
                          input_checks::setting_problem(setting.key, input_checks::not_a_number)}};
  return {*converted, {}};
}

// Why `overrides` cannot be a batch's settings structure, by its form or its
// first field that is not a key.
std::optional<InputError> settings_form_problem(const mxArray *overrides) {
  // The structure test comes first and short-circuits the count. Requiring one element refuses an
  // empty structure, which field_of would otherwise treat as having no fields, and a structure
  // array, of which only element 0 would be read.
  if (!mxIsStruct(overrides) || mxGetNumberOfElements(overrides) != 1)
    return InputError{invalid_setting, "settings must be a 1x1 structure."};
  // Unknown names must be caught here: apply_keys walks the settings table, not the structure, so
  // a misspelt field would otherwise be ignored without a word.
  for (int f = 0; f < mxGetNumberOfFields(overrides); ++f) {
    const char *key = mxGetFieldNameByNumber(overrides, f);
    if (find_setting(key) == nullptr)
      return InputError{unknown_setting, std::string("settings.") + key +
                                             " is not a setting of polyfeas_batch; the nearest is " +
                                             nearest_key(key) + "."};
  }
  return std::nullopt;
}

// Applies the presets given and not 0, wherever they stand, so that the
// caller's other keys override their values; the first bad one is the error.
std::optional<InputError> apply_presets(const mxArray *overrides, BatchSettings &settings) {
  // Presets are applied in table order, not in the caller's, so where two set the same value the
  // later one in the table wins.
  for (const SettingDescription &setting : batch_settings) {
    if (setting.use != SettingUse::preset) continue;
    const mxArray *given = field_of(overrides, setting.key);
    if (given == nullptr) continue;
    const Read<double> value = setting_value(given, setting);
    if (value.error) return value.error;
    if (value.value != 0) apply_preset(setting.key, settings.solver);
  }
  return std::nullopt;
}

// Applies the keys given: the presets, then the others in the order of the
// settings table; the first bad one is the error.
std::optional<InputError> apply_keys(const mxArray *overrides, BatchSettings &settings) {
  // Presets must go first: run after the loop, they would overwrite keys the caller gave
  // explicitly. On an error `settings` may be partly changed, which is harmless because
  // read_settings then returns a fresh value.
  if (auto problem = apply_presets(overrides, settings)) return problem;
  for (const SettingDescription &setting : batch_settings) {
    const mxArray *given = field_of(overrides, setting.key);
    if (given == nullptr) continue;
    const Read<double> value = setting_value(given, setting);
    if (value.error) return value.error;
    const std::string name = std::string("settings.") + setting.key;
    switch (setting.use) {
      case SettingUse::preset:
        break;  // applied first
      case SettingUse::solve:
      case SettingUse::proof:
        set_setting(settings.solver, setting.key, value.value);
        break;
      case SettingUse::print:
      case SettingUse::call:
        // A key of these uses may be given as 0 and then has no effect; a nonzero value ends the
        // reading with an error.
        if (value.value != 0)
          return InputError{refused_setting,
                            name + " is refused: polyfeas_batch prints nothing and solves "
                                   "each problem once (leave it out, or set it to 0)."};
        break;
      case SettingUse::batch:
        // The sign is tested on the double, before the cast to a 32-bit count. 0 passes and keeps
        // its meaning of one thread per core.
        if (value.value < 0) return InputError{invalid_setting, name + " must not be negative."};
        settings.threads = static_cast<std::int32_t>(value.value);
        break;
    }
  }
  return std::nullopt;
}

// A parameter as the host-free checks see it.
input_checks::Parameter parameter_of(const mxArray *value) {
  // The empty Parameter has present = false, which the checks report for A and b but accept for c.
  if (value == nullptr) return {};
  return {true, gateway::dims_of(value), gateway::facts_of(value)};
}

}  // namespace

Read<BatchSettings> read_settings(const mxArray *overrides) {
  Read<BatchSettings> read;
  // A whole Context is made only because set_defaults fills one; just its settings are kept.
  Context defaults{};
  set_defaults(defaults);
  read.value.solver = defaults.settings;
  if (overrides != nullptr) {
    if (auto problem = settings_form_problem(overrides)) return {{}, problem};
    if (auto problem = apply_keys(overrides, read.value)) return {{}, problem};
  }
  Settings &solver = read.value.solver;
  // Done after the keys, so that neither the defaults nor a preset can leave output switched on in
  // a batch.
  solver.verbose = solver.verbose_refinement = solver.debug = 0;
  // The rule sees the final values, so defaults, presets and keys are judged in combination. The
  // reason it returns continues the text "settings.".
  if (const char *refused = polyfeas::refused_setting_reason(solver))
    return {{}, InputError{invalid_setting, std::string("settings.") + refused}};
  return read;
}

Read<Problems> read_parameters(const mxArray *params) {
  const mxArray *A = field_of(params, "A");
  const mxArray *b = field_of(params, "b");
  // A and b are checked in one call, so a single error names the failures of both, and b is
  // measured against the count and shape found in A.
  const input_checks::BatchParameters checked =
      input_checks::check_batch_parameters(parameter_of(A), parameter_of(b));
  if (!checked.problems.empty())
    return {{}, InputError{invalid_parameters, checked.problems + "invalid parameters found."}};
  const mxArray *c = field_of(params, "c");
  // c is checked only now because its size depends on A's: with n = 8 and 3 problems, 24 entries
  // are read. A sparse array's data holds only its stored entries, so null is passed instead; the
  // class check refuses such a c before any value is read.
  const std::string c_problems = input_checks::objective_problems(
      parameter_of(c), c != nullptr && !mxIsSparse(c) ? mxGetPr(c) : nullptr, checked);
  if (!c_problems.empty())
    return {{}, InputError{invalid_parameters, c_problems + "invalid parameters found."}};
  // Nothing is copied: the pointers lead into params, which must outlive their use. A null c means
  // that no objective was given.
  return {Problems{mxGetPr(A), mxGetPr(b), checked.count, checked.shape,
                   c != nullptr ? mxGetPr(c) : nullptr},
          {}};
}

}  // namespace polyfeas::batch_inputs
