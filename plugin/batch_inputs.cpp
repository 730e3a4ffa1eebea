#include "batch_inputs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "settings_rule.h"
#include "settings_table.h"
#include "solver.h"
#include "structure_field.h"

namespace polyfeas::batch_inputs {
namespace {

using gateway::field_of;

void store(Settings &settings, const std::string &key, double value) {
#define POLYFEAS_STORE_SETTING(name, kind, default_value, use, help) \
  if (key == #name) settings.name = static_cast<setting_type<SettingKind::kind>>(value);
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_STORE_SETTING)
#undef POLYFEAS_STORE_SETTING
}

// settings.<key> converted as polyfeas converts it, or why it cannot be.
Read<double> setting_value(const mxArray *value, const SettingDescription &setting) {
  const std::string name = std::string("settings.") + setting.key;
  const bool numeric = mxIsNumeric(value) || mxIsLogical(value);
  if (!numeric || mxGetNumberOfElements(value) != 1)
    return {0, InputError{invalid_setting, name + " must be a numeric scalar."}};
  const double number = mxGetScalar(value);
  if (setting.kind == SettingKind::real) return {number, {}};
  if (std::isnan(number)) return {0, InputError{invalid_setting, name + " must not be NaN."}};
  return {static_cast<double>(truncate_to_int32(number)), {}};
}

// The number of single-character edits that turn one key into the other.
std::size_t edit_distance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t substituted = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substituted});
    }
  }
  return row[to.size()];
}

bool is_batch_key(std::string_view key) {
  return std::any_of(std::begin(batch_settings), std::end(batch_settings),
                     [key](const SettingDescription &setting) { return key == setting.key; });
}

// The key of the table nearest to `key`, the first of the table's order
// among equally near ones.
const char *nearest_key(std::string_view key) {
  const SettingDescription *nearest = &batch_settings[0];
  for (const SettingDescription &setting : batch_settings)
    if (edit_distance(key, setting.key) < edit_distance(key, nearest->key)) nearest = &setting;
  return nearest->key;
}

// Why `overrides` cannot be a batch's settings structure, by its form or its
// first field that is not a key.
std::optional<InputError> settings_form_problem(const mxArray *overrides) {
  if (!mxIsStruct(overrides) || mxGetNumberOfElements(overrides) != 1)
    return InputError{invalid_setting, "settings must be a 1x1 structure."};
  for (int f = 0; f < mxGetNumberOfFields(overrides); ++f) {
    const char *key = mxGetFieldNameByNumber(overrides, f);
    if (!is_batch_key(key))
      return InputError{unknown_setting, std::string("settings.") + key +
                                             " is not a setting of polyfeas_batch; the nearest is " +
                                             nearest_key(key) + "."};
  }
  return std::nullopt;
}

// Applies the presets given and not 0, wherever they stand, so that the
// caller's other keys override their values; the first bad one is the error.
std::optional<InputError> apply_presets(const mxArray *overrides, BatchSettings &settings) {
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
        store(settings.solver, setting.key, value.value);
        break;
      case SettingUse::print:
      case SettingUse::call:
        if (value.value != 0)
          return InputError{refused_setting,
                            name + " is refused: polyfeas_batch prints nothing and solves "
                                   "each problem once (leave it out, or set it to 0)."};
        break;
      case SettingUse::batch:
        if (value.value < 0) return InputError{invalid_setting, name + " must not be negative."};
        settings.threads = static_cast<std::int32_t>(value.value);
        break;
    }
  }
  return std::nullopt;
}

std::string dims_text(const mxArray *value) {
  const mwSize count = mxGetNumberOfDimensions(value);
  const mwSize *dims = mxGetDimensions(value);
  std::string text;
  for (mwSize k = 0; k < count; ++k)
    text += (k ? "," : "") + std::to_string(static_cast<unsigned long long>(dims[k]));
  return text;
}

// Why params.<name> is not a real, full double array, one line per failed
// check in polyfeas's words; empty when it is one.
std::string class_problems(const mxArray *value, const char *name) {
  const std::string parameter = std::string("parameter ") + name;
  std::string problems;
  if (mxIsComplex(value)) problems += parameter + " must be real.\n";
  if (!mxIsClass(value, "double")) problems += parameter + " must be a full matrix of doubles.\n";
  if (mxIsSparse(value)) problems += parameter + " must be a full matrix.\n";
  return problems;
}

std::string problems_word(std::size_t count) { return count == 1 ? " problem" : " problems"; }

}  // namespace

Read<BatchSettings> read_settings(const mxArray *overrides) {
  Read<BatchSettings> read;
  Context defaults{};
  set_defaults(defaults);
  read.value.solver = defaults.settings;
  if (overrides != nullptr) {
    if (auto problem = settings_form_problem(overrides)) return {{}, problem};
    if (auto problem = apply_keys(overrides, read.value)) return {{}, problem};
  }
  Settings &solver = read.value.solver;
  solver.verbose = solver.verbose_refinement = solver.debug = 0;
  if (const char *refused = polyfeas::refused_setting_reason(solver))
    return {{}, InputError{invalid_setting, std::string("settings.") + refused}};
  return read;
}

Read<Problems> read_parameters(const mxArray *params) {
  std::string problems;
  Problems batch;
  bool have_count = false;

  const mxArray *A = field_of(params, "A");
  if (A == nullptr) {
    problems += "could not find params.A.\n";
  } else {
    const mwSize ndims = mxGetNumberOfDimensions(A);
    const mwSize *dims = mxGetDimensions(A);
    const bool shaped = (ndims == 2 || ndims == 3) &&
                        shape_taken(static_cast<std::size_t>(dims[0]), static_cast<std::size_t>(dims[1]));
    if (shaped) {
      batch.count = ndims == 3 ? static_cast<std::size_t>(dims[2]) : 1;
      batch.shape = {static_cast<int>(dims[0]), static_cast<int>(dims[1])};
      have_count = true;
    } else {
      problems += "A must be size (42,8,N), not (" + dims_text(A) + ").\n";
    }
    const std::string class_problem = class_problems(A, "A");
    problems += class_problem;
    if (shaped && class_problem.empty()) batch.A = mxGetPr(A);
  }

  const mxArray *b = field_of(params, "b");
  if (b == nullptr) {
    problems += "could not find params.b.\n";
  } else {
    const mwSize ndims = mxGetNumberOfDimensions(b);
    const mwSize *dims = mxGetDimensions(b);
    const bool shaped = ndims == 2 && dims[0] == static_cast<mwSize>(batch.shape.rows) &&
                        (!have_count || static_cast<std::size_t>(dims[1]) == batch.count);
    if (!shaped && have_count) {
      const std::string count = std::to_string(batch.count);
      problems += "b must be size (" + std::to_string(batch.shape.rows) + "," + count +
                  ") as A holds " + count +
                  problems_word(batch.count) + ", not (" + dims_text(b) + ").\n";
    } else if (!shaped) {
      problems += "b must be size (42,N), not (" + dims_text(b) + ").\n";
    }
    const std::string class_problem = class_problems(b, "b");
    problems += class_problem;
    if (shaped && class_problem.empty()) batch.b = mxGetPr(b);
  }

  if (!problems.empty()) return {{}, InputError{invalid_parameters, problems + "invalid parameters found."}};
  return {batch, {}};
}

}  // namespace polyfeas::batch_inputs
