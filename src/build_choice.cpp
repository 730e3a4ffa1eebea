// The choice between the builds of the solver that this binary holds.
#include "builds.h"

namespace polyfeas {

// The AVX2 build exists where the build system compiled it (x86-64, GCC or
// Clang); it runs where the processor has AVX2 and the operating system saves
// the AVX registers, which __builtin_cpu_supports checks both.
const SolverBuild *runnable_build(InstructionSet set) {
  switch (set) {
    case InstructionSet::baseline:
      return &baseline::this_build;
    case InstructionSet::avx2:
#if defined(POLYFEAS_HAVE_AVX2_BUILD)
      if (__builtin_cpu_supports("avx2")) return &avx2::this_build;
#endif
      return nullptr;
  }
  return nullptr;
}

const SolverBuild &fastest_build() {
  static const SolverBuild *const fastest = [] {
    const SolverBuild *avx2_build = runnable_build(InstructionSet::avx2);
    return avx2_build ? avx2_build : &baseline::this_build;
  }();
  return *fastest;
}

}  // namespace polyfeas
