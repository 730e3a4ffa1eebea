// The library's internal service: problems solved the way the C library
// solves them (padded to full shape, answers with their certificates,
// batches on every core), for the front ends built on the library: its C
// functions (lib/api.cpp), the batch plug-in, the command-line tool and
// Python. What it promises: every answer has the bits of polyfeas_solve on
// its problem, whatever front end, thread or chunk solved it; nothing is
// printed unless the settings ask for it; batches stop when the caller's
// interrupt says so. Not a public API: it speaks the core's records and
// changes with them; programs outside this tree use polyfeas/polyfeas.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "polyfeas/polyfeas.h"
#include "context.h"

namespace polyfeas {

// The size of a caller's problem, rows x cols, at most 42 x 8: the library
// solves it padded to 42 x 8 (pad_problem) and reports about its own rows
// and columns.
struct ProblemShape {
  int rows;
  int cols;
  bool operator==(const ProblemShape &) const = default;
};
inline constexpr ProblemShape full_shape{n_ineq, n_primal};

// Whether 1 <= rows <= 42 and 1 <= cols <= 8.
bool shape_taken(std::size_t rows, std::size_t cols);

// The problem padded to 42 x 8: rows 0*x <= 1 after the caller's rows, zero
// columns after the caller's columns. A is column-major with leading
// dimension lda >= shape.rows; padded_A is 42 x 8 column-major.
void pad_problem(ProblemShape shape, const double *A, std::size_t lda, const double *b,
                 double *padded_A, double *padded_b);

// The solver's settings of a polyfeas_settings.
Settings solver_settings(const polyfeas_settings &settings);

// The polyfeas_settings of the solver's settings, printing nowhere.
polyfeas_settings c_settings(const Settings &settings);

// Solves A*lambda <= b from a fresh context with `settings` (on rows scaled
// by powers of two where they ask for it), and fills `result`. Unlike the
// plug-in, whose records keep what a call does not write, the result always
// describes the point returned: optval is eval_objv() of it, and gap is
// eval_gap() of the start where no iteration ran. The caller sets the
// floating-point environment. `interrupt`, where given, is asked between the
// iterations and refinement steps: once it says yes, the solve stops,
// solve_problem returns false and `result` is unwritten. A and b are
// 42 x 8, padded from a problem of `shape`, whose rows alone the proofs, the
// early stops and max_violation look at.
// `objective`, where given, is c (8 entries, 0 beyond the shape's columns):
// the solve minimizes c'lambda, and the result's objective fields speak of it.
// `nearest`, where given instead, is x_ref (8 entries, 0 beyond the shape's
// columns): the solve minimizes 1/2 |lambda - x_ref|^2, and the objective
// fields speak of that.
bool solve_problem(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt = nullptr,
                   ProblemShape shape = full_shape, const double *objective = nullptr,
                   const double *nearest = nullptr);

// solve_problem on a context of the caller's, whatever it holds: a solve
// writes every value of its context before reading it, so the result has the
// bits of a solve on a fresh context.
bool solve_problem(Context &context, const double *A, const double *b,
                   const polyfeas_settings &settings, polyfeas_result &result,
                   const Interrupt *interrupt = nullptr, ProblemShape shape = full_shape,
                   const double *objective = nullptr, const double *nearest = nullptr);

// The deepest point of A*lambda <= b (shape.cols <= 7), as solve_problem
// solves a problem: the centre of the largest ball inside, from the linear
// objective max t on A*lambda + norms*t <= b, norms (the rows' norms) in
// column shape.cols. The result speaks of A and b alone: lambda is the
// centre, objective the radius proven about it (inscribed_radius) and
// objective_bound a proven upper bound on every inscribed ball's radius
// (deepest_bound, for centres of norm at most objective_radius); optimal
// where lambda is proven feasible and the gap meets objective_gap_goal.
bool solve_deepest(const double *A, const double *b, const polyfeas_settings &settings,
                   polyfeas_result &result, const Interrupt *interrupt = nullptr,
                   ProblemShape shape = full_shape);
bool solve_deepest(Context &context, const double *A, const double *b,
                   const polyfeas_settings &settings, polyfeas_result &result,
                   const Interrupt *interrupt = nullptr, ProblemShape shape = full_shape);

// The result of problem (A, b) (42 x 8, padded from a problem of `shape`)
// from its answer: lambda beyond the shape's columns and the certificate
// beyond its rows set to 0, its proofs formed from its lambda and from its
// duals (those of the rows A and b) on the shape's rows, and its verdict judged with `radius_goal`.
// `duals_proof`, where given, is the proof that those duals give with that
// goal, formed already.
// `objective`, where given, is the problem's c, whose fields are then formed
// with the goals of `objective_goals` (objective_radius, objective_gap_goal).
struct ObjectiveGoals {
  double radius;
  double gap;
};
polyfeas_result result_of(const double *A, const double *b, const Answer &answer,
                          double radius_goal, ProblemShape shape = full_shape,
                          const InfeasibilityProof *duals_proof = nullptr,
                          const double *objective = nullptr, ObjectiveGoals objective_goals = {},
                          const double *nearest = nullptr);

// A chunk of a batch's problems as the solver takes them, problem after
// problem: A column-major with leading dimension rows (rows * cols doubles a
// problem), b rows doubles a problem.
struct ChunkProblems {
  const double *A;
  const double *b;
};

// The linear objectives of a chunk's problems: c with cols doubles a
// problem, and given[k] not 0 where problem k has one (null: every
// problem has). Null c: none has one.
struct ChunkObjectives {
  const double *c = nullptr;
  const std::uint8_t *given = nullptr;
};

// Where a batch's problems come from and where word of its results goes, a
// chunk at a time, on the thread that solves the chunk, in the IEEE default
// floating-point environment. Neither function may throw; both may run on
// several threads at once, for different chunks.
struct ChunkSource {
  // Problems [first, first + count) of the batch: copied into A and b, which
  // have room for `count` problems, and those returned; or where they
  // already lie in the same layout.
  ChunkProblems (*problems)(void *user, std::size_t first, std::size_t count, double *A,
                            double *b);
  void *user = nullptr;
  // Where given, called once the results of [first, first + count) are
  // written, before the thread takes another chunk.
  void (*solved)(void *user, std::size_t first, std::size_t count) = nullptr;
  // Where given, where the results of [first, first + count) are written in
  // place of the batch's results + first: room for `count` results, which
  // `solved` takes elsewhere (packed, say) while they are in cache. The
  // batch's results are then not written and may be null.
  polyfeas_result *(*room)(void *user, std::size_t first, std::size_t count) = nullptr;
  // Where given, the objectives of problems [first, first + count): copied
  // into c and given, which have room for `count` problems, and those
  // returned; or where they already lie. Null: no problem has one.
  ChunkObjectives (*objectives)(void *user, std::size_t first, std::size_t count, double *c,
                                std::uint8_t *given) = nullptr;
};

// Solves the `count` problems of `source`, each of `shape` (padded on the
// thread that solves it), with the same settings, nothing printed, and
// writes their results: each has the bits of solve_problem on its padded
// problem with the same shape. Chunks of problems, in ascending order, go to
// `threads` threads (0: one per available core; never more than chunks),
// the calling thread among them, each computing in the IEEE default
// floating-point environment. `interrupt`, where given, is asked on the
// calling thread only: between its chunks, between the iterations and
// refinement steps of the chunks it solves, and every few milliseconds
// while it waits for the other threads. Once it says yes, every thread
// stops at its next such point, and solve_batch returns false with the
// results of the problems not solved unwritten.
bool solve_batch(const ChunkSource &source, std::size_t count, const Settings &settings,
                 polyfeas_result *results, int threads, const Interrupt *interrupt = nullptr,
                 ProblemShape shape = full_shape);

// The bounds of a batch chunk's size: the smallest fills the lanes many
// times over; the largest bounds a thread's room, and how long the lanes of
// a chunk's last problems wait for its slowest.
inline constexpr std::size_t smallest_chunk = 64;
inline constexpr std::size_t largest_chunk = 512;

// The largest chunk of a batch with these settings: a chunk whose rows are
// scaled is copied whole before its lanes start, and the copies of 64
// problems stay within the second-level cache.
std::size_t largest_chunk_for(const Settings &settings);

// The size of the next chunk that solve_batch hands out, with `left`
// problems not yet handed out to `threads` threads: a thread's share of
// them, from smallest_chunk to `largest`. Large chunks while much is left,
// since the lanes of a chunk's last problems wait for its slowest; smaller
// ones toward the end, so that the threads finish together.
std::size_t next_chunk_size(std::size_t left, std::size_t threads, std::size_t largest);

// How many chunks solve_batch cuts `count` problems into for `threads`
// threads, none larger than `largest`.
std::size_t chunk_count(std::size_t count, std::size_t threads, std::size_t largest);

// solve_batch of problems that lie one after another: A + rows * cols k,
// b + rows k (A + 336 k, b + 42 k at full shape).
bool solve_batch(const double *A, const double *b, std::size_t count, const Settings &settings,
                 polyfeas_result *results, int threads, const Interrupt *interrupt = nullptr,
                 ProblemShape shape = full_shape);

// "unknown", "feasible", "infeasible" or "optimal" for the verdicts of a
// result; null for any other value.
const char *verdict_name(std::int32_t verdict);

// The name of a stop reason of a result (stop_reason_names, result.h); null
// for any other value.
const char *stop_reason_name(std::int32_t stop_reason);

// The name of a result field's code (verdict_name, stop_reason_name); null
// for a field of a number.
const char *code_name(ResultKind kind, std::int32_t code);

// One thread per core this process may run on.
int available_cores();

}  // namespace polyfeas
