// Batches of problems on every core: chunks of problems handed out one at a
// time to worker threads, each solving its chunk side by side in the lanes of
// the fastest build. No worker outlives the call.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "fp_environment.h"
#include "service.h"
#include "core.h"
#include "row_scaling.h"

namespace polyfeas {
namespace {

// Problems per chunk: enough to fill the lanes many times over, few enough
// that every thread gets its share and that an interrupt is soon noticed.
constexpr std::size_t chunk_size = 64;

struct Batch {
  const double *A;
  const double *b;
  std::size_t count;
  const Settings &settings;
  polyfeas_result *results;
  ProblemShape shape;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
};

// What stops a solve in a chunk: the batch stopped by another thread, or,
// on the calling thread alone, the caller's interrupt, which then stops the
// batch for every thread.
struct Stop {
  Batch *batch;
  const Interrupt *caller;  // null on the workers
};

bool stop_pending(void *user) {
  const Stop &stop = *static_cast<const Stop *>(user);
  if (stop.batch->stopped.load(std::memory_order_relaxed)) return true;
  const Interrupt *caller = stop.caller;
  if (caller == nullptr || caller->pending == nullptr || !caller->pending(caller->user)) return false;
  stop.batch->stopped = true;
  return true;
}

// A chunk's problems as the solver takes them: the caller's own where they
// are 42 x 8, else padded into the thread's buffers.
struct PaddedChunk {
  std::vector<double> A;
  std::vector<double> b;
};

struct ChunkProblems {
  const double *A;
  const double *b;
};

ChunkProblems chunk_problems(const Batch &batch, std::size_t first, std::size_t count,
                             PaddedChunk &padded) {
  const std::size_t rows = static_cast<std::size_t>(batch.shape.rows);
  const std::size_t size = rows * static_cast<std::size_t>(batch.shape.cols);
  const double *A = batch.A + first * size;
  const double *b = batch.b + first * rows;
  if (batch.shape == full_shape) return {A, b};
  padded.A.resize(chunk_size * n_ineq * n_primal);
  padded.b.resize(chunk_size * n_ineq);
  for (std::size_t k = 0; k < count; ++k)
    pad_problem(batch.shape, A + k * size, rows, b + k * rows,
                padded.A.data() + k * (n_ineq * n_primal), padded.b.data() + k * n_ineq);
  return {padded.A.data(), padded.b.data()};
}

// A chunk's rows scaled by powers of two, for settings that ask for it.
struct ScaledChunk {
  std::vector<double> A, b, factor;

  explicit ScaledChunk(const Settings &settings)
      : A(settings.scale_rows ? chunk_size * n_ineq * n_primal : 0),
        b(settings.scale_rows ? chunk_size * n_ineq : 0),
        factor(b.size()) {}
};

// Solves a chunk and writes its results, unless the batch stopped meanwhile.
void solve_chunk(Batch &batch, std::size_t first, std::size_t count, const Interrupt &stop,
                 PaddedChunk &padded, ScaledChunk &scaled) {
  Answer answers[chunk_size];
  const auto [A, b] = chunk_problems(batch, first, count, padded);
  const bool scaling = batch.settings.scale_rows != 0;
  CallerRows caller;
  if (scaling) {
    for (std::size_t k = 0; k < count; ++k)
      scale_rows(A + k * (n_ineq * n_primal), b + k * n_ineq,
                 scaled.A.data() + k * (n_ineq * n_primal), scaled.b.data() + k * n_ineq,
                 scaled.factor.data() + k * n_ineq);
    caller = {A, b, scaled.factor.data()};
  }
  if (!fastest_build().solve_many(scaling ? scaled.A.data() : A, scaling ? scaled.b.data() : b,
                                  count, batch.settings, answers, &stop, caller))
    return;
  for (std::size_t k = 0; k < count; ++k) {
    if (scaling) {
      const double *z = answers[k].z;
      double duals[n_ineq];
      caller_duals(z, scaled.factor.data() + k * n_ineq, duals);
      std::memcpy(answers[k].z, duals, sizeof duals);
    }
    batch.results[first + k] = result_of(A + k * (n_ineq * n_primal), b + k * n_ineq, answers[k],
                                         batch.settings.infeasible_radius_goal, batch.shape);
  }
}

// Takes chunks until none is left or the batch is stopped; the caller's
// interrupt, on the thread that may ask it, before each chunk and within it.
void work_through(Batch &batch, const Interrupt *caller) {
  const DefaultFloatingPointEnvironment environment;
  Stop stop_state{&batch, caller};
  const Interrupt stop{stop_pending, &stop_state};
  PaddedChunk padded;
  ScaledChunk scaled(batch.settings);
  for (;;) {
    if (stop_pending(&stop_state)) return;
    const std::size_t first = batch.next.fetch_add(chunk_size);
    if (first >= batch.count) return;
    solve_chunk(batch, first, std::min(chunk_size, batch.count - first), stop, padded,
                scaled);
  }
}

}  // namespace

int available_cores() {
#if defined(__linux__)
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return CPU_COUNT(&cores);
#endif
  const unsigned cores_here = std::thread::hardware_concurrency();
  return cores_here > 0 ? static_cast<int>(cores_here) : 1;
}

bool solve_batch(const double *A, const double *b, std::size_t count, const Settings &settings,
                 polyfeas_result *results, int threads, const Interrupt *interrupt,
                 ProblemShape shape) {
  Settings shaped = settings;
  shaped.proof_rows = shape.rows;
  Batch batch{A, b, count, shaped, results, shape};
  const std::size_t chunks = (count + chunk_size - 1) / chunk_size;
  const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads)
                                         : static_cast<std::size_t>(available_cores());
  const std::size_t workers = std::max<std::size_t>(1, std::min(wanted, chunks));
  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      helpers.emplace_back([&batch] { work_through(batch, nullptr); });
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the others take the chunks
    }
  }
  work_through(batch, interrupt);
  for (std::thread &helper : helpers) helper.join();
  return !batch.stopped;
}

}  // namespace polyfeas
