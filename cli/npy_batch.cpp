#include "npy_batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "batch_inputs.h"
#include "library.h"
#include "npy.h"
#include "problem_json.h"

namespace cli {
namespace {

constexpr std::size_t rows = POLYFEAS_ROWS, cols = POLYFEAS_COLS;
constexpr std::size_t problem_A_size = rows * cols;

// Problems a thread puts in the library's layout and solves at a time: the
// library's own chunk, which fills its lanes many times over.
constexpr std::size_t chunk_problems = 64;

// Problems per block, whose records are written while the next block is
// solved: hundreds of chunks, so that the threads finish a block close
// together; two blocks of records take 15 MB.
constexpr std::size_t block_problems = 16384;

// The fields of a record, each a member of polyfeas_result, in its order.
#define POLYFEAS_RECORD_FIELDS(X) \
  X(lambda)                       \
  X(optval)                       \
  X(gap)                          \
  X(steps)                        \
  X(converged)                    \
  X(max_violation)                \
  X(certified_feasible)           \
  X(certificate)                  \
  X(infeasible_radius)            \
  X(verdict)

template <class Member>
std::string field_descr(const char *name) {
  using Element = std::remove_all_extents_t<Member>;
  static_assert(std::is_same_v<Element, double> || std::is_same_v<Element, std::int32_t>,
                "a record field is a float64 or an int32, or an array of them");
  std::string descr = std::string("('") + name + "', '" +
                      (std::is_same_v<Element, double> ? "<f8" : "<i4") + "'";
  if constexpr (std::is_array_v<Member>) descr += ", (" + std::to_string(std::extent_v<Member>) + ",)";
  return descr + ")";
}

#define POLYFEAS_RECORD_SIZE(name) +sizeof(polyfeas_result::name)
constexpr std::size_t record_size = 0 POLYFEAS_RECORD_FIELDS(POLYFEAS_RECORD_SIZE);
#undef POLYFEAS_RECORD_SIZE

// The record of a result: its fields packed, without the struct's padding.
void pack_record(const polyfeas_result &result, unsigned char *record) {
#define POLYFEAS_PACK_FIELD(name)                        \
  std::memcpy(record, &result.name, sizeof result.name); \
  record += sizeof result.name;
  POLYFEAS_RECORD_FIELDS(POLYFEAS_PACK_FIELD)
#undef POLYFEAS_PACK_FIELD
}

struct Refusal {
  std::string message;
};

// The problems of both files, checked against each other.
struct Inputs {
  npy::MappedFile A_file, b_file;
  const unsigned char *A = nullptr;  // C order: problem k's row i, column j at (k*42 + i)*8 + j
  const unsigned char *b = nullptr;  // problem k's entry i at k*42 + i
  std::size_t count = 0;

  Inputs(const std::string &A_path, const std::string &b_path)
      : A_file(A_path), b_file(b_path) {
    const npy::Float64Array A_array = npy::read_float64(A_file);
    const npy::Float64Array b_array = npy::read_float64(b_file);
    const auto &A_shape = A_array.shape, &b_shape = b_array.shape;
    if (A_shape.size() != 3 || A_shape[1] != rows || A_shape[2] != cols)
      throw Refusal{A_path + ": its shape is " + npy::shape_text(A_shape) +
                    ", not (N, 42, 8) for N problems"};
    if (b_shape.size() != 2 || b_shape[1] != rows)
      throw Refusal{b_path + ": its shape is " + npy::shape_text(b_shape) +
                    ", not (N, 42) for N problems"};
    if (A_shape[0] != b_shape[0])
      throw Refusal{b_path + " holds " + std::to_string(b_shape[0]) + " problems and " + A_path +
                    " " + std::to_string(A_shape[0])};
    A = A_array.values;
    b = b_array.values;
    count = A_shape[0];
  }
};

double value_at(const unsigned char *values, std::size_t index) {
  double value;
  std::memcpy(&value, values + index * sizeof value, sizeof value);
  return value;
}

// Problems first .. first + count - 1 in the library's layout: A column-major
// within each problem.
void load_chunk(const Inputs &inputs, std::size_t first, std::size_t count, double *A, double *b) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t problem = first + k;
    double *A_k = A + k * problem_A_size;
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j)
        A_k[i + rows * j] = value_at(inputs.A, (problem * rows + i) * cols + j);
    std::memcpy(b + k * rows, inputs.b + problem * rows * sizeof(double), rows * sizeof(double));
  }
}

