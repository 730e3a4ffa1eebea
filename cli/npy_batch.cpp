#include "npy_batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch_inputs.h"
#include "service.h"
#include "npy.h"
#include "output_file.h"
#include "problem_json.h"
#include "result_records.h"

namespace cli {
namespace {

using polyfeas::ProblemShape;

// Problems a thread puts in the library's layout and solves at a time: the
// library's own chunk, which fills its lanes many times over.
constexpr std::size_t chunk_problems = 64;

// Problems per block, whose records are written while the next block is
// solved: hundreds of chunks, so that the threads finish a block close
// together; two blocks of records take 15 MB.
constexpr std::size_t block_problems = 16384;

struct Refusal {
  std::string message;
};

// The problems of both files, checked against each other.
struct Inputs {
  npy::MappedFile A_file, b_file;
  std::optional<npy::MappedFile> c_file;
  const unsigned char *A = nullptr;  // C order: problem k's row i, column j at (k*m + i)*n + j
  const unsigned char *b = nullptr;  // problem k's entry i at k*m + i
  const unsigned char *c = nullptr;  // problem k's entry j at k*n + j; null: no objectives
  std::size_t count = 0;
  ProblemShape shape = polyfeas::full_shape;  // m x n

  Inputs(const std::string &A_path, const std::string &b_path, const std::string &c_path)
      : A_file(A_path), b_file(b_path) {
    const npy::Float64Array A_array = npy::read_float64(A_file);
    const npy::Float64Array b_array = npy::read_float64(b_file);
    const auto &A_shape = A_array.shape, &b_shape = b_array.shape;
    if (A_shape.size() != 3 || !polyfeas::shape_taken(A_shape[1], A_shape[2]))
      throw Refusal{A_path + ": its shape is " + npy::shape_text(A_shape) +
                    ", not (N, 42, 8) for N problems; it may have fewer rows or columns, "
                    "(N, m, n) with 1 <= m <= 42 and 1 <= n <= 8"};
    shape = {static_cast<int>(A_shape[1]), static_cast<int>(A_shape[2])};
    const std::string m = std::to_string(shape.rows);
    // (N, m, 1), a column per problem, holds the same values in the same order.
    const bool columns = b_shape.size() == 3 && b_shape[2] == 1;
    if ((b_shape.size() != 2 && !columns) || b_shape[1] != A_shape[1])
      throw Refusal{b_path + ": its shape is " + npy::shape_text(b_shape) + ", not (N, " + m +
                    ") or (N, " + m + ", 1) for N problems of the " + m + " rows of " + A_path + "'s"};
    if (A_shape[0] != b_shape[0])
      throw Refusal{b_path + " holds " + std::to_string(b_shape[0]) + " problems and " + A_path +
                    " " + std::to_string(A_shape[0])};
    A = A_array.values;
    b = b_array.values;
    count = A_shape[0];
    if (!c_path.empty()) read_objectives(c_path, A_path);
  }

 private:
  // c of shape (N, n), every entry finite, as the library takes them.
  void read_objectives(const std::string &c_path, const std::string &A_path) {
    c_file.emplace(c_path);
    const npy::Float64Array c_array = npy::read_float64(*c_file);
    const std::string n = std::to_string(shape.cols);
    if (c_array.shape.size() != 2 || c_array.shape[0] != count ||
        c_array.shape[1] != static_cast<std::size_t>(shape.cols))
      throw Refusal{c_path + ": its shape is " + npy::shape_text(c_array.shape) + ", not (" +
                    std::to_string(count) + ", " + n + ") for the problems of " + A_path + "'s"};
    for (std::size_t k = 0; k < count * static_cast<std::size_t>(shape.cols); ++k) {
      double entry;
      std::memcpy(&entry, c_array.values + k * sizeof entry, sizeof entry);
      if (!(entry - entry == 0.0))
        throw Refusal{c_path + ": entry " + std::to_string(k) + " is not finite (NaN or Inf)"};
    }
    c = c_array.values;
  }
};

double value_at(const unsigned char *values, std::size_t index) {
  double value;
  std::memcpy(&value, values + index * sizeof value, sizeof value);
  return value;
}

// Problems first .. first + count - 1 in the library's layout: A column-major
// within each problem, with leading dimension m.
void load_chunk(const Inputs &inputs, std::size_t first, std::size_t count, double *A, double *b) {
  const std::size_t rows = static_cast<std::size_t>(inputs.shape.rows);
  const std::size_t cols = static_cast<std::size_t>(inputs.shape.cols);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t problem = first + k;
    double *A_k = A + k * rows * cols;
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j)
        A_k[i + rows * j] = value_at(inputs.A, (problem * rows + i) * cols + j);
    std::memcpy(b + k * rows, inputs.b + problem * rows * sizeof(double), rows * sizeof(double));
  }
}

