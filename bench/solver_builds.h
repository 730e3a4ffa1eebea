// Benchmarks registered once per build of the solver that runs here, named
// <name>/<build>: <name>/baseline, <name>/avx2, ...
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "core.h"
#include "runnable_builds.h"

namespace bench {

using namespace polyfeas;

template <class Body>
int register_per_build(const char *name, Body body,
                       benchmark::TimeUnit unit = benchmark::kNanosecond) {
  for (const SolverBuild *build : runnable_builds()) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + build->name).c_str(),
                                 [body, build](benchmark::State &state) { body(state, *build); })
        ->Unit(unit);
  }
  return 0;
}

}  // namespace bench