// Standard output or a file, with the first failure to write kept.
class Output {
 public:
  explicit Output(const std::string &path)
      : name_(path.empty() ? "standard output" : path),
        file_(path.empty() ? stdout : std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) error_ = errno != 0 ? errno : EIO;
  }
  ~Output() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  }

  bool write(const void *data, std::size_t size) {
    if (error_ == 0 && std::fwrite(data, 1, size, file_) != size) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
  }

  // Flushes (closes a file); false, with the reason on standard error, when
  // any write failed.
  bool finish() {
    if (file_ != nullptr && error_ == 0) {
      const bool flushed = file_ == stdout ? std::fflush(file_) == 0 : std::fclose(file_) == 0;
      if (file_ != stdout) file_ = nullptr;
      if (!flushed) error_ = errno != 0 ? errno : EIO;
    }
    if (error_ == 0) return true;
    std::fprintf(stderr, "polyfeas: cannot write to %s: %s\n", name_.c_str(),
                 std::strerror(error_));
    return false;
  }

 private:
  std::string name_;
  std::FILE *file_;
  int error_ = 0;
};

// Runs `work` on a thread of its own while the caller goes on, or at once
// where no thread is to be had; done on destruction.
class Beside {
 public:
  explicit Beside(std::function<void()> work) {
    try {
      thread_ = std::thread(work);
    } catch (const std::system_error &) {
      work();
    }
  }
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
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

enum class Solved { all, interrupted, output_failed };

// What every thread of a run shares. Only the calling thread asks the
// caller's interrupt; once it says yes, every thread stops at its next chunk,
// or within it where the library asks.
struct Run {
  const Inputs &inputs;
  const polyfeas::Settings &settings;
  const polyfeas::Interrupt *caller;
  std::atomic<bool> stopped{false};
};

struct Stop {
  Run *run;
  bool asks_caller;
};

bool stop_pending(void *user) {
  const Stop &stop = *static_cast<const Stop *>(user);
  if (stop.run->stopped.load(std::memory_order_relaxed)) return true;
  const polyfeas::Interrupt *caller = stop.run->caller;
  if (!stop.asks_caller || caller == nullptr || caller->pending == nullptr ||
      !caller->pending(caller->user))
    return false;
  stop.run->stopped = true;
  return true;
}

// A block of problems and the place of their records, taken a chunk at a time.
struct BlockWork {
  std::size_t first, count;
  unsigned char *records;
  std::atomic<std::size_t> next{0};
};

// Takes chunks of the block until none is left: each put in the library's
// layout, solved by its batch on this thread, and packed as records.
void solve_chunks(BlockWork &block, Run &run, bool asks_caller) {
  std::vector<double> A(chunk_problems * problem_A_size), b(chunk_problems * rows);
  std::vector<polyfeas_result> results(chunk_problems);
  Stop stop_state{&run, asks_caller};
  const polyfeas::Interrupt stop{stop_pending, &stop_state};
  for (;;) {
    if (stop_pending(&stop_state)) return;
    const std::size_t first = block.next.fetch_add(chunk_problems);
    if (first >= block.count) return;
    const std::size_t count = std::min(chunk_problems, block.count - first);
    load_chunk(run.inputs, block.first + first, count, A.data(), b.data());
    if (!polyfeas::solve_batch(A.data(), b.data(), count, run.settings, results.data(), 1, &stop))
      return;
    for (std::size_t k = 0; k < count; ++k)
      pack_record(results[k], block.records + (first + k) * record_size);
  }
}

// Solves a block on `threads` threads, the calling one among them.
void solve_block(BlockWork &block, Run &run, std::size_t threads) {
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&block, &run] { solve_chunks(block, run, false); });
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the others take the chunks
    }
  }
  solve_chunks(block, run, true);
  for (std::thread &helper : helpers) helper.join();
}

