// The library's side of the --batch measurement: the wall time of
// polyfeas_solve_batch on problems stored as raw little-endian doubles
// (A as 42x8 column-major, then b, problem after problem), with the
// default settings, as the tool's --batch solves lines without settings.
//   polyfeas_batch_file_solve PROBLEMS.f64 THREADS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "polyfeas/polyfeas.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROBLEMS.f64 THREADS\n", argv[0]);
    return 2;
  }
  std::FILE *file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  constexpr std::size_t per_problem = POLYFEAS_ROWS * POLYFEAS_COLS + POLYFEAS_ROWS;
  std::vector<double> values;
  double chunk[per_problem];
  while (std::fread(chunk, sizeof(double), per_problem, file) == per_problem)
    values.insert(values.end(), chunk, chunk + per_problem);
  std::fclose(file);
  const std::size_t count = values.size() / per_problem;
  std::vector<double> A, b;
  A.reserve(count * POLYFEAS_ROWS * POLYFEAS_COLS);
  b.reserve(count * POLYFEAS_ROWS);
  for (std::size_t k = 0; k < count; ++k) {
    const double *problem = &values[k * per_problem];
    A.insert(A.end(), problem, problem + POLYFEAS_ROWS * POLYFEAS_COLS);
    b.insert(b.end(), problem + POLYFEAS_ROWS * POLYFEAS_COLS, problem + per_problem);
  }
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  std::vector<polyfeas_result> results(count);
  const auto start = std::chrono::steady_clock::now();
  const int status = polyfeas_solve_batch(count, A.data(), b.data(), &settings, results.data(),
                                          std::atoi(argv[2]));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::size_t converged = 0;
  for (const polyfeas_result &result : results) converged += result.converged != 0;
  std::printf("%zu problems, %zu converged, %.3f s, %.2f us per problem\n", count, converged,
              took.count(), 1e6 * took.count() / static_cast<double>(count));
  return status;
}
