// libFuzzer harness for the plug-in's entry point.
//
// Every fuzz input is decoded into one call of mexFunction through our host
// layer: a result count, zero to four inputs of any class, size, complexity
// and sparsity, parameter structures with and without A and b, settings
// structures with any subset of the keys and values of every class, and a
// floating-point mode (rounding direction, flush-to-zero) that the calling
// process has set. After the call the harness checks what every call must
// give, whatever it was passed:
//
//   - it either ended with a non-empty error message and no outputs, or it
//     returned vars.lambda (8x1 double) and, when two results were asked for,
//     status with four 1x1 doubles; converged is 0 or 1 and steps lies
//     between 0 and max(0, max_iters);
//   - it ended with an error exactly when the inputs were unusable: no
//     inputs, a settings value that is not a non-empty numeric or logical
//     array (or NaN for an integer setting), or A or b of the wrong size,
//     class, complexity or storage; each with the identifier of its kind;
//   - or, when the input schedules an interrupt from the host at one of its
//     queries, with the interrupt's error and identifier once the run has
//     asked that often, the interrupt taken from the host;
//   - the floating-point mode of the caller is the same afterwards;
//   - every array the call created is freed or handed back;
//   - the next valid call, a fixed problem at the default settings, gives the
//     same bits (lambda, status and console text) as the first call after
//     the plug-in was loaded, recorded in LLVMFuzzerInitialize. This runs
//     after every input, so a state leak is pinned on the input that caused
//     it.
//
// A broken invariant prints what was expected and aborts, so libFuzzer keeps
// the input. POLYFEAS_FUZZ_TRACE=1 prints every decoded call and its result,
// which is how a saved input is read back:
//
//   POLYFEAS_FUZZ_TRACE=1 build-fuzz/polyfeas_fuzzer crash-<hash>
//
// The plug-in honours whatever iteration counts it is given, so to keep one
// input fast the harness never generates more than 30 for max_iters, 4 for
// refine_steps or 2 for extra_solves (in any array placed under those names).
//
// Input format: the bytes are read front to back, one decision at a time;
// past the end every read gives zero, and a zero byte always picks the most
// ordinary choice (a valid 42x8 or 42x1 double, a present field, a typical
// setting value), so short inputs are ordinary calls and mutations move away
// from them one decision at a time. fuzz/make_corpus.py writes the seeds in
// the same format.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "fuzz_input.h"
#include "host.h"
#include "mex.h"

