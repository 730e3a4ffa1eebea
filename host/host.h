// The C++ side of our host layer: building the arrays a caller passes, calling
// mexFunction the way a MEX host does, and reading what it returned.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mex.h"

// MATLAB's interrupt queries, from its libut, which a plug-in looks up in the
// process at run time. This layer defines them, and every executable linked
// with it exports them (Linux), so the plug-in finds them here just as it
// does in MATLAB.
#if defined(__GNUC__) || defined(__clang__)
#define POLYFEAS_HOST_VISIBLE __attribute__((visibility("default")))
#else
#define POLYFEAS_HOST_VISIBLE
#endif
extern "C" {
// Whether an interrupt is pending: asks the source of set_interrupt_source
// until it answers yes, then stays yes until it is taken.
POLYFEAS_HOST_VISIBLE bool utIsInterruptPending(void);
// Sets the pending state (false takes the interrupt); returns the old one.
POLYFEAS_HOST_VISIBLE bool utSetInterruptPending(bool pending);
}

namespace host {

enum class ClassId {
  Double, Single, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64,
  Logical, Char, Struct, Cell,
};

struct ArrayDeleter {
  void operator()(mxArray *array) const;
};
// An array owned by the caller; fields and cells own their contents.
using Value = std::unique_ptr<mxArray, ArrayDeleter>;

// A full rows x cols array of a numeric class (or logical), filled column-major
// from `real` (and `imag`, for a complex one) converted to that class; missing
// values are zero.
Value make_numeric(ClassId cls, std::size_t rows, std::size_t cols,
                   std::span<const double> real = {}, std::span<const double> imag = {},
                   bool complex = false);
Value make_double(std::size_t rows, std::size_t cols, std::span<const double> real = {});
// A full array of any number of dimensions (42x8xN, say), filled column-major
// as make_numeric fills a matrix.
Value make_numeric_array(ClassId cls, std::span<const std::size_t> dims,
                         std::span<const double> real = {});
// A sparse double (or logical) array with the given full column-major contents;
// only the non-zeros are stored.
Value make_sparse(std::size_t rows, std::size_t cols, std::span<const double> real,
                  std::span<const double> imag = {}, bool complex = false,
                  ClassId cls = ClassId::Double);
Value make_string(std::string_view text);
// A rows x cols structure array (0x0 is an empty one) with no fields yet.
Value make_struct(std::size_t rows = 1, std::size_t cols = 1);
Value make_cell(std::size_t rows, std::size_t cols);
// Gives `value` to field `name` of element `index`, adding the field if needed.
void set_field(mxArray &structure, std::size_t index, std::string_view name, Value value);
void set_cell(mxArray &cell, std::size_t index, Value value);

ClassId class_of(const mxArray &array);
std::size_t rows(const mxArray &array);
std::size_t cols(const mxArray &array);
// Real part of a full double array, column-major (empty for other classes).
std::span<const double> real_data(const mxArray &array);
const mxArray *field(const mxArray &structure, std::size_t index, std::string_view name);
std::vector<std::string> field_names(const mxArray &structure);

struct CallResult {
  std::string console;               // every byte printed during the call
  std::optional<std::string> error;  // the message of the error exit, if any
  std::string identifier;            // of that error: empty for mexErrMsgTxt
  std::vector<Value> outputs;        // the result slots, null where unset
};

// A plug-in's entry point: what the host calls mexFunction.
using EntryPoint = void (*)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// Calls a plug-in's entry point as a MEX host does: max(nlhs, 1) result
// slots, the inputs borrowed for the call. Arrays the call created but
// neither returned nor set as a field are freed before it returns.
CallResult call(EntryPoint entry, int nlhs, std::span<const mxArray *const> inputs);

// The same for the mexFunction of the plug-in linked into this program.
inline CallResult call(int nlhs, std::span<const mxArray *const> inputs) {
  return call(&mexFunction, nlhs, inputs);
}

// The number of arrays of this layer that exist now, fields and cells
// included: lets a test prove that a call frees what it does not hand back.
std::size_t live_arrays();

// Optional extra receiver of console text as it is printed (the tool streams
// it); the text is captured in CallResult::console either way.
void set_console_echo(std::function<void(std::string_view)> echo);

// Where interrupts come from: utIsInterruptPending asks `source` (a test's
// schedule, the tool's SIGINT flag) while none is pending. Setting a source,
// or none, clears any pending interrupt.
void set_interrupt_source(std::function<bool()> source);
// Whether an interrupt is pending and not yet taken.
bool interrupt_pending();

}  // namespace host