// A chunk loaded by load_chunk, handed to the library as it lies, with its
// objectives where the inputs have them.
struct LoadedChunk {
  const double *A, *b, *c;

  static polyfeas::ChunkProblems problems(void *user, std::size_t, std::size_t, double *,
                                          double *) {
    const auto &chunk = *static_cast<const LoadedChunk *>(user);
    return {chunk.A, chunk.b};
  }
  static polyfeas::ChunkObjectives objectives(void *user, std::size_t, std::size_t, double *,
                                              std::uint8_t *) {
    return {static_cast<const LoadedChunk *>(user)->c, nullptr};
  }
};

polyfeas::Settings settings_of(const NpyBatchRun &run) {
  host::Value given;
  if (!run.settings_json.empty()) {
    try {
      given = settings_input(run.settings_json);
    } catch (const InputError &error) {
      throw Refusal{std::string("--settings: ") + error.what()};
    }
  }
  const auto settings = polyfeas::batch_inputs::read_settings(given.get());
  if (settings.error) throw Refusal{"--settings: " + settings.error->message};
  return settings.value.solver;
}

enum class Solved { all, interrupted, output_failed, no_thread };

// How often the calling thread, while it waits for a block, asks the
// caller's interrupt.
constexpr auto interrupt_poll = std::chrono::milliseconds(10);

// The problems go to the threads a chunk at a time, in order; their records
// into one of two blocks of records, which the calling thread writes out in
// order once every chunk of the block is packed. A thread waits before a
// chunk of block k until block k - 2, whose place it takes, is written.
class Pipeline {
 public:
  Pipeline(const Inputs &inputs, const polyfeas::Settings &settings)
      : inputs_(inputs),
        settings_(settings),
        record_size_(polyfeas::record_size(inputs.shape)),
        buffer_size_(std::min(block_problems, inputs.count) * record_size_),
        blocks_((inputs.count + block_problems - 1) / block_problems),
        packed_(blocks_, 0) {
    // Left uninitialised: each byte is packed before its block is written.
    for (auto &buffer : records_) buffer.reset(new unsigned char[buffer_size_]);
  }

  // Takes chunks until none is left or the run stops.
  void work() {
    const std::size_t rows = static_cast<std::size_t>(inputs_.shape.rows);
    std::vector<double> A(chunk_problems * rows * static_cast<std::size_t>(inputs_.shape.cols));
    std::vector<double> b(chunk_problems * rows);
    const auto cols = static_cast<std::size_t>(inputs_.shape.cols);
    std::vector<double> c(inputs_.c != nullptr ? chunk_problems * cols : 0);
    std::vector<polyfeas_result> results(chunk_problems);
    const polyfeas::Interrupt stop{[](void *self) { return static_cast<Pipeline *>(self)->stopped(); },
                                   this};
    for (;;) {
      const std::size_t first = next_.fetch_add(chunk_problems);
      if (first >= inputs_.count || stopped()) return;
      const std::size_t block = first / block_problems;
      const std::size_t count = std::min(chunk_problems, inputs_.count - first);
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return written_ + 2 > block || stopped(); });
      }
      if (stopped()) return;
      load_chunk(inputs_, first, count, A.data(), b.data());
      if (inputs_.c != nullptr)
        std::memcpy(c.data(), inputs_.c + first * cols * sizeof(double), count * cols * sizeof(double));
      LoadedChunk chunk{A.data(), b.data(), c.data()};
      polyfeas::ChunkSource source{&LoadedChunk::problems, &chunk};
      if (inputs_.c != nullptr) source.objectives = &LoadedChunk::objectives;
      if (!polyfeas::solve_batch(source, count, settings_, results.data(), 1, &stop,
                                 inputs_.shape))
        return;
      unsigned char *records = records_[block % 2].get() + (first % block_problems) * record_size_;
      for (std::size_t k = 0; k < count; ++k)
        polyfeas::pack_record(results[k], inputs_.shape, records + k * record_size_);
      const std::lock_guard lock(mutex_);
      packed_[block] += count;
      if (packed_[block] == block_count(block)) changed_.notify_all();
    }
  }

  // Writes the blocks in order as they are packed, asking `interrupt`
  // meanwhile; how the run ended.
  Solved write_out(OutputFile &output, const polyfeas::Interrupt *interrupt) {
    for (std::size_t block = 0; block < blocks_; ++block) {
      if (!wait_until_packed(block, interrupt)) return stop(Solved::interrupted);
      if (!output.write(records_[block % 2].get(), block_count(block) * record_size_))
        return stop(Solved::output_failed);
      const std::lock_guard lock(mutex_);
      written_ = block + 1;
      changed_.notify_all();
    }
    return Solved::all;
  }

  // Ends the run: the threads stop at their next chunk, or within it where
  // the library asks.
  Solved stop(Solved why) {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
    return why;
  }

 private:
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  std::size_t block_count(std::size_t block) const {
    return std::min(block_problems, inputs_.count - block * block_problems);
  }

  bool wait_until_packed(std::size_t block, const polyfeas::Interrupt *interrupt) {
    std::unique_lock lock(mutex_);
    while (packed_[block] < block_count(block)) {
      if (interrupt != nullptr && interrupt->pending != nullptr && interrupt->pending(interrupt->user))
        return false;
      changed_.wait_for(lock, interrupt_poll);
    }
    return true;
  }

  const Inputs &inputs_;
  const polyfeas::Settings &settings_;
  const std::size_t record_size_, buffer_size_, blocks_;
  std::unique_ptr<unsigned char[]> records_[2];
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> packed_;  // records packed, per block
  std::size_t written_ = 0;          // blocks written out
};

