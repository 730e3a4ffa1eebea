// The C library's functions: the C interface of include/polyfeas/polyfeas.h
// over the library's service (service.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "fp_environment.h"
#include "service.h"
#include "core.h"
#include "settings_rule.h"
#include "settings_table.h"

namespace {

// The given settings, or the defaults for NULL.
polyfeas_settings settings_or_defaults(const polyfeas_settings *settings) {
  // The settings are returned as a copy, so a function that keeps it in a local checks and solves
  // with the same values. The NULL case goes through polyfeas_default_settings, so passing NULL
  // equals passing a struct that function has just filled.
  if (settings != nullptr) return *settings;
  polyfeas_settings defaults;
  polyfeas_default_settings(&defaults);
  return defaults;
}

// Translates the C struct into the library's own settings and asks the library's rule about those.
// A null return means the settings are accepted; otherwise the text says why not.
const char *refused_setting_reason(const polyfeas_settings &settings) {
  return polyfeas::refused_setting_reason(polyfeas::solver_settings(settings));
}

// The most problems whose A (the largest of a problem's buffers) still has
// a size in bytes that size_t and ptrdiff_t both hold.
constexpr std::size_t most_problems =
    static_cast<std::size_t>(PTRDIFF_MAX) / (sizeof(double) * POLYFEAS_ROWS * POLYFEAS_COLS);

// The largest leading dimension whose A has a size in bytes that size_t and
// ptrdiff_t both hold.
constexpr std::size_t largest_lda =
    static_cast<std::size_t>(PTRDIFF_MAX) / (sizeof(double) * POLYFEAS_COLS);

// Whether the bytes [first, first + size) and [other, other + other_size)
// share one, judged by address.
bool overlap(const void *first, std::size_t size, const void *other, std::size_t other_size) {
  // The addresses are compared as integers because C++ gives no dependable order between pointers
  // into different arrays. Both ranges are half open, so buffers that merely touch are accepted:
  // [0, 8) and [8, 16) pass the first test, 0 < 16, but fail the second, 8 < 8.
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const auto other_begin = reinterpret_cast<std::uintptr_t>(other);
  return begin < other_begin + other_size && other_begin < begin + size;
}

// Whether count results overlap count problems' A or b, of a_size and
// b_size doubles each.
bool results_overlap(std::size_t count, const double *A, std::size_t a_size, const double *b,
                     std::size_t b_size, const polyfeas_result *results) {
  // These products must not wrap around, or a real overlap could go unseen. Callers therefore
  // either pass a count of 1, with lda already held to largest_lda, or refuse counts above
  // most_problems first. Keep that order when adding a caller.
  const std::size_t results_size = count * sizeof(polyfeas_result);
  return overlap(results, results_size, A, count * sizeof(double) * a_size) ||
         overlap(results, results_size, b, count * sizeof(double) * b_size);
}

// The form for problems of full size, whose A is packed with no gap between columns.
bool results_overlap(std::size_t count, const double *A, const double *b,
                     const polyfeas_result *results) {
  return results_overlap(count, A, POLYFEAS_ROWS * POLYFEAS_COLS, b, POLYFEAS_ROWS, results);
}

// The C sizes as a shape the library takes.
polyfeas::ProblemShape shape_of(size_t m, size_t n) {
  // The narrowing to int relies on shape_taken having accepted m and n; each caller here has made
  // that check, directly or through problem_taken.
  return {static_cast<int>(m), static_cast<int>(n)};
}

// Whether every entry of v[0 .. size - 1] is finite.
bool all_finite(const double *v, std::size_t size) {
  // NaN fails this test as well as the two infinities. An empty range passes.
  return std::all_of(v, v + size, [](double x) { return std::isfinite(x); });
}

// Whether polyfeas_solve_problem takes `problem`, overlaps aside.
bool problem_taken(const polyfeas_problem &problem) {
  // The checks build on each other: the shape comes first because the later ones use m and n as
  // valid sizes. Of the numeric inputs only c and nearest are read for their values here; A and b
  // are only tested for being present.
  const std::size_t m = problem.m, n = problem.n;
  if (!polyfeas::shape_taken(m, n) || problem.lda < m || problem.lda > largest_lda) return false;
  if (problem.A == nullptr || problem.b == nullptr) return false;
  if (problem.start != nullptr) return false;
  // The flag has to be exactly 0 or 1 because the next step adds it up as a count.
  if (problem.deepest != 0 && problem.deepest != 1) return false;
  // Counts the goals asked for: a linear objective, a nearest point, or the deepest point. None
  // gives 0 and is accepted, c alone gives 1, and c together with deepest == 1 gives 2 and is
  // refused.
  const int asked = (problem.c != nullptr) + (problem.nearest != nullptr) + problem.deepest;
  if (asked > 1) return false;
  // The deepest point needs one column beyond the problem's own within the 8 that a padded problem
  // has: n = 7 leaves one, n = 8 leaves none.
  if (problem.deepest == 1 && n >= POLYFEAS_COLS) return false;  // no free column
  return (problem.c == nullptr || all_finite(problem.c, n)) &&
         (problem.nearest == nullptr || all_finite(problem.nearest, n));
}

// Whether count results overlap a problem's A, b or c.
bool result_overlaps(const polyfeas_problem &problem, const polyfeas_result *results,
                     std::size_t count) {
  // The size covers the whole results array, not just the result of this problem, so the product
  // needs count to be at most most_problems.
  const std::size_t results_size = count * sizeof(polyfeas_result);
  const std::size_t m = problem.m, n = problem.n;
  // With a leading dimension, the last column ends after m entries rather than lda. For m = 3, n =
  // 2 and lda = 5, A spans 5 * 1 + 3 = 8 doubles, not 10, so results may begin right after the
  // eighth. The unused entries between columns do count as part of A.
  return overlap(results, results_size, problem.A, (problem.lda * (n - 1) + m) * sizeof(double)) ||
         overlap(results, results_size, problem.b, m * sizeof(double)) ||
         (problem.c != nullptr && overlap(results, results_size, problem.c, n * sizeof(double))) ||
         (problem.nearest != nullptr &&
          overlap(results, results_size, problem.nearest, n * sizeof(double)));
}

// Why polyfeas_solve_problems refuses count problems and their results
// (given), or POLYFEAS_OK where it takes them.
int problems_refused(std::size_t count, const polyfeas_problem *problems,
                     const polyfeas_settings *settings, const polyfeas_result *results) {
  // The order of the checks decides which code a call with several mistakes gets: a bad problem,
  // then bad settings, then too many problems, then an overlap. With a count of 0 the loops do
  // nothing and only the settings can be refused.
  for (std::size_t k = 0; k < count; ++k)
    if (!problem_taken(problems[k])) return POLYFEAS_BAD_ARGUMENT;
  if (refused_setting_reason(settings_or_defaults(settings)) != nullptr)
    return POLYFEAS_BAD_SETTINGS;
  // This has to come before the overlap loop, which multiplies count by the size of a result.
  if (count > most_problems) return POLYFEAS_TOO_MANY;
  // Every problem is held against all the results, because results are written while other
  // problems are still to be read. If results[0] lay over the A of problems[1], solving the first
  // could spoil the input of the second.
  for (std::size_t k = 0; k < count; ++k)
    if (result_overlaps(problems[k], results, count)) return POLYFEAS_OVERLAP;
  return POLYFEAS_OK;
}

// Solves a problem that problem_taken takes, padded to 42 x 8 as
// polyfeas_solve_sized pads it, with c and nearest padded by zeros.
void solve_one_problem(const polyfeas_problem &problem, const polyfeas_settings &settings,
                       polyfeas_result &result) {
  double padded_A[POLYFEAS_ROWS * POLYFEAS_COLS], padded_b[POLYFEAS_ROWS];
  const polyfeas::ProblemShape shape = shape_of(problem.m, problem.n);
  polyfeas::pad_problem(shape, problem.A, problem.lda, problem.b, padded_A, padded_b);
  // Nothing is lost by passing on only A and b here: problem_taken refuses a problem that asks for
  // the deepest point and also gives c or nearest.
  if (problem.deepest == 1) {
    polyfeas::solve_deepest(padded_A, padded_b, settings, result, nullptr, shape);
    return;
  }
  // The initializers zero all 8 entries, and the copies fill the first n. With n = 3, entries 3 to
  // 7 stay zero and match the columns added by the padding.
  double padded_c[POLYFEAS_COLS] = {}, padded_nearest[POLYFEAS_COLS] = {};
  if (problem.c != nullptr) std::copy(problem.c, problem.c + problem.n, padded_c);
  if (problem.nearest != nullptr)
    std::copy(problem.nearest, problem.nearest + problem.n, padded_nearest);
  // The null pointers, not the zeros in the arrays, say that no objective or nearest point was
  // given. A caller's c that is all zeros is still passed on as a given objective.
  polyfeas::solve_problem(padded_A, padded_b, settings, result, nullptr, shape,
                          problem.c != nullptr ? padded_c : nullptr,
                          problem.nearest != nullptr ? padded_nearest : nullptr);
}

// The problems of one shape among those of polyfeas_solve_problems, as a
// batch's chunk source: problem k of the batch is problems[index[k]].
struct ProblemsOfShape {
  // The caller's whole array, not just the problems of this shape. Both pointers are borrowed and
  // must stay valid until solve_batch returns.
  const polyfeas_problem *problems;
  const std::size_t *index;
};

// Copies the problems first to first + count - 1 of the group into the buffers it is handed,
// closing the gaps that lda leaves between columns. It finds each one through the index, as
// neighbours in the batch need not be neighbours in the caller's array.
polyfeas::ChunkProblems records_chunk(void *user, std::size_t first, std::size_t count, double *A,
                                      double *b) {
  const auto &group = *static_cast<const ProblemsOfShape *>(user);
  for (std::size_t k = 0; k < count; ++k) {
    const polyfeas_problem &problem = group.problems[group.index[first + k]];
    const std::size_t m = problem.m, n = problem.n;
    // Column j of the chunk's problem k starts at (k * n + j) * m. For m = 3 and n = 2, column 1
    // of problem 1 starts at (1 * 2 + 1) * 3 = 9, after the six entries of problem 0 and the first
    // three of its own.
    for (std::size_t j = 0; j < n; ++j)
      std::copy(problem.A + problem.lda * j, problem.A + problem.lda * j + m, A + (k * n + j) * m);
    std::copy(problem.b, problem.b + m, b + k * m);
  }
  return {A, b};
}

// Companion of records_chunk for the objectives, with n entries of c per problem. One group may
// mix problems with and without an objective, so given[k] marks which is which.
polyfeas::ChunkObjectives records_objectives(void *user, std::size_t first, std::size_t count,
                                             double *c, std::uint8_t *given) {
  const auto &group = *static_cast<const ProblemsOfShape *>(user);
  for (std::size_t k = 0; k < count; ++k) {
    const polyfeas_problem &problem = group.problems[group.index[first + k]];
    given[k] = problem.c != nullptr;
    // Where a problem has no c, its n entries in the buffer are left unwritten, and given[k] is 0.
    if (problem.c != nullptr) std::copy(problem.c, problem.c + problem.n, c + k * problem.n);
  }
  return {c, given};
}

// Solves the problems of one shape, in the order of `index`, into their
// results, as the lanes of a batch.
void solve_problems_of_shape(const polyfeas_problem *problems, const std::vector<std::size_t> &index,
                             const polyfeas_settings &settings, polyfeas_result *results,
                             int threads) {
  // The index must not be empty. problems_by_shape ensures this by creating a list only together
  // with its first member. Since all members share one shape, the first stands for them all.
  const polyfeas_problem &first = problems[index.front()];
  ProblemsOfShape group{problems, index.data()};
  polyfeas::ChunkSource source{records_chunk, &group};
  source.objectives = records_objectives;
  // The batch writes its results side by side in the order of the group, so they are collected
  // here first and then spread to the caller's positions. With index {0, 2}, solved[1] ends up in
  // results[2].
  std::vector<polyfeas_result> solved(index.size());
  polyfeas::solve_batch(source, index.size(), polyfeas::solver_settings(settings), solved.data(),
                        threads, nullptr, shape_of(first.m, first.n));
  for (std::size_t k = 0; k < index.size(); ++k) results[index[k]] = solved[k];
}

// Whether a batch's lanes take the problem: one with at most a linear
// objective. The others are solved one at a time.
bool solved_in_lanes(const polyfeas_problem &problem) {
  return problem.nearest == nullptr && problem.deepest == 0;
}

// The positions of the problems that lanes take, a list per shape, the
// shapes in the order they first appear.
std::vector<std::vector<std::size_t>> problems_by_shape(const polyfeas_problem *problems,
                                                        std::size_t count) {
  // Maps a shape to its list's position in groups. The map sorts by shape, but it is used only for
  // lookup; the vector is what keeps the order of first appearance.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> group_of_shape;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < count; ++k) {
    if (!solved_in_lanes(problems[k])) continue;
    // A new shape is entered with the position its list is about to get, and the list is appended
    // right after; a known shape keeps its old position. Shapes (10, 3), (5, 2), (10, 3) give the
    // lists {0, 2} and {1}.
    const auto [place, added] =
        group_of_shape.try_emplace({problems[k].m, problems[k].n}, groups.size());
    if (added) groups.emplace_back();
    groups[place->second].push_back(k);
  }
  return groups;
}

