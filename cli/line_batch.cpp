#include "line_batch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch_inputs.h"
#include "fast_line.h"
#include "host.h"
#include "large_pages.h"
#include "service.h"
#include "line_reader.h"
#include "problem_json.h"
#include "results.h"
#include "settings_table.h"

namespace cli {
namespace {

using polyfeas::ProblemShape;
using polyfeas::Settings;
using polyfeas::batch_inputs::BatchSettings;
using polyfeas::batch_inputs::Read;
// Why a line gave no result; its identifier is null for a line the tool could not read.
using LineError = polyfeas::batch_inputs::InputError;

// A slot of a block holds a problem of any size, the largest being 42x8;
// a smaller one lies at its start, column-major with leading dimension m.
constexpr std::size_t problem_A_size = 42 * 8, problem_b_size = 42, problem_c_size = 8;

// Lines per task: each task's lines are read, solved and written by one
// thread. Tasks of at least the library's smallest chunk keep its lanes
// busy; four tasks or more for each thread of a full block share the
// block's work out evenly; at most the library's largest chunk.
std::size_t lines_per_task(std::size_t threads) {
  return std::clamp<std::size_t>(block_lines / (4 * threads), polyfeas::smallest_chunk,
                                 polyfeas::largest_chunk);
}

// The verdict of a result that no solve wrote (the run was interrupted).
constexpr std::int32_t unsolved = -1;

const LineError interrupted_error{"polyfeas:interrupted", "interrupted."};

// A line's settings structure (null: none given) as the solver's settings,
// or why they cannot be: the one place where a line's settings are checked.
Read<BatchSettings> line_settings(const mxArray *settings) {
  return polyfeas::batch_inputs::read_settings(settings);
}

// A problem line of a block: its settings and its problem's shape, or its
// error.
struct Entry {
  std::size_t line = 0;
  std::optional<LineError> error;
  Settings settings{};
  ProblemShape shape = polyfeas::full_shape;
  bool has_objective = false;  // params.c given: its n entries in the line's c slot
};

Entry failed(std::size_t line, LineError error) { return Entry{line, std::move(error), {}}; }

// The host layer keeps a registry of its live arrays, as MATLAB does, which
// one thread at a time may change: whatever builds or frees its arrays holds
// this lock. So at most one tree of a long line exists at a time, too.
std::mutex host_arrays;

// The line read as a problem file is read, then checked as polyfeas_batch
// checks its inputs: every form of a problem, every message.
Entry read_general(const LineReader::Line &line, double *A, double *b, double *c) {
  const std::lock_guard<std::mutex> hold(host_arrays);
  std::vector<host::Value> inputs;
  try {
    inputs = problem_inputs(line.text, line.number);
  } catch (const std::exception &error) {  // not a problem, or no memory for it
    return failed(line.number, LineError{nullptr, error.what()});
  }
  if (inputs.empty())
    return failed(line.number,
                  LineError{polyfeas::batch_inputs::not_enough_arguments,
                            "Not enough arguments: You need to specify at least the parameters.\n"});
  auto settings = line_settings(inputs.size() > 1 ? inputs[1].get() : nullptr);
  if (settings.error) return failed(line.number, std::move(*settings.error));
  auto problems = polyfeas::batch_inputs::read_parameters(inputs[0].get());
  if (problems.error) return failed(line.number, std::move(*problems.error));
  const ProblemShape shape = problems.value.shape;
  const auto rows = static_cast<std::size_t>(shape.rows);
  std::copy_n(problems.value.A, rows * static_cast<std::size_t>(shape.cols), A);
  std::copy_n(problems.value.b, rows, b);
  const double *objective = problems.value.c;
  if (objective != nullptr) std::copy_n(objective, static_cast<std::size_t>(shape.cols), c);
  return Entry{line.number, {}, settings.value.solver, shape, objective != nullptr};
}

// What a thread keeps from one line to the next: its parser, and the
// settings of the last settings text it met, as lines of a batch mostly
// share theirs.
struct Worker {
  FastLineReader fast;
  std::string settings_text;
  std::optional<Read<BatchSettings>> settings;
  std::vector<polyfeas_result> results;  // a group's, the room kept for the next

