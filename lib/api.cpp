// The C library: polyfeas_solve and its settings, on a context of its own
// per call, so that any number of threads may solve at once.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "fp_environment.h"
#include "library.h"
#include "polyfeas.h"
#include "settings_table.h"

namespace polyfeas {
namespace {

#define POLYFEAS_CHECK_C_FIELD(key, kind, value, help)                                    \
  static_assert(                                                                          \
      std::is_same_v<decltype(polyfeas_settings::key), setting_type<SettingKind::kind>>, \
      "polyfeas_settings::" #key " has the type its description gives");
POLYFEAS_SOLVER_SETTINGS(POLYFEAS_CHECK_C_FIELD)
#undef POLYFEAS_CHECK_C_FIELD

void apply(const polyfeas_settings &from, Settings &to) {
#define POLYFEAS_COPY_SETTING(key, kind, value, help) to.key = from.key;
  POLYFEAS_SOLVER_SETTINGS(POLYFEAS_COPY_SETTING)
#undef POLYFEAS_COPY_SETTING
}

}  // namespace

double max_violation(const double *A, const double *b, const double *lambda) {
  double largest = -INFINITY;
  for (int i = 0; i < n_ineq; i++) {
    double row = A[i] * lambda[0];
    for (int j = 1; j < n_primal; j++) row = row + A[i + n_ineq * j] * lambda[j];
    const double violation = row - b[i];
    if (std::isnan(violation)) return violation;
    if (violation > largest) largest = violation;
  }
  return largest;
}

void solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result) {
  Context context{};
  apply(settings, context.settings);
  context.console = {settings.print, settings.print_user};
  std::memcpy(context.params.A, A, sizeof context.params.A);
  std::memcpy(context.params.b, b, sizeof context.params.b);

  const SolverBuild &build = fastest_build();
  const int steps = build.solve(context);
  Workspace &work = context.work;
  work.optval = build.eval_objv(context);
  if (context.settings.max_iters <= 0) work.gap = build.eval_gap(context);

  std::memcpy(result.lambda, context.vars.lambda, sizeof result.lambda);
  result.optval = work.optval;
  result.gap = work.gap;
  result.steps = steps;
  result.converged = work.converged;
  result.max_violation = max_violation(A, b, result.lambda);
}

}  // namespace polyfeas

extern "C" {

POLYFEAS_API void polyfeas_default_settings(polyfeas_settings *settings) {
  if (settings == nullptr) return;
  *settings = polyfeas_settings{};
#define POLYFEAS_SET_DEFAULT(key, kind, value, help) settings->key = value;
  POLYFEAS_SOLVER_SETTINGS(POLYFEAS_SET_DEFAULT)
#undef POLYFEAS_SET_DEFAULT
  settings->verbose = 0;
}

POLYFEAS_API int polyfeas_solve(const double *A, const double *b,
                                const polyfeas_settings *settings, polyfeas_result *result) {
  if (A == nullptr || b == nullptr || result == nullptr) return 1;
  polyfeas_settings defaults;
  if (settings == nullptr) {
    polyfeas_default_settings(&defaults);
    settings = &defaults;
  }
  const polyfeas::DefaultFloatingPointEnvironment environment;
  polyfeas::solve_problem(A, b, *settings, *result);
  return 0;
}

POLYFEAS_API const char *polyfeas_version(void) { return POLYFEAS_VERSION; }

}  // extern "C"
