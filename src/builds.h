// The builds of the solver in one binary, and the choice between them.
//
// The core sources that sources.txt marks `avx` are compiled once for the
// baseline instruction set and, on x86-64 with GCC or Clang, once more for
// each of sources.txt's build lines: with AVX2, and with AVX-512
// (POLYFEAS_BUILD names the build a compilation is, avx2 or avx512; the
// baseline's compilations leave it undefined). build_list.h, written from
// those lines, gives them here as POLYFEAS_INSTRUCTION_SET_BUILDS. Each compilation defines its functions in an inline namespace
// of the build's name, so that all of them can live in one binary and every
// call inside a compilation stays within it; elsewhere the plain names are
// the baseline's. Every compilation performs the same operations in the same
// order, none of them fused, so they give the same bits.
#pragma once

#include <cstddef>

#include "build_list.h"
#include "context.h"

#if defined(POLYFEAS_BUILD)
#define POLYFEAS_BUILD_NAMESPACE POLYFEAS_BUILD
#else
#define POLYFEAS_BUILD_NAMESPACE baseline
#endif

namespace polyfeas {

#define POLYFEAS_INSTRUCTION_SET_NAME(name, lanes, check) name,
// Named as the builds' namespaces are.
enum class InstructionSet { baseline, POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_INSTRUCTION_SET_NAME) };
#undef POLYFEAS_INSTRUCTION_SET_NAME

#define POLYFEAS_INSTRUCTION_SET_ENTRY(name, lanes, check) InstructionSet::name,
// Every instruction set there is a build for, narrowest first.
inline constexpr InstructionSet instruction_sets[] = {
    InstructionSet::baseline, POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_INSTRUCTION_SET_ENTRY)};
#undef POLYFEAS_INSTRUCTION_SET_ENTRY

// The name of the build for `set`, as its namespace and SolverBuild::name.
constexpr const char *name_of(InstructionSet set) {
#define POLYFEAS_INSTRUCTION_SET_CASE(name, lanes, check) \
  case InstructionSet::name:                              \
    return #name;
  switch (set) {
    case InstructionSet::baseline:
      return "baseline";
    POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_INSTRUCTION_SET_CASE)
  }
#undef POLYFEAS_INSTRUCTION_SET_CASE
  return "";
}

// The entry points of one compilation of the solver, for the front ends and
// for tests and benchmarks that run each build.
struct SolverBuild {
  InstructionSet instruction_set;
  const char *name;
  int (*solve)(Context &context);
  double (*eval_objv)(Context &context);
  double (*eval_gap)(Context &context);
  void (*fill_KKT)(Context &context);
  void (*ldl_factor)(Context &context);
  void (*ldl_solve)(Context &context, const double *target, double *var);
  void (*matrix_multiply)(Context &context, double *result, const double *source);
  double (*check_factorization)(Context &context);
  double (*check_residual)(Context &context, const double *target, const double *var);
  void (*multbymG)(Context &context, double *result, const double *source);
  void (*multbymGT)(Context &context, double *result, const double *source);
  // Problems side by side, batch_width at a time (lane_batch.cpp).
  int batch_width;
  bool (*solve_many)(const double *A, const double *b, std::size_t count,
                     const Settings &settings, Answer *answers, const Interrupt *interrupt,
                     const CallerRows &caller, const Objectives &objectives);
};

inline namespace POLYFEAS_BUILD_NAMESPACE {
// This compilation's entry points (solver.cpp).
extern const SolverBuild this_build;
}  // inline namespace POLYFEAS_BUILD_NAMESPACE

// The other builds' entry points, for the baseline's code that chooses
// between the builds (where the binary holds them). An instruction-set
// compilation knows only its own: reopening its inline namespace as a plain
// one would be ill-formed.
#if !defined(POLYFEAS_BUILD)
#define POLYFEAS_DECLARE_BUILD(name, lanes, check) \
  namespace name {                                 \
  extern const SolverBuild this_build;             \
  }
POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_DECLARE_BUILD)
#undef POLYFEAS_DECLARE_BUILD
#endif

// The build for `set` if this binary has it and this processor (and its
// operating system) can run it, else null. The baseline always runs.
const SolverBuild *runnable_build(InstructionSet set);
// The fastest runnable build, the one with the widest vectors: what the front
// ends run, for one problem and for problems side by side.
const SolverBuild &fastest_build();

}  // namespace polyfeas