// The library's interrupt that asks the caller's.
bool caller_pending(void *user) {
  // Any nonzero answer from the caller's function counts as a request to stop.
  const auto &interrupt = *static_cast<const polyfeas_interrupt *>(user);
  return interrupt.pending(interrupt.user) != 0;
}

// The library's interrupt of the caller's (none for NULL); false for one
// without its function.
bool library_interrupt(const polyfeas_interrupt *interrupt, polyfeas::Interrupt &asked) {
  // For NULL, asked is left as it came in, so it has to arrive without a function for given() to
  // report that there is no interrupt.
  if (interrupt == nullptr) return true;
  if (interrupt->pending == nullptr) return false;
  // The cast only fits the pointer into the library's non-const user field; caller_pending turns
  // it back into a pointer to const. The caller's struct is not copied, so it must outlive the
  // solve.
  asked = {caller_pending, const_cast<polyfeas_interrupt *>(interrupt)};
  return true;
}

const polyfeas::Interrupt *given(const polyfeas::Interrupt &interrupt) {
  // Turns an interrupt without a function into a null pointer, which is how the solve calls are
  // told that there is none.
  return interrupt.pending != nullptr ? &interrupt : nullptr;
}

// The library's chunk source over the caller's.
polyfeas::ChunkProblems caller_chunk(void *user, std::size_t first, std::size_t count, double *A,
                                     double *b) {
  const auto &source = *static_cast<const polyfeas_chunk_source *>(user);
  // The caller's function gets the buffers A and b, but the pointers it returns are what is passed
  // on, whether they are those buffers or others.
  const polyfeas_chunk chunk = source.problems(source.user, first, count, A, b);
  return {chunk.A, chunk.b};
}

