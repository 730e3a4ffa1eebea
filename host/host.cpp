// Our own MEX host layer. Arrays are plain heap objects registered in one set
// of live arrays, so that every operation can tell a real array from a null,
// stale or foreign pointer and answer with a neutral value instead of
// crashing, and so that a call can free exactly what it created but did not
// hand back.
//
// mingw's own printf family prints %e with three exponent digits; the build
// defines __USE_MINGW_ANSI_STDIO=1 for this file so vsnprintf is the C99 one.
#if defined(__MINGW32__) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif

#include "host.h"

#include "console.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

using host::ClassId;

struct mxArray_tag {
  ClassId cls = ClassId::Double;
  std::size_t rows = 0;
  std::size_t cols = 0;  // the product of every dimension after the first
  // Every dimension: {rows, cols} for a matrix; a trailing dimension of 1
  // beyond the second is dropped, as MATLAB does.
  std::vector<mwSize> dims;
  bool complex = false;
  bool sparse = false;
  // Full arrays: rows*cols values, column-major, already converted to the
  // class's range (a uint8 holds whole numbers 0..255). Sparse arrays: the
  // stored values only, in column-major order of their positions.
  std::vector<double> re;
  std::vector<double> im;
  std::vector<std::size_t> ir;  // sparse: row of each stored value
  std::vector<std::size_t> jc;  // sparse: cols + 1 column starts into re/ir
  std::vector<std::string> names;  // struct: field names
  // Struct: element-major, items[element * names.size() + field]; cell: one
  // per element. Owned.
  std::vector<mxArray *> items;
  // The structure or cell owning this array, or null for a root.
  mxArray *parent = nullptr;
  // Created during the current call and not yet owned by anything: freed when
  // the call ends unless a result slot or a field takes it first.
  bool pending = false;
};

namespace {

struct ErrorExit {
  std::string message;
  std::string identifier;
};

struct CallState {
  std::string console;
  std::vector<mxArray *> created;
};

std::unordered_set<const mxArray *> &live_set() {
  static std::unordered_set<const mxArray *> set;
  return set;
}

CallState *current_call = nullptr;

std::function<void(std::string_view)> &console_echo() {
  static std::function<void(std::string_view)> echo;
  return echo;
}

// The interrupt a caller has pending, and who may raise one when asked.
struct InterruptState {
  bool pending = false;
  std::function<bool()> source;
};

InterruptState &interrupt_state() {
  static InterruptState state;
  return state;
}

bool is_live(const mxArray *array) {
  return array != nullptr && live_set().count(array) != 0;
}

bool is_numeric_class(ClassId cls) {
  return cls != ClassId::Logical && cls != ClassId::Char && cls != ClassId::Struct &&
         cls != ClassId::Cell;
}

bool has_values(ClassId cls) { return cls != ClassId::Struct && cls != ClassId::Cell; }

// rows * cols, or nothing when the product does not fit.
std::optional<std::size_t> element_count(std::size_t rows, std::size_t cols) {
  if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) return std::nullopt;
  return rows * cols;
}

std::size_t numel(const mxArray &array) { return array.rows * array.cols; }

mxArray *new_array(ClassId cls, std::size_t rows, std::size_t cols) {
  auto *array = new mxArray;
  array->cls = cls;
  array->rows = rows;
  array->cols = cols;
  array->dims = {rows, cols};
  live_set().insert(array);
  return array;
}

void destroy(mxArray *array) {
  if (!is_live(array)) return;
  for (mxArray *item : array->items) destroy(item);
  live_set().erase(array);
  delete array;
}

// mxCreate* inside a call: the call frees the array unless it is handed back.
mxArray *adopt_into_call(mxArray *array) {
  if (current_call != nullptr && array != nullptr) {
    array->pending = true;
    current_call->created.push_back(array);
  }
  return array;
}

bool is_ancestor_or_self(const mxArray *candidate, const mxArray *array) {
  for (const mxArray *a = array; a != nullptr; a = a->parent)
    if (a == candidate) return true;
  return false;
}

// Whether `value` may become the content of a field or cell of `container`:
// it must be an unowned root that does not contain the container, and inside
// a call it must be one of the call's own arrays (an input belongs to the
// caller, who frees it).
bool can_take(const mxArray *container, const mxArray *value) {
  if (!is_live(value) || value->parent != nullptr) return false;
  if (is_ancestor_or_self(value, container)) return false;
  return current_call == nullptr || value->pending;
}

