// The batch gateway: [vars, status] = polyfeas_batch(params, settings).
//
// Solves N problems in one call: params.A is 42x8xN (a 42x8 matrix is N = 1)
// and params.b 42xN. Problem k's results are the bits that the library's
// polyfeas_solve gives for it alone; the problems go side by side in the
// processor's lanes and, in chunks, to every core (settings.threads). A batch
// prints nothing and keeps nothing from one call to the next. Each result
// carries its proofs (certified_feasible, certificate, infeasible_radius)
// and its verdict, and settings.stop_when_infeasible stops a problem once its
// infeasibility is proven.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "export.h"
#include "fp_environment.h"
#include "library.h"
#include "mex.h"
#include "polyfeas.h"
#include "settings_table.h"

using namespace polyfeas;

namespace {

// The host's error exit may unwind or jump straight back to the host, so the
// caller's environment is put back before it is taken.
[[noreturn]] void fail(DefaultFloatingPointEnvironment &environment, const std::string &message) {
  environment.restore();
  mexErrMsgTxt(message.c_str());
  std::abort();  // not every host declares its error exit as never returning
}

// A host may raise its own error, or read out of bounds, when asked for a field
// of something that is not a structure with at least one element; such an input
// simply has no fields here.
const mxArray *field_of(const mxArray *structure, const char *name) {
  if (!mxIsStruct(structure) || mxGetM(structure) == 0 || mxGetN(structure) == 0) return nullptr;
  return mxGetField(structure, 0, name);
}

// Truncation toward zero, clamped to the 32-bit range, as polyfeas reads its
// integer settings.
std::int32_t truncate_to_int32(double value) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (value <= lowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= highest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

struct BatchSettings {
  Settings solver;
  std::int32_t threads = 0;
};

// The value of settings.<key>, converted as polyfeas converts it; a problem
// with it ends the call.
double setting_value(DefaultFloatingPointEnvironment &environment, const mxArray *value,
                     const SettingDescription &setting) {
  const std::string key = std::string("settings.") + setting.key;
  const bool numeric = mxIsNumeric(value) || mxIsLogical(value);
  if (!numeric || mxGetM(value) == 0 || mxGetN(value) == 0)
    fail(environment, key + " must be a numeric scalar.");
  const double number = mxGetScalar(value);
  if (setting.kind == SettingKind::real) return number;
  if (std::isnan(number)) fail(environment, key + " must not be NaN.");
  return truncate_to_int32(number);
}

void store(Settings &settings, const char *key, double value) {
#define POLYFEAS_STORE_SETTING(name, kind, default_value, use, help) \
  if (std::string(key) == #name) settings.name = static_cast<setting_type<SettingKind::kind>>(value);
  POLYFEAS_SOLVER_SETTINGS(POLYFEAS_STORE_SETTING)
  POLYFEAS_PROOF_SETTINGS(POLYFEAS_STORE_SETTING)
#undef POLYFEAS_STORE_SETTING
}

// The keys of the settings table, in its order: the solver's are applied,
// those that print or repeat are refused unless 0, a batch's own are read.
BatchSettings read_settings(DefaultFloatingPointEnvironment &environment, const mxArray *overrides) {
  BatchSettings batch;
  Context defaults{};
  set_defaults(defaults);
  batch.solver = defaults.settings;
  for (const SettingDescription &setting : batch_settings) {
    const mxArray *given = overrides != nullptr ? field_of(overrides, setting.key) : nullptr;
    if (given == nullptr) continue;
    const double value = setting_value(environment, given, setting);
    const std::string key = std::string("settings.") + setting.key;
    switch (setting.use) {
      case SettingUse::solve:
      case SettingUse::proof:
        store(batch.solver, setting.key, value);
        break;
      case SettingUse::print:
      case SettingUse::call:
        if (value != 0)
          fail(environment, key + " is refused: polyfeas_batch prints nothing and solves each "
                                  "problem once (leave it out, or set it to 0).");
        break;
      case SettingUse::batch:
        if (value < 0) fail(environment, key + " must not be negative.");
        batch.threads = static_cast<std::int32_t>(value);
        break;
    }
  }
  batch.solver.verbose = batch.solver.verbose_refinement = batch.solver.debug = 0;
  return batch;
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
  std::string problems;
  if (mxIsComplex(value)) problems += std::string("parameter ") + name + " must be real.\n";
  if (!mxIsClass(value, "double"))
    problems += std::string("parameter ") + name + " must be a full matrix of doubles.\n";
  if (mxIsSparse(value)) problems += std::string("parameter ") + name + " must be a full matrix.\n";
  return problems;
}

struct Problems {
  const double *A = nullptr;
  const double *b = nullptr;
  std::size_t count = 0;
};

// params.A (42x8xN, or 42x8) and params.b (42xN with the same N); every
// failed check of both is named before the call ends.
Problems read_parameters(DefaultFloatingPointEnvironment &environment, const mxArray *params) {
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
    if (!shaped) {
      problems += "A must be size (42,8,N), not (" + dims_text(A) + ").\n";
    } else {
      batch.count = ndims == 3 ? static_cast<std::size_t>(dims[2]) : 1;
      have_count = true;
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
    if (!shaped) {
      problems += have_count ? "b must be size (42," + std::to_string(batch.count) +
                                   ") as A holds " + std::to_string(batch.count) +
                                   (batch.count == 1 ? " problem" : " problems") + ", not (" +
                                   dims_text(b) + ").\n"
                             : "b must be size (42,N), not (" + dims_text(b) + ").\n";
    }
    const std::string class_problem = class_problems(b, "b");
    problems += class_problem;
    if (shaped && class_problem.empty()) batch.b = mxGetPr(b);
  }

  if (!problems.empty()) fail(environment, problems + "invalid parameters found.");
  return batch;
}

mxArray *make_struct(int field_count, const char **field_names) {
  const mwSize dims[1] = {1};
  return mxCreateStructArray(1, dims, field_count, field_names);
}

// A 1xN row of one value of every result.
template <class Value>
void set_row_field(mxArray *structure, const char *name, const std::vector<polyfeas_result> &results,
                   Value value) {
  mxArray *row = mxCreateDoubleMatrix(1, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(structure, 0, name, row);
  double *out = mxGetPr(row);
  for (std::size_t k = 0; k < results.size(); ++k) out[k] = value(results[k]);
}

mxArray *make_status(const std::vector<polyfeas_result> &results) {
  const char *names[] = {"optval",      "gap",         "steps",
                         "converged",   "max_violation",
                         "certified_feasible", "certificate", "infeasible_radius", "verdict"};
  mxArray *status = make_struct(9, names);
  set_row_field(status, "optval", results, [](const polyfeas_result &r) { return r.optval; });
  set_row_field(status, "gap", results, [](const polyfeas_result &r) { return r.gap; });
  set_row_field(status, "steps", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.steps); });
  set_row_field(status, "converged", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.converged); });
  set_row_field(status, "max_violation", results,
                [](const polyfeas_result &r) { return r.max_violation; });
  set_row_field(status, "certified_feasible", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.certified_feasible); });
  mxArray *certificate =
      mxCreateDoubleMatrix(n_ineq, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(status, 0, "certificate", certificate);
  double *out = mxGetPr(certificate);
  for (std::size_t k = 0; k < results.size(); ++k)
    for (int i = 0; i < n_ineq; ++i) out[i + n_ineq * k] = results[k].certificate[i];
  set_row_field(status, "infeasible_radius", results,
                [](const polyfeas_result &r) { return r.infeasible_radius; });
  set_row_field(status, "verdict", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.verdict); });
  return status;
}

