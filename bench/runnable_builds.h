// Every build of the solver that this binary holds and this processor runs,
// for the benchmarks that measure each one.
#pragma once

#include <string_view>
#include <vector>

#include "builds.h"

namespace bench {

// In the order of the instruction sets. runnable_build knows every one
// (numbered from 0) and gives no build for any other number, so the list
// grows with the instruction sets of builds.h.
inline std::vector<const polyfeas::SolverBuild *> runnable_builds() {
  constexpr int numbers_tried = 16;
  std::vector<const polyfeas::SolverBuild *> builds;
  for (int set = 0; set < numbers_tried; ++set)
    if (const polyfeas::SolverBuild *build =
            polyfeas::runnable_build(static_cast<polyfeas::InstructionSet>(set)))
      builds.push_back(build);
  return builds;
}

// The runnable build of that name, or null.
inline const polyfeas::SolverBuild *runnable_build_named(std::string_view name) {
  for (const polyfeas::SolverBuild *build : runnable_builds())
    if (name == build->name) return build;
  return nullptr;
}

}  // namespace bench