void put_item(mxArray &container, std::size_t slot, mxArray *value) {
  mxArray *&item = container.items[slot];
  if (item == value) return;
  destroy(item);
  item = value;
  if (value != nullptr) {
    value->parent = &container;
    value->pending = false;
  }
}

std::optional<std::size_t> field_index(const mxArray &structure, std::string_view name) {
  for (std::size_t f = 0; f < structure.names.size(); ++f)
    if (structure.names[f] == name) return f;
  return std::nullopt;
}

mxArray *copy_of(const mxArray &source) {
  mxArray *copy = new_array(source.cls, source.rows, source.cols);
  copy->dims = source.dims;
  copy->complex = source.complex;
  copy->sparse = source.sparse;
  copy->re = source.re;
  copy->im = source.im;
  copy->ir = source.ir;
  copy->jc = source.jc;
  copy->names = source.names;
  copy->items.resize(source.items.size(), nullptr);
  for (std::size_t i = 0; i < source.items.size(); ++i) {
    if (is_live(source.items[i])) {
      copy->items[i] = copy_of(*source.items[i]);
      copy->items[i]->parent = copy;
    }
  }
  return copy;
}

// The value a class can hold that is nearest to what MATLAB's conversion from
// double gives: integers round half away from zero and saturate, NaN becomes 0.
double to_class(ClassId cls, double v) {
  auto integer = [v](double lo, double hi) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(std::round(v), lo, hi);
  };
  switch (cls) {
    case ClassId::Double: return v;
    case ClassId::Single: return static_cast<double>(static_cast<float>(v));
    case ClassId::Int8: return integer(-128.0, 127.0);
    case ClassId::UInt8: return integer(0.0, 255.0);
    case ClassId::Int16: return integer(-32768.0, 32767.0);
    case ClassId::UInt16: return integer(0.0, 65535.0);
    case ClassId::Int32: return integer(-2147483648.0, 2147483647.0);
    case ClassId::UInt32: return integer(0.0, 4294967295.0);
    case ClassId::Int64: return integer(-9223372036854775808.0, 9223372036854775807.0);
    case ClassId::UInt64: return integer(0.0, 18446744073709551615.0);
    case ClassId::Logical: return v != 0.0 ? 1.0 : 0.0;  // NaN counts as true
    case ClassId::Char: return integer(0.0, 65535.0);
    case ClassId::Struct:
    case ClassId::Cell: return 0.0;
  }
  return 0.0;
}

struct ClassName {
  ClassId cls;
  const char *name;
};
constexpr ClassName class_names[] = {
    {ClassId::Double, "double"}, {ClassId::Single, "single"},   {ClassId::Int8, "int8"},
    {ClassId::UInt8, "uint8"},   {ClassId::Int16, "int16"},     {ClassId::UInt16, "uint16"},
    {ClassId::Int32, "int32"},   {ClassId::UInt32, "uint32"},   {ClassId::Int64, "int64"},
    {ClassId::UInt64, "uint64"}, {ClassId::Logical, "logical"}, {ClassId::Char, "char"},
    {ClassId::Struct, "struct"}, {ClassId::Cell, "cell"},
};

// UTF-8 to the UTF-16 code units a MATLAB char array holds; a malformed
// sequence becomes U+FFFD.
std::vector<double> utf16_units(std::string_view text) {
  std::vector<double> units;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                         : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                                 : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next >> 6) == 0x2;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)))
      valid = false;
    if (!valid) {
      units.push_back(0xFFFD);
      i += 1;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<double>(0xD800 + (code >> 10)));
      units.push_back(static_cast<double>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<double>(code));
    }
    i += length;
  }
  return units;
}

void emit(std::string_view text) {
  if (current_call != nullptr) current_call->console.append(text);
  if (auto &echo = console_echo()) {
    echo(text);
  } else if (current_call == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

std::string formatted(const char *format, va_list args) {
  std::string text;
  polyfeas::format_text({[](void *out, const char *piece, std::size_t length) {
                           static_cast<std::string *>(out)->append(piece, length);
                         },
                         &text},
                        format, args);
  return text;
}

[[noreturn]] void error_exit(std::string identifier, std::string message) {
  if (current_call != nullptr) throw ErrorExit{std::move(message), std::move(identifier)};
  throw std::runtime_error(message);
}

host::Value make_container(ClassId cls, std::size_t rows, std::size_t cols) {
  const auto count = element_count(rows, cols);
  if (!count) throw std::length_error("array dimensions too large");
  host::Value array(new_array(cls, rows, cols));
  if (cls == ClassId::Cell) array->items.assign(*count, nullptr);
  return array;
}

// Slots past those the caller asked for: a gateway that writes one of them
// would write past the host's slot array in a real host.
constexpr std::size_t guard_slots = 8;

}  // namespace

// ---- MEX operations ---------------------------------------------------------

extern "C" {

int mexPrintf(const char *format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  emit(text);
  return static_cast<int>(text.size());
}

void mexErrMsgTxt(const char *message) { error_exit("", message != nullptr ? message : ""); }

void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...) {
  std::string text;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    text = formatted(format, args);
    va_end(args);
  }
  error_exit(identifier != nullptr ? identifier : "", std::move(text));
}