  // Null for settings that the general reader must explain.
  const Read<BatchSettings> *settings_of(std::string_view text) {
    if (settings && text == settings_text) return &*settings;
    settings.reset();
    const std::lock_guard<std::mutex> hold(host_arrays);
    try {
      const host::Value structure = settings_input(text);
      settings = line_settings(structure.get());
      settings_text = text;
    } catch (const std::exception &) {
      return nullptr;
    }
    return &*settings;
  }
};

Entry read_line(const LineReader::Line &line, Worker &worker, double *A, double *b, double *c) {
  if (line.too_long)
    return failed(line.number, LineError{nullptr, "the line is longer than " +
                                                      std::to_string(max_input_bytes) + " bytes"});
  std::optional<std::string_view> settings_text;
  if (!worker.fast.read(line.text, A, b, settings_text)) return read_general(line, A, b, c);
  static const Settings defaults = line_settings(nullptr).value.solver;
  if (!settings_text) return Entry{line.number, {}, defaults};
  const Read<BatchSettings> *settings = worker.settings_of(*settings_text);
  if (settings == nullptr) return read_general(line, A, b, c);
  if (settings->error) return failed(line.number, *settings->error);
  return Entry{line.number, {}, settings->value.solver};
}

// Threads kept for the whole run, one per worker after the first, that run
// the tasks of one phase of a block after another with the calling thread.
class Crew {
 public:
  using Task = std::function<void(std::size_t, Worker &)>;

  explicit Crew(std::vector<Worker> &workers) : workers_(workers) {
    for (std::size_t k = 1; k < workers.size(); ++k) {
      try {
        threads_.emplace_back(&Crew::serve, this, std::ref(workers[k]));
      } catch (const std::system_error &) {  // no more threads: the others do the work
        break;
      }
    }
  }

  ~Crew() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_) thread.join();
  }

  // Runs tasks 0..count-1; the first exception of a task is raised here
  // once every thread has stopped.
  void run(std::size_t count, const Task &task) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      task_ = &task;
      count_ = count;
      next_ = 0;
      busy_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
    work(workers_[0]);
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return busy_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void serve(Worker &worker) {
    std::size_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      work(worker);
      const std::lock_guard<std::mutex> hold(lock_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  void work(Worker &worker) {
    try {
      for (std::size_t t; (t = next_++) < count_;) (*task_)(t, worker);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!failure_) failure_ = std::current_exception();
      next_ = count_;
    }
  }

  std::vector<Worker> &workers_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::size_t generation_ = 0, busy_ = 0, count_ = 0;
  bool stopping_ = false;
  const Task *task_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::exception_ptr failure_;
};

bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}
bool same_bits(std::int32_t x, std::int32_t y) { return x == y; }

bool same_settings(const Settings &x, const Settings &y) {
#define POLYFEAS_SAME_SETTING(key, kind, value, use, help) &&same_bits(x.key, y.key)
  return true POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SAME_SETTING);
#undef POLYFEAS_SAME_SETTING
}

// The problems of a block that share their settings and their shape,
// solved in one call.
struct Group {
  Settings settings;
  ProblemShape shape;
  std::vector<std::size_t> slots;  // where in the block, ascending

  bool holds(const Entry &entry) const {
    return shape == entry.shape && same_settings(settings, entry.settings);
  }
};

// Room for values that are each written before they are read, left
// unfilled: filling a block's tens of megabytes would cost more than
// reading its lines.
template <class T>
class Room {
 public:
  void make_room(std::size_t size) {
    if (size > size_) {
      values_ = std::make_unique_for_overwrite<T[]>(size);
      prefer_large_pages(values_.get(), size * sizeof(T));
      size_ = size;
    }
  }
  T &operator[](std::size_t k) { return values_[k]; }
  const T &operator[](std::size_t k) const { return values_[k]; }

 private:
  std::unique_ptr<T[]> values_;
  std::size_t size_ = 0;
};

struct Block {
  std::size_t task_lines = polyfeas::smallest_chunk;
  std::vector<LineReader::Line> problem_lines;
  std::vector<Entry> entries;           // one per problem line
  Room<double> A, b, c;                 // a slot per problem line
  std::vector<polyfeas_result> results;
  std::vector<std::string> output;      // one text per task

  std::size_t tasks() const { return (entries.size() + task_lines - 1) / task_lines; }

