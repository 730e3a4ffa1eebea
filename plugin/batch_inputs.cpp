#include "batch_inputs.h"

#include <cmath>
#include <string>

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
  if (!numeric || mxGetM(value) == 0 || mxGetN(value) == 0)
    return {0, InputError{invalid_setting, name + " must be a numeric scalar."}};
  const double number = mxGetScalar(value);
  if (setting.kind == SettingKind::real) return {number, {}};
  if (std::isnan(number)) return {0, InputError{invalid_setting, name + " must not be NaN."}};
  return {static_cast<double>(truncate_to_int32(number)), {}};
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
  for (const SettingDescription &setting : batch_settings) {
    const mxArray *given = overrides != nullptr ? field_of(overrides, setting.key) : nullptr;
    if (given == nullptr) continue;
    const Read<double> value = setting_value(given, setting);
    if (value.error) return {{}, value.error};
    const std::string name = std::string("settings.") + setting.key;
    switch (setting.use) {
      case SettingUse::solve:
      case SettingUse::proof:
        store(read.value.solver, setting.key, value.value);
        break;
      case SettingUse::print:
      case SettingUse::call:
        if (value.value != 0)
          return {{}, InputError{refused_setting,
                                 name + " is refused: polyfeas_batch prints nothing and solves "
                                        "each problem once (leave it out, or set it to 0)."}};
        break;
      case SettingUse::batch:
        if (value.value < 0) return {{}, InputError{invalid_setting, name + " must not be negative."}};
        read.value.threads = static_cast<std::int32_t>(value.value);
        break;
    }
  }
  Settings &solver = read.value.solver;
  solver.verbose = solver.verbose_refinement = solver.debug = 0;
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
    const bool shaped = (ndims == 2 || ndims == 3) && dims[0] == static_cast<mwSize>(n_ineq) &&
                        dims[1] == static_cast<mwSize>(n_primal);
    if (shaped) {
      batch.count = ndims == 3 ? static_cast<std::size_t>(dims[2]) : 1;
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
    const bool shaped = ndims == 2 && dims[0] == static_cast<mwSize>(n_ineq) &&
                        (!have_count || static_cast<std::size_t>(dims[1]) == batch.count);
    if (!shaped && have_count) {
      const std::string count = std::to_string(batch.count);
      problems += "b must be size (42," + count + ") as A holds " + count +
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
