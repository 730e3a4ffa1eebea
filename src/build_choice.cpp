// The choice between the builds of the solver that this binary holds.
#include "builds.h"

#include <iterator>

namespace polyfeas {

// The instruction-set builds exist where the build system compiled them
// (x86-64, GCC or Clang). Each runs where the processor has its
// instructions and the operating system saves the registers they use, which
// __builtin_cpu_supports checks both (XGETBV's XCR0: the SSE and AVX state,
// and for AVX-512 the opmask and all 512 bits of the 32 vector registers);
// the features each build asks for are those of its line in sources.txt.
#if defined(POLYFEAS_HAVE_AVX_BUILDS)
#define POLYFEAS_RUNNABLE_BUILD(name, lanes, check) \
  case InstructionSet::name:                        \
    return (check) ? &name::this_build : nullptr;
#else
#define POLYFEAS_RUNNABLE_BUILD(name, lanes, check) \
  case InstructionSet::name:                        \
    return nullptr;
#endif
const SolverBuild *runnable_build(InstructionSet set) {
  switch (set) {
    case InstructionSet::baseline:
      return &baseline::this_build;
    POLYFEAS_INSTRUCTION_SET_BUILDS(POLYFEAS_RUNNABLE_BUILD)
  }
  return nullptr;
}
#undef POLYFEAS_RUNNABLE_BUILD

namespace {

// The widest of the builds that runs here: instruction_sets lists them
// narrowest first.
const SolverBuild &widest_runnable() {
  for (std::size_t k = std::size(instruction_sets); k-- > 0;)
    if (const SolverBuild *build = runnable_build(instruction_sets[k])) return *build;
  return baseline::this_build;
}

}  // namespace

const SolverBuild &fastest_build() {
  static const SolverBuild &fastest = widest_runnable();
  return fastest;
}

}  // namespace polyfeas