// Installed only when the source has a solved function, so the pointer needs no test here. The
// same holds for caller_objectives and caller_room with theirs.
void caller_solved(void *user, std::size_t first, std::size_t count) {
  const auto &source = *static_cast<const polyfeas_chunk_source *>(user);
  source.solved(source.user, first, count);
}

// The C callback has no parameter for marking single problems, so the flags buffer goes unused and
// null is returned in its place.
polyfeas::ChunkObjectives caller_objectives(void *user, std::size_t first, std::size_t count,
                                            double *c, std::uint8_t *) {
  const auto &source = *static_cast<const polyfeas_chunk_source *>(user);
  return {source.objectives(source.user, first, count, c), nullptr};
}

polyfeas_result *caller_room(void *user, std::size_t first, std::size_t count) {
  const auto &source = *static_cast<const polyfeas_chunk_source *>(user);
  return source.room(source.user, first, count);
}

// The common body of the two sized C functions. It checks everything before writing to the result,
// then pads the problem to full size and solves the copy.
int solve_sized(size_t m, size_t n, const double *A, size_t lda, const double *b,
                const polyfeas_settings *settings, polyfeas_result *result,
                const polyfeas::Interrupt *interrupt) {
  // Bounding lda here also keeps lda * (n - 1) + m, and its size in bytes, from wrapping in the
  // overlap check below.
  if (!polyfeas::shape_taken(m, n) || lda < m || lda > largest_lda) return POLYFEAS_BAD_ARGUMENT;
  if (A == nullptr || b == nullptr || result == nullptr) return POLYFEAS_BAD_ARGUMENT;
  const polyfeas_settings used = settings_or_defaults(settings);
  if (refused_setting_reason(used) != nullptr) return POLYFEAS_BAD_SETTINGS;
  if (results_overlap(1, A, lda * (n - 1) + m, b, m, result)) return POLYFEAS_OVERLAP;
  double padded_A[POLYFEAS_ROWS * POLYFEAS_COLS], padded_b[POLYFEAS_ROWS];
  const polyfeas::ProblemShape shape = shape_of(m, n);
  polyfeas::pad_problem(shape, A, lda, b, padded_A, padded_b);
  // Declared just before the solve and alive until the function returns, so the whole solve runs
  // within its scope. The other solving functions place it the same way, after their checks.
  const polyfeas::DefaultFloatingPointEnvironment environment;
  const bool solved = polyfeas::solve_problem(padded_A, padded_b, used, *result, interrupt, shape);
  return solved ? POLYFEAS_OK : POLYFEAS_INTERRUPTED;
}

}  // namespace