  void take_problem_lines(const std::vector<LineReader::Line> &lines) {
    problem_lines.clear();
    for (const auto &line : lines)
      if (line.too_long || line.text.find_first_not_of(" \t\r") != std::string_view::npos)
        problem_lines.push_back(line);
    entries.assign(problem_lines.size(), Entry{});
    A.make_room(problem_lines.size() * problem_A_size);
    b.make_room(problem_lines.size() * problem_b_size);
    c.make_room(problem_lines.size() * problem_c_size);
    results.resize(problem_lines.size());
  }

  std::size_t first_of(std::size_t task) const { return task * task_lines; }
  std::size_t end_of(std::size_t task) const {
    return std::min(entries.size(), (task + 1) * task_lines);
  }

  // The groups of the problems of slots [first, end).
  std::vector<Group> groups(std::size_t first, std::size_t end) const {
    std::vector<Group> groups;
    std::size_t last = 0;
    for (std::size_t slot = first; slot < end; ++slot) {
      if (entries[slot].error) continue;
      const Entry &entry = entries[slot];
      if (groups.empty() || !groups[last].holds(entry)) {
        last = 0;
        while (last < groups.size() && !groups[last].holds(entry)) ++last;
        if (last == groups.size()) groups.push_back(Group{entry.settings, entry.shape, {}});
      }
      groups[last].slots.push_back(slot);
    }
    return groups;
  }
};

// A group's problems and results, handed to the library a chunk at a time:
// the problems where they lie, when they are 42x8 and lie side by side, or
// else copied from their slots; each chunk's results put in their slots.
struct GroupChunks {
  Block &block;
  const Group &group;
  const polyfeas_result *results;  // one per problem of the group

  static polyfeas::ChunkProblems problems(void *user, std::size_t first, std::size_t count,
                                          double *A, double *b) {
    const GroupChunks &chunks = *static_cast<const GroupChunks *>(user);
    const std::size_t *slots = &chunks.group.slots[first];
    const Block &block = chunks.block;
    if (chunks.group.shape == polyfeas::full_shape && slots[count - 1] - slots[0] + 1 == count)
      return {&block.A[slots[0] * problem_A_size], &block.b[slots[0] * problem_b_size]};
    const auto b_size = static_cast<std::size_t>(chunks.group.shape.rows);
    const std::size_t A_size = b_size * static_cast<std::size_t>(chunks.group.shape.cols);
    for (std::size_t k = 0; k < count; ++k) {
      std::copy_n(&block.A[slots[k] * problem_A_size], A_size, A + k * A_size);
      std::copy_n(&block.b[slots[k] * problem_b_size], b_size, b + k * b_size);
    }
    return {A, b};
  }

  // The objectives of the lines that give params.c, copied from their slots.
  static polyfeas::ChunkObjectives objectives(void *user, std::size_t first, std::size_t count,
                                              double *c, std::uint8_t *given) {
    const GroupChunks &chunks = *static_cast<const GroupChunks *>(user);
    const std::size_t *slots = &chunks.group.slots[first];
    const auto cols = static_cast<std::size_t>(chunks.group.shape.cols);
    for (std::size_t k = 0; k < count; ++k) {
      given[k] = chunks.block.entries[slots[k]].has_objective;
      if (given[k]) std::copy_n(&chunks.block.c[slots[k] * problem_c_size], cols, c + k * cols);
    }
    return {c, given};
  }

  static void solved(void *user, std::size_t first, std::size_t count) {
    const GroupChunks &chunks = *static_cast<const GroupChunks *>(user);
    for (std::size_t k = first; k < first + count; ++k)
      chunks.block.results[chunks.group.slots[k]] = chunks.results[k];
  }
};

// Solves a group of problems on the calling thread; false when the
// interrupt stopped it, the results of the problems it did not solve left
// as they were.
bool solve_group(Block &block, const Group &group, Worker &worker, const BatchRun &run) {
  if (worker.results.size() < group.slots.size()) worker.results.resize(group.slots.size());
  GroupChunks chunks{block, group, worker.results.data()};
  polyfeas::ChunkSource source{&GroupChunks::problems, &chunks, &GroupChunks::solved};
  source.objectives = &GroupChunks::objectives;
  return polyfeas::solve_batch(source, group.slots.size(), group.settings, worker.results.data(),
                               1, run.interrupt, group.shape);
}