mxArray *make_vars(const std::vector<polyfeas_result> &results) {
  const char *names[] = {"lambda"};
  mxArray *vars = make_struct(1, names);
  mxArray *lambda =
      mxCreateDoubleMatrix(n_primal, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(vars, 0, "lambda", lambda);
  double *out = mxGetPr(lambda);
  for (std::size_t k = 0; k < results.size(); ++k)
    for (int j = 0; j < n_primal; ++j) out[j + n_primal * k] = results[k].lambda[j];
  return vars;
}

}  // namespace

POLYFEAS_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  DefaultFloatingPointEnvironment environment;
  if (nrhs == 0)
    fail(environment, "Not enough arguments: You need to specify at least the parameters.\n");
  const BatchSettings settings = read_settings(environment, nrhs >= 2 ? prhs[1] : nullptr);
  const Problems problems = read_parameters(environment, prhs[0]);

  std::vector<polyfeas_result> results;
  try {
    results.resize(problems.count);
  } catch (const std::bad_alloc &) {
    fail(environment, "polyfeas_batch: not enough memory for " + std::to_string(problems.count) +
                          " results.");
  }
  if (problems.count > 0)
    solve_batch(problems.A, problems.b, problems.count, settings.solver, results.data(),
                settings.threads);

  // A host gives one result slot when the caller asks for none or one, so the
  // second is written only when it was asked for.
  if (nlhs >= 2) plhs[1] = make_status(results);
  plhs[0] = make_vars(results);
}
