// The C library's functions: the C interface of include/polyfeas/polyfeas.h
// over solve.cpp and batch.cpp.
#include "fp_environment.h"
#include "library.h"
#include "polyfeas.h"
#include "settings_table.h"

extern "C" {

POLYFEAS_API void polyfeas_default_settings(polyfeas_settings *settings) {
  if (settings == nullptr) return;
  *settings = polyfeas_settings{};
#define POLYFEAS_SET_DEFAULT(key, kind, value, use, help) settings->key = value;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SET_DEFAULT)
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

POLYFEAS_API int polyfeas_solve_batch(size_t count, const double *A, const double *b,
                                      const polyfeas_settings *settings,
                                      polyfeas_result *results, int threads) {
  if (threads < 0) return 1;
  if (count == 0) return 0;
  if (A == nullptr || b == nullptr || results == nullptr) return 1;
  polyfeas_settings defaults;
  if (settings == nullptr) {
    polyfeas_default_settings(&defaults);
    settings = &defaults;
  }
  const polyfeas::DefaultFloatingPointEnvironment environment;
  polyfeas::solve_batch(A, b, count, polyfeas::solver_settings(*settings), results, threads);
  return 0;
}

POLYFEAS_API const char *polyfeas_version(void) { return POLYFEAS_VERSION; }

POLYFEAS_API const char *polyfeas_verdict_name(int32_t verdict) {
  return polyfeas::verdict_name(verdict);
}

}  // extern "C"
