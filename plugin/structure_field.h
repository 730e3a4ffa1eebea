// Looking up a field of a structure argument, as both plug-ins do.
#pragma once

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

}  // namespace polyfeas::gateway
