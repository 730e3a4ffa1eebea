// Results of the C library compared field by field: the bytes between the
// fields are nobody's to write.
#pragma once

#include <cstring>

#include "polyfeas/polyfeas.h"
#include "result_table.h"

namespace testing_results {

// Every field's bits: for results that two solves wrote.
inline bool same_fields(const polyfeas_result &x, const polyfeas_result &y) {
  bool same = true;
  using polyfeas::ResultPart;
  polyfeas::visit_result_fields<ResultPart::answer, ResultPart::proof, ResultPart::objective>(
      [&same](const polyfeas::ResultField &, const auto &a, const auto &b) {
        same = same && std::memcmp(&a, &b, sizeof a) == 0;
      },
      x, y);
  return same;
}

}  // namespace testing_results
