// The choice between the builds of the solver that this binary holds.
#include "builds.h"

namespace polyfeas {

// The AVX builds exist where the build system compiled them (x86-64, GCC or
// Clang). Each runs where the processor has its instructions and the
// operating system saves the registers they use, which
// __builtin_cpu_supports checks both (XGETBV's XCR0: the SSE and AVX state,
// and for AVX-512 the opmask and all 512 bits of the 32 vector registers).
const SolverBuild *runnable_build(InstructionSet set) {
  switch (set) {
    case InstructionSet::baseline:
      return &baseline::this_build;
    case InstructionSet::avx2:
#if defined(POLYFEAS_HAVE_AVX_BUILDS)
      if (__builtin_cpu_supports("avx2")) return &avx2::this_build;
#endif
      return nullptr;
    case InstructionSet::avx512:
#if defined(POLYFEAS_HAVE_AVX_BUILDS)
      if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
          __builtin_cpu_supports("avx512vl"))
        return &avx512::this_build;
#endif
      return nullptr;
  }
  return nullptr;
}

namespace {

// The first of the builds, in order of preference, that runs here.
template <std::size_t n>
const SolverBuild &first_runnable(const InstructionSet (&preferred)[n]) {
  for (const InstructionSet set : preferred)
    if (const SolverBuild *build = runnable_build(set)) return *build;
  return baseline::this_build;
}

}  // namespace

const SolverBuild &fastest_build() {
  static const SolverBuild &fastest =
      first_runnable({InstructionSet::avx512, InstructionSet::avx2, InstructionSet::baseline});
  return fastest;
}

}  // namespace polyfeas
