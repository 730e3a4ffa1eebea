/* A C program that solves a problem with the polyfeas library: the problem
 * is examples/feasible.json, written by polyfeas --emit-c (problem.c), so
 * that lambda has the bits the plug-in gives on that file. Prints lambda,
 * each value with its bits, and the status.
 *
 * With CMake:      find_package(polyfeas) and link polyfeas::polyfeas
 *                  (CMakeLists.txt here; -DEMBED_STATIC=ON links
 *                  polyfeas::polyfeas_static);
 * with pkg-config: cc embed.c problem.c $(pkg-config --cflags --libs polyfeas)
 *                     -Wl,-rpath,$(pkg-config --variable=libdir polyfeas)
 *                  or, all static:
 *                  cc -static embed.c problem.c $(pkg-config --static --cflags --libs polyfeas) */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <polyfeas/polyfeas.h>

#include "problem.h"

int main(void) {
  polyfeas_settings settings;
  polyfeas_result result;
  int j;

  load_problem();
  polyfeas_default_settings(&settings);
  if (polyfeas_solve(params.A, params.b, &settings, &result) != 0) {
    fprintf(stderr, "polyfeas_solve refused its arguments\n");
    return 1;
  }
  printf("polyfeas %s\n", polyfeas_version());
  for (j = 0; j < POLYFEAS_COLS; j++) {
    uint64_t bits;
    memcpy(&bits, &result.lambda[j], sizeof bits);
    printf("lambda[%d] = %.17g (0x%016" PRIx64 ")\n", j, result.lambda[j], bits);
  }
  printf("steps = %d, converged = %d, gap = %.6g, max_violation = %.6g\n", (int)result.steps,
         (int)result.converged, result.gap, result.max_violation);
  return result.converged ? 0 : 3;
}
