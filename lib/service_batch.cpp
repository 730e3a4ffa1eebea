// Batches of problems on every core: chunks of problems handed out one at a
// time to worker threads, each taking its chunk from the caller's source and
// solving it side by side in the lanes of the fastest build. No worker
// outlives the call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "fp_environment.h"
#include "service.h"
#include "core.h"
#include "proofs/infeasibility.h"
#include "row_scaling.h"

namespace polyfeas {
namespace {

struct Batch {
  const ChunkSource &source;
  std::size_t count;
  const Settings &settings;
  polyfeas_result *results;
  ProblemShape shape;
  std::size_t workers;
  std::size_t largest;  // problems in a chunk at most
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

// Doubles left uninitialised: a source that hands over problems where they
// lie never touches its room.
using Room = std::unique_ptr<double[]>;

// A thread's room for a chunk: the source's copy of it in the batch's
// layout, its problems padded to 42 x 8 where they are smaller, and its
// rows scaled by powers of two for settings that ask for it.
struct ChunkRoom {
  Room A, b, padded_A, padded_b, scaled_A, scaled_b, factor, c, padded_c;
  std::unique_ptr<std::uint8_t[]> given;
  std::unique_ptr<Answer[]> answers;
  // The proofs that stopped problems proven infeasible, where that stop is on.
  std::unique_ptr<InfeasibilityProof[]> stopping_proofs;

