// The checks of a batch's params (polyfeas_batch, the tool's batch mode), free
// of any host: what they are told of A and b, and every refusal's text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input_checks.h"
#include "service.h"

namespace polyfeas::input_checks {

// A parameter of a batch as its checks see it; absent: not given.
struct Parameter {
  bool present = false;
  std::vector<std::size_t> dims;
  ArrayFacts facts;
};

// What the checks of a batch's params found: the problems' count and shape,
// and every failed check, one line each, in polyfeas_batch's words (empty
// when none failed: A and b may then be read as they are).
struct BatchParameters {
  std::size_t count = 0;
  ProblemShape shape = full_shape;
  std::string problems;
};

inline std::string problems_word(std::size_t count) { return count == 1 ? " problem" : " problems"; }

// params.A (m x n x N, 1 <= m <= 42, 1 <= n <= 8; m x n is one problem) and
// params.b (m x N).
inline BatchParameters check_batch_parameters(const Parameter &A, const Parameter &b) {
  BatchParameters batch;
  bool have_count = false;
  if (!A.present) {
    batch.problems += missing_parameter("A");
  } else {
    const std::size_t ndims = A.dims.size();
    const bool shaped = (ndims == 2 || ndims == 3) && shape_taken(A.dims[0], A.dims[1]);
    if (shaped) {
      batch.count = ndims == 3 ? A.dims[2] : 1;
      batch.shape = {static_cast<int>(A.dims[0]), static_cast<int>(A.dims[1])};
      have_count = true;
    } else {
      batch.problems += "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (" +
                        dims_text(A.dims) + ").\n";
    }
    batch.problems += class_problems(A.facts, "A");
  }
  if (!b.present) {
    batch.problems += missing_parameter("b");
  } else {
    const bool shaped = b.dims.size() == 2 &&
                        b.dims[0] == static_cast<std::size_t>(batch.shape.rows) &&
                        (!have_count || b.dims[1] == batch.count);
    if (!shaped && have_count) {
      const std::string count = std::to_string(batch.count);
      batch.problems += "b must be size (" + std::to_string(batch.shape.rows) + "," + count +
                        ") as A holds " + count + problems_word(batch.count) + ", not (" +
                        dims_text(b.dims) + ").\n";
    } else if (!shaped) {
      batch.problems += "b must be size (42,N), or (m,N) with 1<=m<=42, not (" + dims_text(b.dims) +
                        ").\n";
    }
    batch.problems += class_problems(b.facts, "b");
  }
  return batch;
}

// params.c, where given: n x N (n x 1 for one problem), a linear objective
// for each problem of A's count and shape (known: A and b passed their
// checks), finite. `values` are its entries, read only where its size and
// class are right.
inline std::string objective_problems(const Parameter &c, const double *values,
                                      const BatchParameters &batch) {
  if (!c.present) return {};
  const auto n = static_cast<std::size_t>(batch.shape.cols);
  const bool shaped = c.dims.size() == 2 && c.dims[0] == n && c.dims[1] == batch.count;
  std::string problems = class_problems(c.facts, "c");
  if (!shaped) {
    const std::string count = std::to_string(batch.count);
    problems += "c must be size (" + std::to_string(n) + "," + count + ") as A holds " + count +
                problems_word(batch.count) + ", not (" + dims_text(c.dims) + ").\n";
  }
  if (problems.empty())
    for (std::size_t k = 0; k < n * batch.count; ++k)
      if (!(values[k] - values[k] == 0.0)) return "c must hold finite numbers, not NaN or Inf.\n";
  return problems;
}

}  // namespace polyfeas::input_checks