void append_count(std::string &out, std::size_t count) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
}

// [x, y, ...] of at most POLYFEAS_ROWS numbers, laid out in a buffer and
// appended at once.
void append_numbers(std::string &out, const double *values, int count) {
  char text[POLYFEAS_ROWS * (json_number_bytes + 2) + 2];
  char *to = text;
  *to++ = '[';
  for (int k = 0; k < count; ++k) {
    if (k > 0) to = std::copy_n(", ", 2, to);
    to = write_json_number(to, values[k]);
  }
  *to++ = ']';
  out.append(text, static_cast<std::size_t>(to - text));
}

// The result of a problem of `shape`: lambda of its columns, the
// certificate of its rows.
void append_result_line(std::string &out, std::size_t number, const polyfeas_result &r,
                        ProblemShape shape, bool with_certificate) {
  out += "{\"line\": ";
  append_count(out, number);
  out += ", \"vars\": {";
  const char *separator = "";
  polyfeas::visit_result_fields(
      [&](const polyfeas::ResultField &field, const auto &member) {
        const bool in_vars = std::string_view(field.name) == "lambda";
        if (!with_certificate && std::string_view(field.name) == "certificate") return;
        ((out += separator) += '"') += field.name;
        out += "\": ";
        separator = ", ";
        using Member = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_array_v<Member>) {
          append_numbers(out, member, polyfeas::used_entries(field, shape.rows, shape.cols));
        } else {
          const char *name = nullptr;
          if constexpr (std::is_same_v<Member, std::int32_t>) name = polyfeas::code_name(field.kind, member);
          if (name != nullptr)
            ((out += '"') += name) += '"';  // a plain word
          else
            append_json_number(out, static_cast<double>(member));
        }
        if (in_vars) {
          out += "}, \"status\": {";
          separator = "";
        }
      },
      r);
  out += "}}\n";
}

void append_error_line(std::string &out, std::size_t number, const LineError &error) {
  out += "{\"line\": ";
  append_count(out, number);
  out += ", \"error\": " + json_string(error.message) + ", \"identifier\": ";
  out += error.identifier != nullptr ? json_string(error.identifier) : "null";
  out += "}\n";
}

// The answers of a task's lines, in order.
void format_task(Block &block, std::size_t task, const BatchRun &run) {
  std::string &out = block.output[task];
  out.clear();
  for (std::size_t slot = block.first_of(task); slot < block.end_of(task); ++slot) {
    const Entry &entry = block.entries[slot];
    if (entry.error) append_error_line(out, entry.line, *entry.error);
    else if (block.results[slot].verdict == unsolved)
      append_error_line(out, entry.line, interrupted_error);
    else
      append_result_line(out, entry.line, block.results[slot], entry.shape, run.with_certificate);
  }
}

// Each task's lines read, solved and their answers formatted by one thread,
// while the problems and results are in its caches. Once the interrupt has
// stopped a solve, no task solves any more: their lines get its error.
// False when interrupted.
bool run_tasks(Block &block, Crew &crew, const BatchRun &run) {
  std::atomic<bool> interrupted{false};
  block.output.resize(block.tasks());
  crew.run(block.tasks(), [&](std::size_t task, Worker &worker) {
    const std::size_t first = block.first_of(task), end = block.end_of(task);
    for (std::size_t slot = first; slot < end; ++slot) {
      block.entries[slot] = read_line(block.problem_lines[slot], worker,
                                      &block.A[slot * problem_A_size],
                                      &block.b[slot * problem_b_size],
                                      &block.c[slot * problem_c_size]);
      block.results[slot].verdict = unsolved;
    }
    for (const Group &group : block.groups(first, end))
      if (interrupted || !solve_group(block, group, worker, run)) interrupted = true;
    format_task(block, task, run);
  });
  return !interrupted;
}

// The answers of lines that were not solved, in order.
void format_unsolved(Block &block, Crew &crew, const BatchRun &run) {
  block.output.resize(block.tasks());
  crew.run(block.tasks(), [&](std::size_t task, Worker &) { format_task(block, task, run); });
}