// Block after block on every thread asked for, while a thread beside them
// writes the records of the block before.
Solved solve_all(const Inputs &inputs, const polyfeas::Settings &settings, const NpyBatchRun &run,
                 Output &output) {
  const std::size_t wanted = run.threads > 0 ? static_cast<std::size_t>(run.threads)
                                             : static_cast<std::size_t>(polyfeas::available_cores());
  // Left uninitialised: every byte is written by the threads before it is written out.
  const std::size_t buffer_size = std::min(block_problems, inputs.count) * record_size;
  const std::unique_ptr<unsigned char[]> records[2] = {
      std::unique_ptr<unsigned char[]>(new unsigned char[buffer_size]),
      std::unique_ptr<unsigned char[]>(new unsigned char[buffer_size])};
  Run shared{inputs, settings, run.interrupt};
  bool written = true;
  std::size_t written_before = 0;  // records of the block before, to write
  for (std::size_t first = 0, k = 0; first < inputs.count; first += block_problems, ++k) {
    BlockWork block{first, std::min(block_problems, inputs.count - first), records[k % 2].get()};
    {
      const Beside writer([&] {
        if (written_before > 0) written = output.write(records[(k + 1) % 2].get(), written_before);
      });
      const std::size_t chunks = (block.count + chunk_problems - 1) / chunk_problems;
      solve_block(block, shared, std::max<std::size_t>(1, std::min(wanted, chunks)));
    }
    if (!written) return Solved::output_failed;
    if (shared.stopped) return Solved::interrupted;
    written_before = block.count * record_size;
  }
  if (written_before > 0 && !output.write(records[(inputs.count - 1) / block_problems % 2].get(),
                                          written_before))
    return Solved::output_failed;
  return Solved::all;
}

}  // namespace

std::string result_record_descr() {
  std::string descr = "[";
#define POLYFEAS_FIELD_DESCR(name) \
  descr += (descr.size() > 1 ? ", " : "") + field_descr<decltype(polyfeas_result::name)>(#name);
  POLYFEAS_RECORD_FIELDS(POLYFEAS_FIELD_DESCR)
#undef POLYFEAS_FIELD_DESCR
  return descr + "]";
}

int run_npy_batch(const NpyBatchRun &run) {
  std::optional<Inputs> inputs;
  polyfeas::Settings settings;
  try {
    settings = settings_of(run);
    inputs.emplace(run.A_path, run.b_path);
  } catch (const Refusal &refusal) {
    std::fprintf(stderr, "polyfeas: %s\n", refusal.message.c_str());
    return 2;
  } catch (const npy::FormatError &error) {
    std::fprintf(stderr, "polyfeas: %s\n", error.what());
    return 2;
  }
  Output output(run.output_path);
  const std::string header = npy::record_header(result_record_descr(), inputs->count);
  Solved solved = Solved::output_failed;
  if (output.write(header.data(), header.size())) {
    try {
      solved = solve_all(*inputs, settings, run, output);
    } catch (const std::bad_alloc &) {
      std::fprintf(stderr, "polyfeas: --batch-npy: no memory for a block of problems\n");
      return 1;
    }
  }
  const bool finished = output.finish();
  if (solved == Solved::interrupted) std::fprintf(stderr, "polyfeas: interrupted.\n");
  return finished && solved == Solved::all ? 0 : 1;
}

}  // namespace cli
