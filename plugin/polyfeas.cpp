// The gateway: [vars, status] = polyfeas(params, settings).
//
// Resets the settings, applies the caller's overrides, checks and loads A and b,
// optionally prints them as C assignments, runs the solver and returns the two
// result structures. Only this file of the plug-in (and the MEX input layer it
// shares with polyfeas_batch, mex_inputs.h) talks to the host.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "export.h"
#include "fp_environment.h"
#include "gateway.h"
#include "mex.h"
#include "plugin.h"
#include "core.h"
#include "input_checks.h"
#include "mex_inputs.h"

using namespace polyfeas;
using gateway::fail;
using gateway::field_of;
using gateway::make_struct;
using gateway::set_scalar_field;

namespace {

// The plug-in's records: one problem's context, zero when the host loads the
// plug-in, kept from one call to the next until it unloads it.
Context records;

// The identifiers of the plug-in's errors (an interrupt has its own,
// gateway::interrupted_identifier).
constexpr const char *not_enough_arguments = "polyfeas:notEnoughArguments";
constexpr const char *invalid_parameters = "polyfeas:invalidParameters";
constexpr const char *invalid_setting = "polyfeas:invalidSetting";

[[noreturn]] void fail_setting(DefaultFloatingPointEnvironment &environment, const char *key,
                               const char *problem) {
  fail(environment, invalid_setting, input_checks::setting_problem(key, problem).c_str());
}

// The values of one call that are not solver settings.
struct CallSettings {
#define POLYFEAS_CALL_FIELD(key, kind, value, use, help) setting_type<SettingKind::kind> key = value;
  POLYFEAS_CALL_SETTINGS(POLYFEAS_CALL_FIELD)
#undef POLYFEAS_CALL_FIELD
};

// A call's key set by name, converted as the solver's keys are.
SetSetting set_call_setting(CallSettings &call, const SettingDescription &setting, double given) {
  const std::optional<double> value = setting_value(setting.kind, given);
  if (!value) return SetSetting::not_a_number;
#define POLYFEAS_SET_CALL_FIELD(name, kind, default_value, use, help) \
  if (std::string_view(setting.key) == #name) call.name = static_cast<setting_type<SettingKind::kind>>(*value);
  POLYFEAS_CALL_SETTINGS(POLYFEAS_SET_CALL_FIELD)
#undef POLYFEAS_SET_CALL_FIELD
  return SetSetting::stored;
}

// The keys in the order of the settings table: the solver's, then the call's.
void apply_settings(DefaultFloatingPointEnvironment &environment, const mxArray *overrides,
                    Settings &settings, CallSettings &call) {
  for (const SettingDescription &setting : plugin_settings) {
    const mxArray *value = field_of(overrides, setting.key);
    if (value == nullptr) continue;
    const std::optional<double> number =
        gateway::setting_number(value, gateway::ScalarRule::first_of_nonempty);
    if (!number) fail_setting(environment, setting.key, input_checks::not_numeric_scalar);
    const SetSetting set = setting.use == SettingUse::call
                               ? set_call_setting(call, setting, *number)
                               : set_setting(settings, setting.key, *number);
    if (set == SetSetting::not_a_number)
      fail_setting(environment, setting.key, input_checks::not_a_number);
  }
}

// Checks params.<name> and copies it into `destination` when it is a real, full
// double matrix of the expected size. Every failed check prints its own line.
bool load_parameter(const mxArray *input, const char *name, std::size_t expected_rows,
                    std::size_t expected_cols, double *destination) {
  const mxArray *value = field_of(input, name);
  if (!value) {
    mexPrintf("%s", input_checks::missing_parameter(name).c_str());
    return false;
  }
  int errors = 0;
  const std::size_t rows = mxGetM(value);
  const std::size_t cols = mxGetN(value);
  if (rows != expected_rows || cols != expected_cols) {
    mexPrintf("%s must be size (%d,%d), not (%llu,%llu).\n", name,
              static_cast<int>(expected_rows), static_cast<int>(expected_cols),
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(cols));
    errors = 1;
  }
  const std::string class_problems = input_checks::class_problems(gateway::facts_of(value), name);
  if (!class_problems.empty()) {
    mexPrintf("%s", class_problems.c_str());
    errors++;
  }
  if (errors) return false;
  std::memcpy(destination, mxGetPr(value), sizeof(double) * expected_rows * expected_cols);
  return true;
}

void print_parameters_for_c(const Params &params) {
  mexPrintf("settings.prepare_for_c == 1. thus, outputting for C.\n");
  for (int k = 0; k < n_ineq * n_primal; k++) mexPrintf("  params.A[%d] = %.6g;\n", k, params.A[k]);
  for (int k = 0; k < n_ineq; k++) mexPrintf("  params.b[%d] = %.6g;\n", k, params.b[k]);
}

mxArray *make_status(const Workspace &work, int steps) {
  const char *names[] = {"optval", "gap", "steps", "converged"};
  mxArray *status = make_struct(4, names);
  set_scalar_field(status, "optval", work.optval);
  set_scalar_field(status, "gap", work.gap);
  set_scalar_field(status, "steps", static_cast<double>(steps));
  set_scalar_field(status, "converged", static_cast<double>(work.converged));
  return status;
}

mxArray *make_vars(const Vars &vars) {
  const char *names[] = {"lambda"};
  mxArray *result = make_struct(1, names);
  std::memcpy(gateway::set_matrix_field(result, "lambda", n_primal, 1), vars.lambda,
              sizeof(double) * n_primal);
  return result;
}

// The solver's lines go to the host's console like the gateway's own.
void print_to_host(void * /*user*/, const char *text) { mexPrintf("%s", text); }

// Whether the run is to stop: a solve found the host's interrupt pending, or
// the host has one now.
bool stop_requested() {
  if (!records.interrupted && gateway::interrupt_pending()) records.interrupted = true;
  return records.interrupted;
}

// The first solve, which gives steps, then the extra ones with the table
// off; an interrupt ends a solve between its iterations or refinement steps
// and the run before the next solve.
int run_solves(std::int32_t extra_solves) {
  const SolverBuild &build = fastest_build();
  const int steps = build.solve(records);
  records.settings.verbose = 0;
  for (std::int32_t i = 0; i < extra_solves && !stop_requested(); i++) build.solve(records);
  return steps;
}

}  // namespace

Context &plugin_records() { return records; }

POLYFEAS_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  DefaultFloatingPointEnvironment environment;
  records.console = {print_to_host, nullptr};
  records.interrupt = {gateway::interrupt_pending, nullptr};
  set_defaults(records);
  if (nrhs == 0)
    fail(environment, not_enough_arguments,
         "Not enough arguments: You need to specify at least the parameters.\n");

  CallSettings call;
  if (nrhs >= 2) apply_settings(environment, prhs[1], records.settings, call);

  int valid = 0;
  valid += load_parameter(prhs[0], "A", n_ineq, n_primal, records.params.A);
  valid += load_parameter(prhs[0], "b", n_ineq, 1, records.params.b);
  if (valid < 2) {
    mexPrintf("Error: %d parameters are invalid.\n", 2 - valid);
    fail(environment, invalid_parameters, "invalid parameters found.");
  }
  if (call.prepare_for_c) print_parameters_for_c(records.params);

  const int steps = run_solves(call.extra_solves);
  if (records.interrupted) gateway::leave_interrupted(environment);

  // A host gives one result slot when the caller asks for none or one, so the
  // second is written only when it was asked for.
  if (nlhs >= 2) plhs[1] = make_status(records.work, steps);
  plhs[0] = make_vars(records.vars);
}