extern "C" {

POLYFEAS_API void polyfeas_default_settings(polyfeas_settings *settings) {
  if (settings == nullptr) return;
  *settings = polyfeas_settings{};
// Expands to one assignment per row of the settings table, using only the key and the value. A
// setting added to that table therefore gets its default here without a change to this function,
// while verbose is set by hand below.
#define POLYFEAS_SET_DEFAULT(key, kind, value, use, help) settings->key = value;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SET_DEFAULT)
#undef POLYFEAS_SET_DEFAULT
  settings->verbose = 0;
}

POLYFEAS_API void polyfeas_prove_settings(polyfeas_settings *settings) {
  if (settings == nullptr) return;
  // The defaults come first because they overwrite the whole struct; applied after the preset,
  // they would undo it. polyfeas_optimal_settings follows the same order.
  polyfeas_default_settings(settings);
  polyfeas::apply_prove_preset(*settings);
}

// The message is optional: with a null buffer or a size of 0, only the code is returned. NULL
// settings are checked as the defaults.
POLYFEAS_API int polyfeas_check_settings(const polyfeas_settings *settings, char *message,
                                         size_t size) {
  const char *problem = refused_setting_reason(settings_or_defaults(settings));
  if (message != nullptr && size > 0) {
    // One byte is kept for the terminator, so a reason of 20 characters with a size of 8 is cut to
    // 7. The test for size > 0 above keeps size - 1 from wrapping. Accepted settings give length 0
    // and so an empty message.
    const std::size_t length = problem != nullptr ? std::min(std::strlen(problem), size - 1) : 0;
    if (length > 0) std::memcpy(message, problem, length);
    message[length] = '\0';
  }
  return problem == nullptr ? POLYFEAS_OK : POLYFEAS_BAD_SETTINGS;
}

POLYFEAS_API const char *polyfeas_error_name(int code) {
  switch (code) {
    case POLYFEAS_OK:
      return "POLYFEAS_OK";
    case POLYFEAS_BAD_ARGUMENT:
      return "POLYFEAS_BAD_ARGUMENT";
    case POLYFEAS_BAD_SETTINGS:
      return "POLYFEAS_BAD_SETTINGS";
    case POLYFEAS_TOO_MANY:
      return "POLYFEAS_TOO_MANY";
    case POLYFEAS_OVERLAP:
      return "POLYFEAS_OVERLAP";
    case POLYFEAS_INTERRUPTED:
      return "POLYFEAS_INTERRUPTED";
  }
  // A code outside the list gives a null pointer, so callers must test the result before printing
  // it.
  return nullptr;
}

POLYFEAS_API int polyfeas_solve(const double *A, const double *b,
                                const polyfeas_settings *settings, polyfeas_result *result) {
  // A and b have the full 42 x 8 shape here, so they go to the solver directly, without the padded
  // copies that solve_sized makes.
  if (A == nullptr || b == nullptr || result == nullptr) return POLYFEAS_BAD_ARGUMENT;
  const polyfeas_settings used = settings_or_defaults(settings);
  if (refused_setting_reason(used) != nullptr) return POLYFEAS_BAD_SETTINGS;
  if (results_overlap(1, A, b, result)) return POLYFEAS_OVERLAP;
  const polyfeas::DefaultFloatingPointEnvironment environment;
  polyfeas::solve_problem(A, b, used, *result);
  return POLYFEAS_OK;
}

POLYFEAS_API int polyfeas_solve_sized(size_t m, size_t n, const double *A, size_t lda,
                                      const double *b, const polyfeas_settings *settings,
                                      polyfeas_result *result) {
  return solve_sized(m, n, A, lda, b, settings, result, nullptr);
}

POLYFEAS_API int polyfeas_solve_sized_interruptible(size_t m, size_t n, const double *A, size_t lda,
                                                    const double *b,
                                                    const polyfeas_settings *settings,
                                                    polyfeas_result *result,
                                                    const polyfeas_interrupt *interrupt) {
  polyfeas::Interrupt asked;
  // NULL is fine and means no interrupt, but a struct without its function is refused before
  // anything else is looked at.
  if (!library_interrupt(interrupt, asked)) return POLYFEAS_BAD_ARGUMENT;
  return solve_sized(m, n, A, lda, b, settings, result, given(asked));
}

POLYFEAS_API int polyfeas_solve_batch_sized(size_t count, size_t m, size_t n, const double *A,
                                            const double *b, const polyfeas_settings *settings,
                                            polyfeas_result *results, int threads) {
  if (threads < 0 || !polyfeas::shape_taken(m, n)) return POLYFEAS_BAD_ARGUMENT;
  // An empty batch may come with null pointers. Its settings are still checked below, so a count
  // of 0 with bad settings returns POLYFEAS_BAD_SETTINGS, not POLYFEAS_OK.
  if (count > 0 && (A == nullptr || b == nullptr || results == nullptr))
    return POLYFEAS_BAD_ARGUMENT;
  const polyfeas_settings used = settings_or_defaults(settings);
  if (refused_setting_reason(used) != nullptr) return POLYFEAS_BAD_SETTINGS;
  if (count == 0) return POLYFEAS_OK;
  // This must precede the overlap check, whose sizes are products with count.
  if (count > most_problems) return POLYFEAS_TOO_MANY;
  // There is no leading dimension in this interface: each problem takes m * n doubles of A and m
  // of b, one problem right after the other.
  if (results_overlap(count, A, m * n, b, m, results)) return POLYFEAS_OVERLAP;
  const polyfeas::DefaultFloatingPointEnvironment environment;
  polyfeas::solve_batch(A, b, count, polyfeas::solver_settings(used), results, threads, nullptr,
                        shape_of(m, n));
  return POLYFEAS_OK;
}

POLYFEAS_API int polyfeas_solve_batch(size_t count, const double *A, const double *b,
                                      const polyfeas_settings *settings,
                                      polyfeas_result *results, int threads) {
  return polyfeas_solve_batch_sized(count, POLYFEAS_ROWS, POLYFEAS_COLS, A, b, settings, results,
                                    threads);
}

POLYFEAS_API void polyfeas_optimal_settings(polyfeas_settings *settings) {
  if (settings == nullptr) return;
  polyfeas_default_settings(settings);
  polyfeas::apply_optimal_preset(*settings);
}

POLYFEAS_API int polyfeas_solve_problem(const polyfeas_problem *problem,
                                        const polyfeas_settings *settings,
                                        polyfeas_result *result) {
  if (problem == nullptr || result == nullptr) return POLYFEAS_BAD_ARGUMENT;
  // A single problem goes through the same checks as an array of one. The test relies on
  // POLYFEAS_OK being zero, so that any other code returns at once.
  if (const int refused = problems_refused(1, problem, settings, result)) return refused;
  const polyfeas::DefaultFloatingPointEnvironment environment;
  solve_one_problem(*problem, settings_or_defaults(settings), *result);
  return POLYFEAS_OK;
}

POLYFEAS_API int polyfeas_solve_problems(size_t count, const polyfeas_problem *problems,
                                         const polyfeas_settings *settings,
                                         polyfeas_result *results, int threads) {
  if (threads < 0) return POLYFEAS_BAD_ARGUMENT;
  if (count > 0 && (problems == nullptr || results == nullptr)) return POLYFEAS_BAD_ARGUMENT;
  if (const int refused = problems_refused(count, problems, settings, results)) return refused;
  const polyfeas_settings used = settings_or_defaults(settings);
  const polyfeas::DefaultFloatingPointEnvironment environment;
  // The problems with at most a linear objective are solved first, one batch per shape. Problems
  // of different shapes cannot share a batch, as solve_batch takes one shape for all.
  for (const std::vector<std::size_t> &index : problems_by_shape(problems, count))
    solve_problems_of_shape(problems, index, used, results, threads);
  // Handles what problems_by_shape skipped, using the same test, so each result is written by
  // exactly one of the two loops. These problems are solved one after another, and threads has no
  // effect on them.
  for (std::size_t k = 0; k < count; ++k)
    if (!solved_in_lanes(problems[k])) solve_one_problem(problems[k], used, results[k]);
  return POLYFEAS_OK;
}

POLYFEAS_API int polyfeas_solve_batch_chunks(size_t count, size_t m, size_t n,
                                             const polyfeas_chunk_source *source,
                                             const polyfeas_settings *settings,
                                             polyfeas_result *results, int threads,
                                             const polyfeas_interrupt *interrupt) {
  polyfeas::Interrupt asked;
  if (!library_interrupt(interrupt, asked) || threads < 0 || !polyfeas::shape_taken(m, n))
    return POLYFEAS_BAD_ARGUMENT;
  if (source == nullptr || source->problems == nullptr) return POLYFEAS_BAD_ARGUMENT;
  // The results array may be left out when the source has a room function, which then supplies the
  // place for them.
  if (count > 0 && results == nullptr && source->room == nullptr) return POLYFEAS_BAD_ARGUMENT;
  const polyfeas_settings used = settings_or_defaults(settings);
  if (refused_setting_reason(used) != nullptr) return POLYFEAS_BAD_SETTINGS;
  if (count == 0) return POLYFEAS_OK;
  if (count > most_problems) return POLYFEAS_TOO_MANY;
  // The source is passed as the user pointer of each wrapper, which casts it back to const.
  // Functions the caller left out stay null here instead of getting a wrapper that would call a
  // null pointer.
  polyfeas::ChunkSource chunks{caller_chunk, const_cast<polyfeas_chunk_source *>(source),
                               source->solved != nullptr ? caller_solved : nullptr,
                               source->room != nullptr ? caller_room : nullptr};
  if (source->objectives != nullptr) chunks.objectives = caller_objectives;
  const polyfeas::DefaultFloatingPointEnvironment environment;
  // A false return is reported as POLYFEAS_INTERRUPTED. The other batch functions pass no
  // interrupt and do not look at this value.
  const bool solved = polyfeas::solve_batch(chunks, count, polyfeas::solver_settings(used), results,
                                            threads, given(asked), shape_of(m, n));
  return solved ? POLYFEAS_OK : POLYFEAS_INTERRUPTED;
}

POLYFEAS_API const char *polyfeas_version(void) { return POLYFEAS_VERSION; }

POLYFEAS_API const char *polyfeas_verdict_name(int32_t verdict) {
  return polyfeas::verdict_name(verdict);
}

POLYFEAS_API const char *polyfeas_stop_reason_name(int32_t stop_reason) {
  return polyfeas::stop_reason_name(stop_reason);
}

}  // extern "C"