namespace {

using namespace fuzz_input;
using host::ClassId;

constexpr std::size_t a_rows = 42, a_cols = 8, b_rows = 42;

// The fixed, well-conditioned feasible problem every call starts from: rows
// spread over all directions, and b = A*x0 + margin.
double base_A(std::size_t k) {
  const std::size_t i = k % a_rows, j = (k / a_rows) % a_cols;
  return std::sin(1.0 + 8.0 * static_cast<double>(i) + static_cast<double>(j)) * 1.5;
}
double base_b(std::size_t k) {
  const std::size_t i = k % b_rows;
  double row = 0;
  for (std::size_t j = 0; j < a_cols; j++)
    row += base_A(i + a_rows * j) * (0.1 * (static_cast<double>(j) - 3.0));
  return row + 0.5 + 0.01 * static_cast<double>(i);
}

// ---- the settings keys ------------------------------------------------------

struct Key {
  const char *name;
  bool integer;  // truncated to int32 by the gateway
  double typical;
  double most;  // the harness never generates more than this
};
constexpr Key keys[] = {
    {"eps", false, 1e-4, inf},
    {"max_iters", true, 25, 30},
    {"refine_steps", true, 1, 4},
    {"verbose", true, 0, inf},
    {"better_start", true, 1, inf},
    {"verbose_refinement", true, 0, inf},
    {"debug", true, 0, inf},
    {"kkt_reg", false, 1e-7, inf},
    {"s_init", false, 1, inf},
    {"z_init", false, 1, inf},
    {"resid_tol", false, 1e-6, inf},
    {"extra_solves", true, 0, 2},
    {"prepare_for_c", true, 0, inf},
};

const Key *find_key(std::string_view name) {
  for (const Key &key : keys)
    if (name == key.name) return &key;
  return nullptr;
}

// Names of extra fields: the parameter and key names (so a generic structure
// may carry them too), near misses, the keys of the library and the batch
// front ends that polyfeas does not read, and unrelated names.
constexpr const char *extra_names[] = {
    "A", "b", "lambda", "Eps", "MAX_ITERS", "max_iter", "a", "B", "settings", "params",
    "eps", "max_iters", "refine_steps", "verbose", "debug", "kkt_reg", "extra_solves",
    "prepare_for_c", "s_init", "z_init", "resid_tol", "better_start", "verbose_refinement",
    "x", "stop_when_infeasible", "infeasible_radius_goal", "stop_when_feasible",
    "feasible_margin_goal", "scale_rows", "prove", "threads"};

// Applies the iteration-count bound of the key an array is stored under, to
// every value of the array.
double bounded(double v, double most) { return v > most ? most : v; }

// ---- building arrays --------------------------------------------------------

constexpr ClassId integer_classes[] = {ClassId::Int8,  ClassId::UInt8,  ClassId::Int16,
                                       ClassId::UInt16, ClassId::Int32, ClassId::UInt32,
                                       ClassId::Int64, ClassId::UInt64};

struct Shape {
  std::size_t rows, cols;
};

enum class Storage { full, sparse, complex_full, complex_sparse };

host::Value numeric_array(ClassId cls, Storage storage, Shape shape, const std::vector<double> &re,
                          const std::vector<double> &im) {
  switch (storage) {
    case Storage::full: return host::make_numeric(cls, shape.rows, shape.cols, re);
    case Storage::complex_full: return host::make_numeric(cls, shape.rows, shape.cols, re, im, true);
    case Storage::sparse: return host::make_sparse(shape.rows, shape.cols, re, {}, false, cls);
    case Storage::complex_sparse: return host::make_sparse(shape.rows, shape.cols, re, im, true, cls);
  }
  return nullptr;
}

host::Value generic_value(Reader &in, int depth, double most);

// Fills a structure with fields from the name pool; every value is generic.
void add_extra_fields(Reader &in, mxArray &structure, int depth) {
  const unsigned count = in.pick(3);
  for (unsigned f = 0; f < count; f++) {
    const char *name = extra_names[in.pick(std::size(extra_names))];
    const Key *key = find_key(name);
    const std::size_t elements = host::rows(structure) * host::cols(structure);
    const std::size_t element = elements > 1 ? in.pick(static_cast<unsigned>(std::min<std::size_t>(elements, 4))) : 0;
    host::set_field(structure, element, name, generic_value(in, depth - 1, key ? key->most : inf));
  }
}

// Any class, a small shape, numbers from the extremes.
host::Value generic_value(Reader &in, int depth, double most) {
  const unsigned kind = in.pick(depth > 0 ? 20 : 16);
  const Shape shape{in.pick(4), in.pick(4)};
  auto numbers = [&](std::size_t n) {
    std::vector<double> v(n);
    for (double &x : v) x = bounded(extreme_number(in), most);
    return v;
  };
  const std::size_t n = shape.rows * shape.cols;
  // Real parts before imaginary parts: every read is sequenced explicitly.
  const std::vector<double> re = kind < 13 ? numbers(n) : std::vector<double>{};
  const bool complex = kind == 4 || kind == 5 || kind == 9 || kind == 11;
  const std::vector<double> im = complex ? numbers(n) : std::vector<double>{};
  switch (kind) {
    case 0: case 1: case 2: return host::make_double(shape.rows, shape.cols, re);
    case 3: return numeric_array(ClassId::Double, Storage::sparse, shape, re, {});
    case 4: return numeric_array(ClassId::Double, Storage::complex_full, shape, re, im);
    case 5: return numeric_array(ClassId::Double, Storage::complex_sparse, shape, re, im);
    case 6: return numeric_array(ClassId::Logical, Storage::sparse, shape, re, {});
    case 7: return host::make_numeric(ClassId::Logical, shape.rows, shape.cols, re);
    case 8: return host::make_numeric(ClassId::Single, shape.rows, shape.cols, re);
    case 9: return numeric_array(ClassId::Single, Storage::complex_full, shape, re, im);
    case 10: case 11: {
      const ClassId cls = integer_classes[in.pick(8)];
      return numeric_array(cls, complex ? Storage::complex_full : Storage::full, shape, re, im);
    }
    case 12: return host::make_numeric(ClassId::Char, shape.rows, shape.cols, re);
    case 13: return host::make_string(in.pick(2) ? "" : "25");
    case 14: return host::make_struct(shape.rows, shape.cols);  // no fields at all
    case 15: return host::make_cell(shape.rows, shape.cols);    // every cell unset
    case 16: case 17: {
      host::Value s = host::make_struct(shape.rows % 3, shape.cols % 3);
      add_extra_fields(in, *s, depth);
      return s;
    }
    default: {
      host::Value c = host::make_cell(shape.rows, shape.cols);
      for (std::size_t k = 0; k < std::min<std::size_t>(n, 4); k++)
        host::set_cell(*c, k, generic_value(in, depth - 1, most));
      return c;
    }
  }
}

// params.A or params.b: mostly the right shape and class, with the base
// problem's values, some of them replaced by extremes.
host::Value parameter_value(Reader &in, bool is_A) {
  static constexpr Shape a_shapes[] = {{42, 8}, {8, 42}, {41, 8}, {43, 8}, {42, 7},
                                       {42, 9}, {0, 0},  {1, 1},  {336, 1}, {0, 8}};
  static constexpr Shape b_shapes[] = {{42, 1}, {1, 42}, {41, 1}, {43, 1}, {42, 2},
                                       {0, 1},  {0, 0},  {1, 1},  {42, 0}, {84, 1}};
  // Half the time the right shape; otherwise a near miss, or any small one.
  const unsigned shape_choice = in.pick(19);
  Shape shape = shape_choice < 9    ? (is_A ? a_shapes[0] : b_shapes[0])
                : shape_choice < 18 ? (is_A ? a_shapes : b_shapes)[shape_choice - 8]
                                    : Shape{in.pick(5), in.pick(5)};

  const std::size_t n = shape.rows * shape.cols;
  std::vector<double> re(n), im;
  for (std::size_t k = 0; k < n; k++) re[k] = is_A ? base_A(k) : base_b(k);
  switch (in.pick(8)) {
    case 0: case 1: case 2: case 3: break;
    case 4: {  // a few entries replaced
      const unsigned count = 1 + in.pick(4);
      for (unsigned c = 0; c < count && n > 0; c++) {
        const std::size_t index = in.u16() % n;  // read before the value
        re[index] = extreme_number(in);
      }
      break;
    }
    case 5: {  // scaled, by a huge, tiny, negative or non-finite factor
      const double factor = extreme_number(in);
      for (double &x : re) x *= factor;
      break;
    }
    case 6:
      for (double &x : re) x = extreme_number(in);
      break;
    default: {
      const double v = extreme_number(in);
      for (double &x : re) x = v;
    }
  }

  const unsigned cls_choice = in.pick(16);
  if (cls_choice < 9) return host::make_double(shape.rows, shape.cols, re);
  im = re;
  switch (cls_choice) {
    case 9: return numeric_array(ClassId::Double, Storage::sparse, shape, re, {});
    case 10: return numeric_array(ClassId::Double, Storage::complex_full, shape, re, im);
    case 11: return numeric_array(ClassId::Double, Storage::complex_sparse, shape, re, im);
    case 12: return host::make_numeric(ClassId::Single, shape.rows, shape.cols, re);
    case 13: return host::make_numeric(integer_classes[in.pick(8)], shape.rows, shape.cols, re);
    case 14: return host::make_numeric(ClassId::Logical, shape.rows, shape.cols, re);
    default: return generic_value(in, 2, inf);
  }
}

// One settings value: mostly a 1x1 double, typical for the key or extreme.
host::Value setting_value(Reader &in, const Key &key) {
  auto number = [&] {
    const double v = in.pick(3) == 0 ? key.typical : extreme_number(in);
    return bounded(v, key.most);
  };
  const std::vector<double> one{number()};
  switch (in.pick(16)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
      return host::make_double(1, 1, one);
    case 9: return host::make_numeric(ClassId::Single, 1, 1, one);
    case 10: return host::make_numeric(integer_classes[in.pick(8)], 1, 1, one);
    case 11: return host::make_numeric(ClassId::Logical, 1, 1, one);
    case 12: {
      static constexpr Shape shapes[] = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {3, 1}};
      const Shape shape = shapes[in.pick(5)];
      std::vector<double> re(shape.rows * shape.cols);
      for (double &x : re) x = number();
      return host::make_double(shape.rows, shape.cols, re);
    }
    case 13: {
      const std::vector<double> two{number(), number()};
      return numeric_array(ClassId::Double, in.pick(2) ? Storage::sparse : Storage::complex_full,
                           {1, 1}, one, two);
    }
    case 14: {
      const std::vector<double> four{number(), number(), number(), number()};
      return numeric_array(in.pick(2) ? ClassId::Double : ClassId::Logical, Storage::sparse, {2, 2},
                           four, {});
    }
    default: return generic_value(in, 2, key.most);
  }
}