bool utIsInterruptPending(void) {
  InterruptState &state = interrupt_state();
  if (!state.pending && state.source) state.pending = state.source();
  return state.pending;
}

bool utSetInterruptPending(bool pending) {
  return std::exchange(interrupt_state().pending, pending);
}

mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name) {
  if (!is_live(array) || array->cls != ClassId::Struct || name == nullptr) return nullptr;
  if (index >= numel(*array)) return nullptr;
  const auto f = field_index(*array, name);
  if (!f) return nullptr;
  return array->items[index * array->names.size() + *f];
}

double *mxGetPr(const mxArray *array) {
  if (!is_live(array) || array->cls != ClassId::Double || array->re.empty()) return nullptr;
  return const_cast<double *>(array->re.data());
}

double mxGetScalar(const mxArray *array) {
  if (!is_live(array) || !has_values(array->cls) || array->re.empty()) return 0.0;
  return array->re.front();
}

std::size_t mxGetM(const mxArray *array) { return is_live(array) ? array->rows : 0; }

std::size_t mxGetN(const mxArray *array) { return is_live(array) ? array->cols : 0; }

mwSize mxGetNumberOfDimensions(const mxArray *array) {
  return is_live(array) ? array->dims.size() : 0;
}

const mwSize *mxGetDimensions(const mxArray *array) {
  return is_live(array) ? array->dims.data() : nullptr;
}

bool mxIsComplex(const mxArray *array) { return is_live(array) && array->complex; }

bool mxIsClass(const mxArray *array, const char *class_name) {
  if (!is_live(array) || class_name == nullptr) return false;
  for (const auto &entry : class_names)
    if (entry.cls == array->cls) return std::strcmp(entry.name, class_name) == 0;
  return false;
}

bool mxIsSparse(const mxArray *array) { return is_live(array) && array->sparse; }

bool mxIsNumeric(const mxArray *array) { return is_live(array) && is_numeric_class(array->cls); }

bool mxIsLogical(const mxArray *array) {
  return is_live(array) && array->cls == ClassId::Logical;
}

bool mxIsStruct(const mxArray *array) { return is_live(array) && array->cls == ClassId::Struct; }

bool mxIsEmpty(const mxArray *array) { return !is_live(array) || numel(*array) == 0; }

std::size_t mxGetNumberOfElements(const mxArray *array) { return is_live(array) ? numel(*array) : 0; }

int mxGetNumberOfFields(const mxArray *array) {
  if (!is_live(array) || array->cls != ClassId::Struct) return 0;
  return static_cast<int>(array->names.size());
}

const char *mxGetFieldNameByNumber(const mxArray *array, int number) {
  if (number < 0 || number >= mxGetNumberOfFields(array)) return nullptr;
  return array->names[static_cast<std::size_t>(number)].c_str();
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  const auto count = element_count(m, n);
  if (!count) return nullptr;
  mxArray *array = nullptr;
  try {
    array = new_array(ClassId::Double, m, n);
    array->re.assign(*count, 0.0);
    if (complexity == mxCOMPLEX) {
      array->complex = true;
      array->im.assign(*count, 0.0);
    }
  } catch (const std::exception &) {  // no memory, or more than a vector can hold
    destroy(array);
    return nullptr;
  }
  return adopt_into_call(array);
}

mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                             const char **field_names) {
  if (nfields < 0 || (nfields > 0 && field_names == nullptr)) return nullptr;
  if (dims == nullptr) ndim = 0;
  // Missing dimensions count as 1; the trailing ones fold into the columns.
  std::size_t rows = ndim >= 1 ? dims[0] : 1;
  std::size_t cols = 1;
  for (mwSize k = 1; k < ndim; ++k) {
    const auto product = element_count(cols, dims[k]);
    if (!product) return nullptr;
    cols = *product;
  }
  const auto count = element_count(rows, cols);
  if (!count) return nullptr;
  std::vector<std::string> names;
  for (int f = 0; f < nfields; ++f) {
    if (field_names[f] == nullptr || field_names[f][0] == '\0') return nullptr;
    if (std::find(names.begin(), names.end(), field_names[f]) != names.end()) return nullptr;
    names.emplace_back(field_names[f]);
  }
  const auto slots = element_count(*count, names.size());
  if (!slots) return nullptr;
  mxArray *array = nullptr;
  try {
    array = new_array(ClassId::Struct, rows, cols);
    array->names = std::move(names);
    array->items.assign(*slots, nullptr);
  } catch (const std::exception &) {  // no memory, or more than a vector can hold
    destroy(array);
    return nullptr;
  }
  return adopt_into_call(array);
}

