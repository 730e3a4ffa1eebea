// Problems side by side (lane_batch.cpp): as many per vector as the build's
// lanes hold, each lane doing exactly what solve does for its problem alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "builds.h"
#include "context.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

// The problems one vector holds in this build.
extern const int batch_width;

// Solves problems 0 .. count - 1, whose A and b are A + 336 k and b + 42 k
// (each as in a context's params), with the same settings, and writes answer
// k for each: the bits of problem k solved alone by a fresh context with
// optval = eval_objv() afterwards, and gap = eval_gap() where no iteration
// ran. Prints nothing, whatever the settings say. `interrupt`, where given,
// is asked between iterations and between refinement steps: once it says
// yes, solve_many returns false at once, the answers of the problems in hand
// and after them unwritten or incomplete. `caller`, where its A is given,
// holds the rows that A and b scale, for the proofs of the early stops.
// `objectives` are the problems' linear objectives, where they have one:
// each such lane solves as a context with that objective does.
bool solve_many(const double *A, const double *b, std::size_t count, const Settings &settings,
                Answer *answers, const Interrupt *interrupt = nullptr,
                const CallerRows &caller = {}, const Objectives &objectives = {});

}  // inline namespace POLYFEAS_BUILD_NAMESPACE

// How busy the lanes of a solve_many call were: the group iterations and
// starts it ran, and how many of their lanes held a problem. For benchmarks
// and tests; solve_many itself counts nothing.
struct LaneUse {
  std::uint64_t iterations = 0;
  std::uint64_t lane_iterations = 0;  // lanes that iterated a problem
  std::uint64_t starts = 0;
  std::uint64_t lane_starts = 0;  // lanes that started a problem
};

inline namespace POLYFEAS_BUILD_NAMESPACE {

// solve_many without an interrupt, counting what its lanes did.
LaneUse lane_use(const double *A, const double *b, std::size_t count, const Settings &settings,
                 Answer *answers, const CallerRows &caller = {});

}  // inline namespace POLYFEAS_BUILD_NAMESPACE

#if !defined(POLYFEAS_BUILD)
#define POLYFEAS_DECLARE_LANE_USE(name, lanes, check)                                        \
  namespace name {                                                                            \
  LaneUse lane_use(const double *A, const double *b, std::size_t count, const Settings &settings, \
                   Answer *answers, const CallerRows &caller = {});                           \
  }
POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_DECLARE_LANE_USE)
#undef POLYFEAS_DECLARE_LANE_USE

using LaneUseFunction = LaneUse (*)(const double *A, const double *b, std::size_t count,
                                    const Settings &settings, Answer *answers,
                                    const CallerRows &caller);

// lane_use of the build `build` (one of this binary's).
inline LaneUseFunction lane_use_of(const SolverBuild &build) {
#if defined(POLYFEAS_HAVE_AVX_BUILDS)
#define POLYFEAS_LANE_USE_OF(name, lanes, check) \
  if (build.instruction_set == InstructionSet::name) return name::lane_use;
  POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_LANE_USE_OF)
#undef POLYFEAS_LANE_USE_OF
#endif
  return baseline::lane_use;
}
#endif

}  // namespace polyfeas
