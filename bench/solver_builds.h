// Benchmarks registered once per build of the solver that runs here, named
// <name>/baseline, <name>/avx2 and <name>/avx512.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "core.h"

namespace bench {

using namespace polyfeas;

template <class Body>
int register_per_build(const char *name, Body body,
                       benchmark::TimeUnit unit = benchmark::kNanosecond) {
  for (const InstructionSet set : instruction_sets) {
    const SolverBuild *build = runnable_build(set);
    if (!build) continue;
    benchmark::RegisterBenchmark((std::string(name) + "/" + build->name).c_str(),
                                 [body, build](benchmark::State &state) { body(state, *build); })
        ->Unit(unit);
  }
  return 0;
}

}  // namespace bench