void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value) {
  if (!is_live(array) || array->cls != ClassId::Struct || name == nullptr) return;
  if (index >= numel(*array)) return;
  const auto f = field_index(*array, name);
  if (!f) return;
  const std::size_t slot = index * array->names.size() + *f;
  if (value == array->items[slot]) return;
  if (value != nullptr && !can_take(array, value)) return;
  put_item(*array, slot, value);
}

}  // extern "C"

// ---- C++ side ---------------------------------------------------------------

namespace host {

void ArrayDeleter::operator()(mxArray *array) const {
  // An array that a structure or cell has taken belongs to it.
  if (is_live(array) && array->parent == nullptr) destroy(array);
}

Value make_numeric(ClassId cls, std::size_t rows, std::size_t cols, std::span<const double> real,
                   std::span<const double> imag, bool complex) {
  if (!has_values(cls)) return make_container(cls, rows, cols);
  const auto count = element_count(rows, cols);
  if (!count) throw std::length_error("array dimensions too large");
  Value array(new_array(cls, rows, cols));
  array->re.assign(*count, 0.0);
  for (std::size_t i = 0; i < std::min(*count, real.size()); ++i)
    array->re[i] = to_class(cls, real[i]);
  if ((complex || !imag.empty()) && is_numeric_class(cls)) {
    array->complex = true;
    array->im.assign(*count, 0.0);
    for (std::size_t i = 0; i < std::min(*count, imag.size()); ++i)
      array->im[i] = to_class(cls, imag[i]);
  }
  return array;
}

Value make_double(std::size_t rows, std::size_t cols, std::span<const double> real) {
  return make_numeric(ClassId::Double, rows, cols, real);
}

Value make_numeric_array(ClassId cls, std::span<const std::size_t> dims,
                         std::span<const double> real) {
  std::vector<mwSize> kept(dims.begin(), dims.end());
  while (kept.size() > 2 && kept.back() == 1) kept.pop_back();
  while (kept.size() < 2) kept.push_back(1);
  std::size_t cols = 1;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const auto product = element_count(cols, kept[k]);
    if (!product) throw std::length_error("array dimensions too large");
    cols = *product;
  }
  Value array = make_numeric(cls, kept[0], cols, real);
  array->dims = kept;
  return array;
}

Value make_sparse(std::size_t rows, std::size_t cols, std::span<const double> real,
                  std::span<const double> imag, bool complex, ClassId cls) {
  if (cls != ClassId::Double && cls != ClassId::Logical)
    return make_numeric(cls, rows, cols, real, imag, complex);
  const auto count = element_count(rows, cols);
  if (!count) throw std::length_error("array dimensions too large");
  const bool is_complex = (complex || !imag.empty()) && cls == ClassId::Double;
  Value array(new_array(cls, rows, cols));
  array->sparse = true;
  array->complex = is_complex;
  array->jc.assign(cols + 1, 0);
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t k = i + rows * j;
      const double re = k < real.size() ? to_class(cls, real[k]) : 0.0;
      const double im = is_complex && k < imag.size() ? imag[k] : 0.0;
      if (re == 0.0 && im == 0.0) continue;
      array->ir.push_back(i);
      array->re.push_back(re);
      if (is_complex) array->im.push_back(im);
    }
    array->jc[j + 1] = array->ir.size();
  }
  return array;
}

Value make_string(std::string_view text) {
  std::vector<double> units = utf16_units(text);
  Value array(new_array(ClassId::Char, units.empty() ? 0 : 1, units.size()));
  array->re = std::move(units);
  return array;
}

Value make_struct(std::size_t rows, std::size_t cols) {
  return make_container(ClassId::Struct, rows, cols);
}

Value make_cell(std::size_t rows, std::size_t cols) {
  return make_container(ClassId::Cell, rows, cols);
}