host::Value structure_of_dims(Reader &in) {
  // 1x1 mostly; sometimes empty or with several elements (element 0 is read).
  static constexpr Shape dims[] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {2, 1}, {1, 3}, {1, 0}};
  const Shape shape = dims[in.pick(std::size(dims))];
  return host::make_struct(shape.rows, shape.cols);
}

host::Value params_input(Reader &in) {
  if (in.pick(8) == 7) return generic_value(in, 3, inf);
  host::Value p = structure_of_dims(in);
  const bool b_first = in.pick(4) == 3;
  const bool has_A = in.pick(6) != 5;
  const bool has_b = in.pick(6) != 5;
  const std::size_t elements = host::rows(*p) * host::cols(*p);
  for (int k = 0; k < 2; k++) {
    const bool is_A = (k == 0) != b_first;
    if (is_A ? has_A : has_b) {
      // A value of element 1 or later must never be the one that is used.
      const std::size_t element = elements > 1 ? in.pick(2) : 0;
      host::set_field(*p, element, is_A ? "A" : "b", parameter_value(in, is_A));
    }
  }
  add_extra_fields(in, *p, 2);
  return p;
}

host::Value settings_input(Reader &in) {
  if (in.pick(8) == 7) return generic_value(in, 3, inf);
  host::Value s = structure_of_dims(in);
  const std::size_t elements = host::rows(*s) * host::cols(*s);
  for (const Key &key : keys) {
    if (in.pick(3) != 1) continue;
    const std::size_t element = elements > 1 ? in.pick(2) : 0;
    host::set_field(*s, element, key.name, setting_value(in, key));
  }
  add_extra_fields(in, *s, 2);
  return s;
}

