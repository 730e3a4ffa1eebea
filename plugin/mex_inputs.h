// What both plug-ins do with the host's arrays: look up a field of a
// structure argument, read a setting's number, learn what the checks of a
// parameter need, and make the result structures.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "input_checks.h"
#include "mex.h"

namespace polyfeas::gateway {

// A host may raise its own error, or read out of bounds, when asked for a
// field of something that is not a structure with at least one element; such
// an input simply has no fields here. Emptiness is asked with mxIsEmpty, not
// with the structure's dimensions: Octave's MEX layer leaks the dimensions of
// a structure argument that are asked for before any of its fields.
inline const mxArray *field_of(const mxArray *structure, const char *name) {
  if (!mxIsStruct(structure) || mxIsEmpty(structure)) return nullptr;
  return mxGetField(structure, 0, name);
}

// How many elements a setting's value must have: polyfeas reads the first of
// any nonempty array, as it always has; polyfeas_batch takes one alone.
enum class ScalarRule { first_of_nonempty, exactly_one };

// A setting's value as a number, by value whatever its numeric class (users
// write settings.verbose = false or int32(40)); none for a value that is not
// a numeric scalar.
inline std::optional<double> setting_number(const mxArray *value, ScalarRule rule) {
  const bool numeric = mxIsNumeric(value) || mxIsLogical(value);
  const bool scalar = rule == ScalarRule::exactly_one
                          ? mxGetNumberOfElements(value) == 1
                          : mxGetM(value) != 0 && mxGetN(value) != 0;
  if (!numeric || !scalar) return std::nullopt;
  return mxGetScalar(value);
}

// What the class checks of a parameter ask of an array.
inline input_checks::ArrayFacts facts_of(const mxArray *value) {
  input_checks::ArrayFacts facts;
  facts.complex = mxIsComplex(value);
  facts.of_doubles = mxIsClass(value, "double");
  facts.sparse = mxIsSparse(value);
  return facts;
}

// The dimensions of an array.
inline std::vector<std::size_t> dims_of(const mxArray *value) {
  const mwSize count = mxGetNumberOfDimensions(value);
  const mwSize *dims = mxGetDimensions(value);
  return std::vector<std::size_t>(dims, dims + count);
}

// A 1x1 structure with the fields named.
inline mxArray *make_struct(int field_count, const char **field_names) {
  const mwSize dims[1] = {1};
  return mxCreateStructArray(1, dims, field_count, field_names);
}

// structure.<name>, a new rows x cols double matrix; its data to be filled.
inline double *set_matrix_field(mxArray *structure, const char *name, std::size_t rows,
                                std::size_t cols) {
  mxArray *matrix = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
  mxSetField(structure, 0, name, matrix);
  return mxGetPr(matrix);
}

inline void set_scalar_field(mxArray *structure, const char *name, double value) {
  *set_matrix_field(structure, name, 1, 1) = value;
}

}  // namespace polyfeas::gateway