void set_field(mxArray &structure, std::size_t index, std::string_view name, Value value) {
  if (!is_live(&structure) || structure.cls != ClassId::Struct || name.empty()) return;
  if (index >= numel(structure)) return;
  if (value && (!is_live(value.get()) || value->parent != nullptr ||
                is_ancestor_or_self(value.get(), &structure)))
    return;
  auto f = field_index(structure, name);
  if (!f) {
    // Adding a field inserts one slot into every element's run of fields.
    const std::size_t old_count = structure.names.size();
    std::vector<mxArray *> items;
    items.reserve(numel(structure) * (old_count + 1));
    for (std::size_t e = 0; e < numel(structure); ++e) {
      const auto run = structure.items.begin() + static_cast<std::ptrdiff_t>(e * old_count);
      items.insert(items.end(), run, run + static_cast<std::ptrdiff_t>(old_count));
      items.push_back(nullptr);
    }
    structure.items = std::move(items);
    structure.names.emplace_back(name);
    f = old_count;
  }
  put_item(structure, index * structure.names.size() + *f, value.release());
}

void set_cell(mxArray &cell, std::size_t index, Value value) {
  if (!is_live(&cell) || cell.cls != ClassId::Cell || index >= numel(cell)) return;
  if (value && (!is_live(value.get()) || value->parent != nullptr ||
                is_ancestor_or_self(value.get(), &cell)))
    return;
  put_item(cell, index, value.release());
}

ClassId class_of(const mxArray &array) {
  return is_live(&array) ? array.cls : ClassId::Double;
}

std::size_t rows(const mxArray &array) { return mxGetM(&array); }

std::size_t cols(const mxArray &array) { return mxGetN(&array); }

std::span<const double> real_data(const mxArray &array) {
  if (!is_live(&array) || array.cls != ClassId::Double || array.sparse) return {};
  return array.re;
}

const mxArray *field(const mxArray &structure, std::size_t index, std::string_view name) {
  if (!is_live(&structure) || structure.cls != ClassId::Struct) return nullptr;
  if (index >= numel(structure)) return nullptr;
  const auto f = field_index(structure, name);
  if (!f) return nullptr;
  return structure.items[index * structure.names.size() + *f];
}

std::vector<std::string> field_names(const mxArray &structure) {
  if (!is_live(&structure) || structure.cls != ClassId::Struct) return {};
  return structure.names;
}

std::size_t live_arrays() { return live_set().size(); }

CallResult call(EntryPoint entry, int nlhs, std::span<const mxArray *const> inputs) {
  CallState state;
  CallState *const outer = std::exchange(current_call, &state);
  const std::size_t provided = nlhs > 1 ? static_cast<std::size_t>(nlhs) : 1;
  std::vector<mxArray *> slots(provided + guard_slots, nullptr);
  std::vector<const mxArray *> prhs(inputs.begin(), inputs.end());
  const int nrhs = static_cast<int>(std::min<std::size_t>(prhs.size(), 0x7fffffff));

  // Whatever way the call ends, what it created and nobody took is freed and
  // the outer call (if any) becomes current again.
  struct Cleanup {
    CallState &state;
    CallState *outer;
    ~Cleanup() {
      current_call = outer;
      for (mxArray *array : state.created)
        if (is_live(array) && array->pending && array->parent == nullptr) destroy(array);
    }
  } cleanup{state, outer};

  CallResult result;
  try {
    entry(nlhs, slots.data(), nrhs, prhs.data());
  } catch (ErrorExit &exit) {
    result.error = std::move(exit.message);
    result.identifier = std::move(exit.identifier);
  }
  result.console = std::move(state.console);
  if (result.error) return result;

  result.outputs.resize(provided);
  for (std::size_t i = 0; i < provided; ++i) {
    mxArray *array = slots[i];
    if (!is_live(array)) continue;
    if (array->pending && array->parent == nullptr) {
      array->pending = false;
      result.outputs[i].reset(array);
    } else {
      // Already owned elsewhere (an input, a field, an earlier slot): the
      // caller gets its own copy so that every array has exactly one owner.
      result.outputs[i].reset(copy_of(*array));
    }
  }
  for (std::size_t i = provided; i < slots.size(); ++i) {
    if (slots[i] != nullptr) {
      result.error = "mexFunction wrote result slot " + std::to_string(i + 1) + " but only " +
                     std::to_string(provided) + " were provided";
      result.outputs.clear();
      break;
    }
  }
  return result;
}

void set_console_echo(std::function<void(std::string_view)> echo) {
  console_echo() = std::move(echo);
}

void set_interrupt_source(std::function<bool()> source) {
  interrupt_state() = {false, std::move(source)};
}

bool interrupt_pending() { return interrupt_state().pending; }

}  // namespace host
