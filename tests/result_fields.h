// Results of the C library compared field by field: the bytes between the
// fields are nobody's to write.
#pragma once

#include <cstring>

#include "polyfeas/polyfeas.h"

namespace testing_results {

// Every field's bits: for results that two solves wrote.
inline bool same_fields(const polyfeas_result &x, const polyfeas_result &y) {
  auto same = [](const auto &a, const auto &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return same(x.lambda, y.lambda) && same(x.optval, y.optval) && same(x.gap, y.gap) &&
         same(x.steps, y.steps) && same(x.converged, y.converged) &&
         same(x.max_violation, y.max_violation) &&
         same(x.certified_feasible, y.certified_feasible) &&
         same(x.certificate, y.certificate) && same(x.infeasible_radius, y.infeasible_radius) &&
         same(x.verdict, y.verdict);
}

}  // namespace testing_results