// ---- what the call must give ------------------------------------------------

bool trace_enabled() {
  static const bool enabled = [] {
    const char *v = std::getenv("POLYFEAS_FUZZ_TRACE");
    return v != nullptr && *v != '\0' && *v != '0';
  }();
  return enabled;
}

std::string describe(const mxArray *array, int depth = 0);

const char *class_name(ClassId cls) {
  static constexpr const char *names[] = {"double", "single", "int8",   "uint8",   "int16",
                                          "uint16", "int32",  "uint32", "int64",   "uint64",
                                          "logical", "char",  "struct", "cell"};
  return names[static_cast<int>(cls)];
}

std::string describe(const mxArray *array, int depth) {
  if (array == nullptr) return "(unset)";
  char head[96];
  std::snprintf(head, sizeof head, "%zux%zu %s%s%s", host::rows(*array), host::cols(*array),
                mxIsSparse(array) ? "sparse " : "", mxIsComplex(array) ? "complex " : "",
                class_name(host::class_of(*array)));
  std::string text = head;
  const ClassId cls = host::class_of(*array);
  if (cls == ClassId::Struct) {
    const std::size_t elements = host::rows(*array) * host::cols(*array);
    for (std::size_t e = 0; e < std::min<std::size_t>(elements, 3); e++)
      for (const std::string &name : host::field_names(*array))
        text += "\n" + std::string(static_cast<std::size_t>(2 * depth + 2), ' ') + "(" + std::to_string(e) + ")." + name +
                " = " + describe(host::field(*array, e, name), depth + 1);
  } else if (cls != ClassId::Cell) {
    char value[48];
    std::snprintf(value, sizeof value, " first=%.17g", mxGetScalar(array));
    text += value;
    const auto data = host::real_data(*array);
    if (!data.empty()) {
      std::size_t unusual = 0;
      for (double v : data) unusual += !std::isfinite(v) || (v != 0 && std::fabs(v) < 1e-300);
      text += " non-finite-or-tiny=" + std::to_string(unusual);
    }
  }
  return text;
}

