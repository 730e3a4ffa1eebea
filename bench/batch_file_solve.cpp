// The library's side of the --batch and front-end measurements: the wall
// time of polyfeas_solve_batch on problems stored as raw little-endian
// doubles (A as 42x8 column-major, then b, problem after problem), with the
// default settings, as the tool's --batch solves lines without settings.
//   polyfeas_batch_file_solve PROBLEMS.f64 THREADS [CALLS]
//       the fastest of CALLS back-to-back calls (default 1)
//   polyfeas_batch_file_solve PROBLEMS.f64 --against-loop CALLS
//       the speed-up from 1 thread to every core of the batch and of a
//       register-only loop, interleaved, each the fastest of CALLS calls
//   polyfeas_batch_file_solve --result-bytes
//       sizeof(polyfeas_result), for callers that hold results in bytes
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "measure.h"
#include "polyfeas/polyfeas.h"

namespace {

struct Problems {
  std::vector<double> A, b;
  std::size_t count = 0;
};

bool read_problems(const char *path, Problems &problems) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  constexpr std::size_t A_size = POLYFEAS_ROWS * POLYFEAS_COLS;
  double problem[A_size + POLYFEAS_ROWS];
  while (std::fread(problem, sizeof(double), A_size + POLYFEAS_ROWS, file) ==
         A_size + POLYFEAS_ROWS) {
    problems.A.insert(problems.A.end(), problem, problem + A_size);
    problems.b.insert(problems.b.end(), problem + A_size, problem + A_size + POLYFEAS_ROWS);
    ++problems.count;
  }
  std::fclose(file);
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of `calls` back-to-back batches.
double batch_seconds(const Problems &problems, int threads, int calls,
                     std::vector<polyfeas_result> &results, int &status) {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  results.resize(problems.count);
  double best = 1e300;
  for (int call = 0; call < calls; ++call) {
    const auto start = std::chrono::steady_clock::now();
    status = polyfeas_solve_batch(problems.count, problems.A.data(), problems.b.data(), &settings,
                                  results.data(), threads);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

double loop_seconds(int threads, int calls) {
  constexpr std::int64_t steps = std::int64_t{1} << 27;
  double best = 1e300;
  for (int call = 0; call < calls; ++call)
    best = std::min(best, bench::register_loop_seconds(steps, threads));
  return best;
}

int cores() {
  cpu_set_t all;
  CPU_ZERO(&all);
  return sched_getaffinity(0, sizeof all, &all) == 0 ? CPU_COUNT(&all) : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--result-bytes") == 0) {
    std::printf("%zu\n", sizeof(polyfeas_result));
    return 0;
  }
  const bool against_loop = argc == 4 && std::strcmp(argv[2], "--against-loop") == 0;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: %s PROBLEMS.f64 THREADS [CALLS]\n"
                 "       %s PROBLEMS.f64 --against-loop CALLS\n"
                 "       %s --result-bytes\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  Problems problems;
  if (!read_problems(argv[1], problems)) return 2;
  const int calls = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<polyfeas_result> results;
  int status = 0;
  if (against_loop) {
    const int all = cores();
    const double loop_one = loop_seconds(1, calls);
    const double batch_one = batch_seconds(problems, 1, calls, results, status);
    const double loop_all = loop_seconds(all, calls);
    const double batch_all = batch_seconds(problems, all, calls, results, status);
    std::printf("%zu problems, %d threads: library speed-up %.3f, loop speed-up %.3f\n",
                problems.count, all, batch_one / batch_all, loop_one / loop_all);
    return status;
  }
  const double took =
      batch_seconds(problems, std::atoi(argv[2]), calls, results, status);
  std::size_t converged = 0;
  for (const polyfeas_result &result : results) converged += result.converged != 0;
  std::printf("%zu problems, %zu converged, %.3f s, %.2f us per problem\n", problems.count,
              converged, took, 1e6 * took / static_cast<double>(problems.count));
  return status;
}
