// Reading a batch's inputs: params (mxnxN A, mxN b, at most 42x8) and settings, checked
// as polyfeas checks its own, with polyfeas_batch's rules for the keys that
// print or repeat a solve. A problem comes back as an error rather than
// being raised, so that polyfeas_batch can raise it through its host and the
// tool's --batch can report it for one line and go on with the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service.h"
#include "mex.h"
#include "context.h"

namespace polyfeas::batch_inputs {

// The identifiers of polyfeas_batch's errors.
inline constexpr const char *not_enough_arguments = "polyfeas_batch:notEnoughArguments";
inline constexpr const char *invalid_parameters = "polyfeas_batch:invalidParameters";
inline constexpr const char *invalid_setting = "polyfeas_batch:invalidSetting";
inline constexpr const char *unknown_setting = "polyfeas_batch:unknownSetting";
inline constexpr const char *refused_setting = "polyfeas_batch:refusedSetting";

struct InputError {
  const char *identifier;
  std::string message;
};

struct BatchSettings {
  Settings solver;          // the defaults, with the given solver keys applied
  std::int32_t threads = 0;  // 0: one per available core
};

// Borrowed from params: problem after problem, as polyfeas_solve_batch_sized
// reads them, each of `shape`.
struct Problems {
  const double *A = nullptr;
  const double *b = nullptr;
  std::size_t count = 0;
  ProblemShape shape = full_shape;
  const double *c = nullptr;  // n entries a problem, where params.c is given
};

template <class Value>
struct Read {
  Value value{};
  std::optional<InputError> error;
};

// The key of the settings table nearest to `key` (settings.h).
using polyfeas::nearest_key;

// The settings structure (null: none given). It must be a 1x1 structure
// whose every field is a key of the settings table; the keys are read in the
// table's order, each a numeric scalar, and the first bad one is the error;
// then the values no caller could mean are refused, as the library refuses
// them.
Read<BatchSettings> read_settings(const mxArray *overrides);

// params.A (m x n x N, 1 <= m <= 42, 1 <= n <= 8; m x n is one problem),
// params.b (m x N) and, where given, params.c (n x N: minimize c'*lambda);
// every failed check is named, one line each, then "invalid parameters
// found.".
Read<Problems> read_parameters(const mxArray *params);

}  // namespace polyfeas::batch_inputs