// The answers of a block go out whole before the run waits for more input,
// so that the one who writes its lines can wait for their answers.
bool write_block(const Block &block, const BatchRun &run) {
  for (const std::string &text : block.output)
    if (!run.write(text)) return false;
  return !run.flush || run.flush();
}

bool any_error(const Block &block) {
  return std::any_of(block.entries.begin(), block.entries.end(),
                     [](const Entry &entry) { return entry.error.has_value(); });
}

// A first line that stops inside a value is a problem written over several
// lines: one error says so, rather than one per line.
std::optional<std::string> one_problem_per_line(const Block &block) {
  if (block.problem_lines.empty() || block.problem_lines.front().too_long ||
      !ends_inside_value(block.problem_lines.front().text))
    return std::nullopt;
  std::string out;
  append_error_line(out, block.problem_lines.front().number,
                    LineError{nullptr,
                              "the line ends inside a JSON value: --batch takes one problem per "
                              "line (JSON Lines); a problem written over several lines is read "
                              "without --batch"});
  return out;
}

}  // namespace

BatchOutcome run_batch(int descriptor, const BatchRun &run) {
  // Threads to read, solve and write lines on, up to a full block's tasks.
  const auto threads = static_cast<std::size_t>(
      std::max(1, run.threads > 0 ? run.threads : polyfeas::available_cores()));
  const std::size_t task_lines = lines_per_task(threads);
  std::vector<Worker> workers(std::min(threads, block_lines / task_lines));
  Crew crew(workers);
  LineReader reader(descriptor, run.interrupt);
  // The next block is read while this one is solved.
  std::vector<LineReader::Line> lines[2];
  auto read_ahead = [&reader, &lines](int which) {
    return std::async(std::launch::async, [&reader, &lines, which] {
      return reader.next_block(lines[which]);
    });
  };
  std::future<LineReader::Stop> next = read_ahead(0);
  // A reader that still waits for input when the run ends stops waiting.
  struct Cancel {
    LineReader &reader;
    std::future<LineReader::Stop> &next;
    ~Cancel() {
      reader.cancel();
      if (next.valid()) next.wait();
    }
  } cancel{reader, next};
  // A block's answers are written while the next block is solved; the
  // blocks take turns.
  Block blocks[2];
  blocks[0].task_lines = blocks[1].task_lines = task_lines;
  std::future<bool> written;  // the last block's write: false when it failed
  auto write_after_the_last = [&written, &run](const Block &block) {
    if (written.valid() && !written.get()) return false;
    written = std::async(std::launch::async, [&block, &run] { return write_block(block, run); });
    return true;
  };
  bool errors = false, first = true, interrupted = false;
  for (int which = 0;; which = 1 - which) {
    Block &block = blocks[which];
    // Waiting, the run takes the lines read so far rather than more input.
    if (next.wait_for(std::chrono::seconds(0)) != std::future_status::ready) reader.hand_over();
    const LineReader::Stop stop = next.get();
    block.take_problem_lines(lines[which]);
    if (stop == LineReader::Stop::more && !interrupted) next = read_ahead(1 - which);
    if (first) {
      first = false;
      if (const auto error = one_problem_per_line(block))
        return run.write(*error) ? BatchOutcome::some_line_failed : BatchOutcome::output_failed;
    }
    interrupted = interrupted || stop == LineReader::Stop::interrupted;
    if (interrupted) {
      for (std::size_t slot = 0; slot < block.entries.size(); ++slot)
        block.entries[slot] = failed(block.problem_lines[slot].number, interrupted_error);
      format_unsolved(block, crew, run);
    } else {
      interrupted = !run_tasks(block, crew, run);
    }
    errors = errors || any_error(block);
    if (stop == LineReader::Stop::failed) {
      errors = true;
      append_error_line(block.output.emplace_back(), reader.lines_read() + 1,
                        LineError{nullptr, "the input could not be read"});
    }
    if (!write_after_the_last(block)) return BatchOutcome::output_failed;
    // Once interrupted, the lines read meanwhile get their error too.
    if (!next.valid()) break;
  }
  if (!written.get()) return BatchOutcome::output_failed;
  if (interrupted) return BatchOutcome::interrupted;
  return errors ? BatchOutcome::some_line_failed : BatchOutcome::every_line_solved;
}

}  // namespace cli