[[noreturn]] void broken(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "\npolyfeas fuzzer: invariant broken: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

void require(bool holds, const char *what, const std::string &detail = {}) {
  if (!holds) broken(what, detail);
}

// What the gateway makes of the inputs: the reason for an error exit, if any,
// and otherwise the settings the solver ran with.
struct Expectation {
  std::optional<std::string> error;  // exact message, or "" for any non-empty one
  std::string identifier;            // of that error
  double max_iters = 25;
  double eps = 1e-4;
};

bool parameter_is_valid(const mxArray *params, const char *name, std::size_t rows,
                        std::size_t cols) {
  if (params == nullptr) return false;
  const mxArray *value = host::field(*params, 0, name);
  return value != nullptr && host::rows(*value) == rows && host::cols(*value) == cols &&
         !mxIsComplex(value) && host::class_of(*value) == ClassId::Double && !mxIsSparse(value);
}

Expectation expect(const std::vector<const mxArray *> &inputs) {
  Expectation e;
  if (inputs.empty()) {
    e.error = "Not enough arguments: You need to specify at least the parameters.\n";
    e.identifier = "polyfeas:notEnoughArguments";
    return e;
  }
  if (inputs.size() >= 2 && inputs[1] != nullptr) {
    for (const Key &key : keys) {
      const mxArray *value = host::field(*inputs[1], 0, key.name);
      if (value == nullptr) continue;
      const ClassId cls = host::class_of(*value);
      const bool numeric = cls != ClassId::Char && cls != ClassId::Struct && cls != ClassId::Cell;
      if (!numeric || host::rows(*value) == 0 || host::cols(*value) == 0 ||
          (key.integer && std::isnan(mxGetScalar(value)))) {
        e.error = "";
        e.identifier = "polyfeas:invalidSetting";
        return e;
      }
      const double v = mxGetScalar(value);
      if (std::string_view(key.name) == "max_iters") e.max_iters = std::trunc(v);
      if (std::string_view(key.name) == "eps") e.eps = v;
    }
  }
  if (!parameter_is_valid(inputs[0], "A", a_rows, a_cols) ||
      !parameter_is_valid(inputs[0], "b", b_rows, 1)) {
    e.error = "invalid parameters found.";
    e.identifier = "polyfeas:invalidParameters";
  }
  return e;
}

const mxArray *scalar_field(const mxArray &structure, const char *name) {
  const mxArray *f = host::field(structure, 0, name);
  require(f != nullptr, "a status field is missing", name);
  require(host::class_of(*f) == ClassId::Double && host::rows(*f) == 1 && host::cols(*f) == 1 &&
              !mxIsComplex(f) && !mxIsSparse(f),
          "a status field is not a real 1x1 double", name);
  return f;
}

double value_of(const mxArray *scalar) { return host::real_data(*scalar)[0]; }

// How often the host has been asked for an interrupt during the call, and
// at which query (0: none) it answers yes.
struct InterruptSchedule {
  unsigned at = 0;
  unsigned asked = 0;
  bool left_pending = false;  // after the call
};

void check_result(const host::CallResult &r, int nlhs, const Expectation &e,
                  const InterruptSchedule &interrupt, const std::string &call_text) {
  const std::string detail = call_text + "\nconsole:\n" + r.console.substr(0, 2000) +
                             "\nerror: " + (r.error ? *r.error : std::string("(none)")) +
                             " [" + r.identifier + "]";
  if (e.error) {
    require(r.error.has_value(), "the call returned, but its inputs should end it with an error",
            detail);
    require(!r.error->empty(), "an error exit carried an empty message", detail);
    if (!e.error->empty())
      require(*r.error == *e.error, ("wrong error message, expected: " + *e.error).c_str(), detail);
    require(r.identifier == e.identifier, ("wrong identifier, expected: " + e.identifier).c_str(),
            detail);
    require(r.outputs.empty(), "an error exit returned outputs", detail);
    return;
  }
  require(!interrupt.left_pending, "the call left the host's interrupt pending", detail);
  const bool interrupted = interrupt.at != 0 && interrupt.asked >= interrupt.at;
  if (interrupted) {
    require(r.error == "interrupted." && r.identifier == "polyfeas:interrupted",
            "an interrupted run did not end with the interrupt's error", detail);
    require(r.outputs.empty(), "an interrupted call returned outputs", detail);
    return;
  }
  require(!r.error.has_value(), "a call with usable inputs ended with an error", detail);
  require(r.outputs.size() == static_cast<std::size_t>(nlhs > 1 ? nlhs : 1),
          "wrong number of result slots", detail);

  const mxArray *vars_out = r.outputs[0].get();
  require(vars_out != nullptr && host::class_of(*vars_out) == ClassId::Struct &&
              host::rows(*vars_out) == 1 && host::cols(*vars_out) == 1,
          "vars is not a 1x1 structure", detail);
  require(host::field_names(*vars_out) == std::vector<std::string>{"lambda"},
          "vars has other fields than lambda", detail);
  const mxArray *lambda = host::field(*vars_out, 0, "lambda");
  require(lambda != nullptr && host::class_of(*lambda) == ClassId::Double &&
              host::rows(*lambda) == 8 && host::cols(*lambda) == 1 && !mxIsComplex(lambda) &&
              !mxIsSparse(lambda),
          "vars.lambda is not a real 8x1 double", detail);
  if (nlhs < 2) return;

  const mxArray *status = r.outputs[1].get();
  require(status != nullptr && host::class_of(*status) == ClassId::Struct &&
              host::rows(*status) == 1 && host::cols(*status) == 1,
          "status is not a 1x1 structure", detail);
  require(host::field_names(*status) ==
              std::vector<std::string>{"optval", "gap", "steps", "converged"},
          "status does not have exactly optval, gap, steps, converged", detail);
  scalar_field(*status, "optval");
  const double gap = value_of(scalar_field(*status, "gap"));
  const double steps = value_of(scalar_field(*status, "steps"));
  const double converged = value_of(scalar_field(*status, "converged"));
  const double limit = std::max(0.0, e.max_iters);

  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "\nsteps=%.17g converged=%.17g gap=%.17g max_iters=%.17g",
                steps, converged, gap, e.max_iters);
  const std::string with_numbers = detail + numbers;
  require(converged == 0 || converged == 1, "converged is neither 0 nor 1", with_numbers);
  require(steps == std::trunc(steps) && steps >= 0 && steps <= limit,
          "steps is not a whole number between 0 and max(0, max_iters)", with_numbers);
  // Every solve of a call starts from the same point with the same settings,
  // so the first (which gives steps) and the last (which gives converged)
  // end alike: a run that did not converge used every iteration.
  if (converged == 0)
    require(steps == limit, "a run that did not converge stopped before max_iters", with_numbers);
  else
    require(steps >= 1 && e.eps > gap, "converged without an iteration or with gap >= eps",
            with_numbers);
}