// Solves on the threads asked for while the calling thread writes the
// records out.
Solved solve_all(const Inputs &inputs, const polyfeas::Settings &settings, const NpyBatchRun &run,
                 OutputFile &output) {
  if (inputs.count == 0) return Solved::all;
  const std::size_t wanted = run.threads > 0 ? static_cast<std::size_t>(run.threads)
                                             : static_cast<std::size_t>(polyfeas::available_cores());
  const std::size_t chunks = (inputs.count + chunk_problems - 1) / chunk_problems;
  Pipeline pipeline(inputs, settings);
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < std::min(wanted, chunks); ++t) {
    try {
      workers.emplace_back([&pipeline] { pipeline.work(); });
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the others take the chunks
    }
  }
  const Solved solved = workers.empty() ? Solved::no_thread : pipeline.write_out(output, run.interrupt);
  if (solved != Solved::all) pipeline.stop(solved);
  for (std::thread &worker : workers) worker.join();
  return solved;
}

// Why the records cannot go where the run would write them: onto one of
// its inputs, which a write would destroy while it is read.
std::optional<std::string> output_refusal(const NpyBatchRun &run) {
  std::vector<NamedInput> inputs{{run.A_path, identity_of(run.A_path)},
                                 {run.b_path, identity_of(run.b_path)}};
  if (!run.c_path.empty()) inputs.push_back({run.c_path, identity_of(run.c_path)});
  const bool to_file = !run.output_path.empty();
  const NamedInput *input =
      input_written_by(to_file ? identity_of(run.output_path) : standard_output_identity(), inputs);
  if (input == nullptr) return std::nullopt;
  return (to_file ? "-o " + run.output_path : std::string("standard output")) + " is the input " +
         input->path + " (the same file): the records would overwrite it; write them to another file";
}

}  // namespace

int run_npy_batch(const NpyBatchRun &run) {
  std::optional<Inputs> inputs;
  polyfeas::Settings settings;
  try {
    settings = settings_of(run);
    inputs.emplace(run.A_path, run.b_path, run.c_path);
  } catch (const Refusal &refusal) {
    std::fprintf(stderr, "polyfeas: %s\n", refusal.message.c_str());
    return 2;
  } catch (const npy::FormatError &error) {
    std::fprintf(stderr, "polyfeas: %s\n", error.what());
    return 2;
  }
  if (const std::optional<std::string> refusal = output_refusal(run)) {
    std::fprintf(stderr, "polyfeas: %s\n", refusal->c_str());
    return 2;
  }
  OutputFile output(run.output_path);
  const std::string header =
      npy::record_header(polyfeas::record_descr(inputs->shape), inputs->count);
  Solved solved = Solved::output_failed;
  if (output.write(header.data(), header.size())) {
    try {
      solved = solve_all(*inputs, settings, run, output);
    } catch (const std::bad_alloc &) {
      std::fprintf(stderr, "polyfeas: --batch-npy: no memory for a block of problems\n");
      return 1;
    }
  }
  const bool finished = output.finish(solved == Solved::all);
  if (solved == Solved::interrupted) std::fprintf(stderr, "polyfeas: interrupted.\n");
  if (solved == Solved::no_thread) std::fprintf(stderr, "polyfeas: --batch-npy: no thread to solve on\n");
  return finished && solved == Solved::all ? 0 : 1;
}

}  // namespace cli
