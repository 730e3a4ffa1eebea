// Every build of the solver that this binary holds and this processor runs,
// for the benchmarks that measure each one.
#pragma once

#include <string_view>
#include <vector>

#include "builds.h"

namespace bench {

// In the order of the instruction sets, narrowest first.
inline std::vector<const polyfeas::SolverBuild *> runnable_builds() {
  std::vector<const polyfeas::SolverBuild *> builds;
  for (const polyfeas::InstructionSet set : polyfeas::instruction_sets)
    if (const polyfeas::SolverBuild *build = polyfeas::runnable_build(set)) builds.push_back(build);
  return builds;
}

// The runnable build of that name, or null.
inline const polyfeas::SolverBuild *runnable_build_named(std::string_view name) {
  for (const polyfeas::SolverBuild *build : runnable_builds())
    if (name == build->name) return build;
  return nullptr;
}

}  // namespace bench