// ---- the fixed valid call -----------------------------------------------------

struct Outcome {
  std::vector<std::uint64_t> bits;  // lambda, then optval, gap, steps, converged
  std::string console;
  std::optional<std::string> error;
  bool operator==(const Outcome &) const = default;
};

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

Outcome reference_call() {
  static const host::Value params = [] {
    std::vector<double> A(a_rows * a_cols), b(b_rows);
    for (std::size_t k = 0; k < A.size(); k++) A[k] = base_A(k);
    for (std::size_t k = 0; k < b.size(); k++) b[k] = base_b(k);
    host::Value p = host::make_struct();
    host::set_field(*p, 0, "A", host::make_double(a_rows, a_cols, A));
    host::set_field(*p, 0, "b", host::make_double(b_rows, 1, b));
    return p;
  }();
  const mxArray *inputs[] = {params.get()};
  host::CallResult r = host::call(2, inputs);
  Outcome out{{}, r.console, r.error};
  if (r.error || r.outputs.size() < 2 || !r.outputs[0] || !r.outputs[1]) return out;
  if (const mxArray *lambda = host::field(*r.outputs[0], 0, "lambda"))
    for (double v : host::real_data(*lambda)) out.bits.push_back(bits_of(v));
  for (const char *name : {"optval", "gap", "steps", "converged"})
    if (const mxArray *f = host::field(*r.outputs[1], 0, name))
      for (double v : host::real_data(*f)) out.bits.push_back(bits_of(v));
  return out;
}