  ChunkRoom(const Batch &batch, std::size_t problems) : answers(new Answer[problems]) {
    if (batch.source.objectives != nullptr) {
      c.reset(new double[problems * static_cast<std::size_t>(batch.shape.cols)]);
      padded_c.reset(new double[problems * n_primal]);
      given.reset(new std::uint8_t[problems]);
    }
    const auto rows = static_cast<std::size_t>(batch.shape.rows);
    A.reset(new double[problems * rows * static_cast<std::size_t>(batch.shape.cols)]);
    b.reset(new double[problems * rows]);
    if (batch.shape != full_shape) {
      padded_A.reset(new double[problems * n_ineq * n_primal]);
      padded_b.reset(new double[problems * n_ineq]);
    }
    if (batch.settings.stop_when_infeasible) stopping_proofs.reset(new InfeasibilityProof[problems]);
    if (batch.settings.scale_rows) {
      scaled_A.reset(new double[problems * n_ineq * n_primal]);
      scaled_b.reset(new double[problems * n_ineq]);
      factor.reset(new double[problems * n_ineq]);
    }
  }
};

// A chunk's problems as the solver takes them: the source's where they are
// 42 x 8, else padded into the thread's room.
ChunkProblems chunk_problems(const Batch &batch, std::size_t first, std::size_t count,
                             ChunkRoom &room) {
  const ChunkProblems given =
      batch.source.problems(batch.source.user, first, count, room.A.get(), room.b.get());
  if (batch.shape == full_shape) return given;
  const std::size_t rows = static_cast<std::size_t>(batch.shape.rows);
  const std::size_t size = rows * static_cast<std::size_t>(batch.shape.cols);
  for (std::size_t k = 0; k < count; ++k)
    pad_problem(batch.shape, given.A + k * size, rows, given.b + k * rows,
                room.padded_A.get() + k * (n_ineq * n_primal), room.padded_b.get() + k * n_ineq);
  return {room.padded_A.get(), room.padded_b.get()};
}

// A chunk's objectives as the solver takes them: c padded to 8 entries a
// problem with zeros, in the thread's room.
Objectives chunk_objectives(const Batch &batch, std::size_t first, std::size_t count,
                            ChunkRoom &room) {
  if (batch.source.objectives == nullptr) return {};
  const ChunkObjectives given =
      batch.source.objectives(batch.source.user, first, count, room.c.get(), room.given.get());
  if (given.c == nullptr) return {};
  const auto cols = static_cast<std::size_t>(batch.shape.cols);
  double *padded = room.padded_c.get();
  for (std::size_t k = 0; k < count; ++k) {
    const bool has = given.given == nullptr || given.given[k] != 0;
    for (std::size_t j = 0; j < n_primal; ++j)
      padded[k * n_primal + j] = has && j < cols ? given.c[k * cols + j] : 0.0;
  }
  return {padded, given.given};
}

// Solves a chunk and writes its results, unless the batch stopped meanwhile.
void solve_chunk(Batch &batch, std::size_t first, std::size_t count, const Interrupt &stop,
                 ChunkRoom &room) {
  Answer *answers = room.answers.get();
  const auto [A, b] = chunk_problems(batch, first, count, room);
  const Objectives objectives = chunk_objectives(batch, first, count, room);
  const bool scaling = batch.settings.scale_rows != 0;
  CallerRows caller;
  caller.stopping_proofs = room.stopping_proofs.get();
  if (scaling) {
    for (std::size_t k = 0; k < count; ++k)
      scale_rows(A + k * (n_ineq * n_primal), b + k * n_ineq,
                 room.scaled_A.get() + k * (n_ineq * n_primal), room.scaled_b.get() + k * n_ineq,
                 room.factor.get() + k * n_ineq);
    caller = {A, b, room.factor.get(), room.stopping_proofs.get()};
  }
  if (!fastest_build().solve_many(scaling ? room.scaled_A.get() : A,
                                  scaling ? room.scaled_b.get() : b, count, batch.settings,
                                  answers, &stop, caller, objectives))
    return;
  polyfeas_result *results = batch.source.room != nullptr
                                 ? batch.source.room(batch.source.user, first, count)
                                 : batch.results + first;
  for (std::size_t k = 0; k < count; ++k) {
    if (scaling) {
      const double *z = answers[k].z;
      double duals[n_ineq];
      caller_duals(z, room.factor.get() + k * n_ineq, duals);
      std::memcpy(answers[k].z, duals, sizeof duals);
    }
    // A stop proven infeasible has formed the proof of these duals already.
    const InfeasibilityProof *stopping_proof =
        answers[k].stop_reason == stopped_infeasible ? &room.stopping_proofs[k] : nullptr;
    results[k] = result_of(A + k * (n_ineq * n_primal), b + k * n_ineq, answers[k],
                           batch.settings.infeasible_radius_goal, batch.shape, stopping_proof,
                           objective_c_of(objectives, k),
                           {batch.settings.objective_radius, batch.settings.objective_gap_goal});
  }
  if (batch.source.solved != nullptr) batch.source.solved(batch.source.user, first, count);
}

// Takes chunks until none is left or the batch is stopped; the caller's
// interrupt, on the thread that may ask it, before each chunk and within it.
void work_through(Batch &batch, const Interrupt *caller, ChunkRoom &room) {
  const DefaultFloatingPointEnvironment environment;
  Stop stop_state{&batch, caller};
  const Interrupt stop{stop_pending, &stop_state};
  for (;;) {
    if (stop_pending(&stop_state)) return;
    std::size_t first = batch.next.load(std::memory_order_relaxed);
    std::size_t size;
    do {
      if (first >= batch.count) return;
      size = next_chunk_size(batch.count - first, batch.workers, batch.largest);
    } while (!batch.next.compare_exchange_weak(first, first + size, std::memory_order_relaxed));
    solve_chunk(batch, first, size, stop, room);
  }
}

// How often the calling thread, done with its own chunks, asks the
// caller's interrupt while the other threads finish theirs.
constexpr auto interrupt_poll = std::chrono::milliseconds(10);

// Counts the threads that help the caller and are still solving.
class Helpers {
 public:
  void started() {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  void finished() {
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) all_done_.notify_one();
  }
  // Until every helper has finished, asking `stop` now and then, so that
  // an interrupt stops them rather than waiting for their last chunks.
  void wait(Stop &stop) {
    std::unique_lock lock(mutex_);
    const auto done = [this] { return running_ == 0; };
    if (stop.caller == nullptr) return all_done_.wait(lock, done);
    while (!all_done_.wait_for(lock, interrupt_poll, done)) {
      lock.unlock();
      stop_pending(&stop);
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::size_t running_ = 0;  // guarded by mutex_
};

// Problems that lie one after another, handed over where they lie.
struct LaidOut {
  const double *A;
  const double *b;
  std::size_t A_size, b_size;  // doubles a problem
};

ChunkProblems laid_out_problems(void *user, std::size_t first, std::size_t, double *, double *) {
  const LaidOut &problems = *static_cast<const LaidOut *>(user);
  return {problems.A + first * problems.A_size, problems.b + first * problems.b_size};
}

}  // namespace

std::size_t largest_chunk_for(const Settings &settings) {
  return settings.scale_rows ? smallest_chunk : largest_chunk;
}

std::size_t next_chunk_size(std::size_t left, std::size_t threads, std::size_t largest) {
  const std::size_t share = left / std::max<std::size_t>(threads, 1);
  return std::min(left, std::clamp(share, smallest_chunk, std::max(largest, smallest_chunk)));
}

std::size_t chunk_count(std::size_t count, std::size_t threads, std::size_t largest) {
  std::size_t chunks = 0;
  for (std::size_t first = 0; first < count; ++chunks)
    first += next_chunk_size(count - first, threads, largest);
  return chunks;
}

int available_cores() {
#if defined(__linux__)
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return CPU_COUNT(&cores);
#endif
  const unsigned cores_here = std::thread::hardware_concurrency();
  return cores_here > 0 ? static_cast<int>(cores_here) : 1;
}

bool solve_batch(const ChunkSource &source, std::size_t count, const Settings &settings,
                 polyfeas_result *results, int threads, const Interrupt *interrupt,
                 ProblemShape shape) {
  Settings shaped = settings;
  shaped.proof_rows = shape.rows;
  const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads)
                                         : static_cast<std::size_t>(available_cores());
  const std::size_t largest = largest_chunk_for(shaped);
  const std::size_t workers =
      std::max<std::size_t>(1, std::min(wanted, chunk_count(count, wanted, largest)));
  Batch batch{source, count, shaped, results, shape, workers, largest};
  // Every thread's room, made here, so that a lack of memory is the
  // caller's exception rather than the end of the process on a helper.
  std::vector<ChunkRoom> rooms;
  rooms.reserve(workers);
  for (std::size_t t = 0; t < workers; ++t) rooms.emplace_back(batch, std::min(largest, count));
  Helpers running;
  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) {
    running.started();
    try {
      helpers.emplace_back([&batch, &running, &room = rooms[t]] {
        work_through(batch, nullptr, room);
        running.finished();
      });
    } catch (const std::system_error &) {
      running.finished();
      break;  // no more threads to be had: the others take the chunks
    }
  }
  work_through(batch, interrupt, rooms[0]);
  Stop stop{&batch, interrupt};
  running.wait(stop);
  for (std::thread &helper : helpers) helper.join();
  return !batch.stopped;
}

bool solve_batch(const double *A, const double *b, std::size_t count, const Settings &settings,
                 polyfeas_result *results, int threads, const Interrupt *interrupt,
                 ProblemShape shape) {
  const auto rows = static_cast<std::size_t>(shape.rows);
  LaidOut problems{A, b, rows * static_cast<std::size_t>(shape.cols), rows};
  const ChunkSource source{laid_out_problems, &problems};
  return solve_batch(source, count, settings, results, threads, interrupt, shape);
}

}  // namespace polyfeas