Outcome &fresh_outcome() {
  static Outcome outcome;
  return outcome;
}

std::string describe_outcome(const Outcome &o) {
  std::string text = o.error ? "error: " + *o.error + "\n" : std::string();
  for (std::uint64_t b : o.bits) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    char line[64];
    std::snprintf(line, sizeof line, "%.17g ", v);
    text += line;
  }
  return text + "\n" + o.console.substr(0, 1500);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The first call after load: what every later valid call must reproduce.
  fresh_outcome() = reference_call();
  const Outcome &fresh = fresh_outcome();
  if (fresh.error || fresh.bits.size() != 12 || fresh.bits[11] != bits_of(1.0))
    broken("the fixed valid problem does not converge on a fresh load", describe_outcome(fresh));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::size_t live_before = host::live_arrays();
  Reader in(data, size);
  const int nlhs = static_cast<int>((in.byte() + 2) % 4);
  static constexpr int input_counts[] = {2, 1, 2, 1, 0, 3, 4, 2};
  const int nrhs = input_counts[in.pick(8)];
  const FpMode mode = fp_mode(in);

  {
    std::vector<host::Value> owned;
    for (int k = 0; k < nrhs; k++) {
      if (k == 0)
        owned.push_back(params_input(in));
      else if (k == 1)
        owned.push_back(settings_input(in));
      else
        owned.push_back(generic_value(in, 2, inf));
    }
    std::vector<const mxArray *> inputs;
    for (const host::Value &v : owned) inputs.push_back(v.get());

    std::string call_text = "nlhs=" + std::to_string(nlhs) + " nrhs=" + std::to_string(nrhs) +
                            " rounding=" + std::to_string(mode.rounding) +
                            " ftz_daz=" + std::to_string(mode.ftz_daz);
    for (std::size_t k = 0; k < inputs.size(); k++)
      call_text += "\ninput " + std::to_string(k + 1) + ": " + describe(inputs[k]);

    // Last, so that the inputs of the older seeds stay what they were.
    InterruptSchedule interrupt;
    if (in.pick(4) == 3) interrupt.at = 1u + in.byte();
    if (interrupt.at != 0) {
      call_text += "\ninterrupt at query " + std::to_string(interrupt.at);
      host::set_interrupt_source([&interrupt] { return ++interrupt.asked == interrupt.at; });
    }

    const Expectation expected = expect(inputs);
    set_mode(mode);
    host::CallResult result = host::call(nlhs, inputs);
    interrupt.left_pending = host::interrupt_pending();
    host::set_interrupt_source(nullptr);
    const int rounding_after = std::fegetround();
    const unsigned ftz_daz_after = current_ftz_daz();
    set_mode(FpMode{});

    if (trace_enabled())
      std::fprintf(stderr, "%s\n-> %s, %zu outputs, %zu console bytes\n%s\n", call_text.c_str(),
                   result.error ? ("error \"" + *result.error + "\"").c_str() : "returned",
                   result.outputs.size(), result.console.size(),
                   result.outputs.size() > 1 && result.outputs[1]
                       ? describe(result.outputs[1].get()).c_str()
                       : "");
    require(rounding_after == mode.rounding && ftz_daz_after == mode.ftz_daz,
            "the call did not give the caller its floating-point mode back", call_text);
    check_result(result, nlhs, expected, interrupt, call_text);

    // The fixed valid call, in the same mode of the caller, must not see
    // anything this call left behind.
    set_mode(mode);
    const Outcome next = reference_call();
    set_mode(FpMode{});
    if (!(next == fresh_outcome()))
      broken("the next valid call differs from the first call after load",
             call_text + "\nfresh:\n" + describe_outcome(fresh_outcome()) + "\nnext:\n" +
                 describe_outcome(next));
  }
  require(host::live_arrays() == live_before, "the call left arrays behind",
          std::to_string(host::live_arrays()) + " live, " + std::to_string(live_before) +
              " before");
  return 0;
}
