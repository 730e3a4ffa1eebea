// polyfeas._polyfeas: the C library for Python. It converts arrays at the
// border, calls the C functions and shapes their results; checks, defaults
// and bits come from the library and its settings table.
//
// A problem reaches the library as it wants it, A column-major: an array of
// float64 is read through its strides (any memory order), anything else is
// first made one by polyfeas._arrays, which refuses what float64 would not
// hold exactly. A batch's results are packed by the threads that solve them
// into one NumPy array of records (the tool's --batch-npy layout, made here
// from the library's result table), and every field the caller sees is a
// view of it. The binding includes the library's public header alone: the
// settings, the result fields, the interrupt and the chunks of a batch all
// come through it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "polyfeas/polyfeas.h"

namespace py = pybind11;

namespace {

constexpr int rows = POLYFEAS_ROWS;
constexpr int cols = POLYFEAS_COLS;
constexpr std::size_t matrix_size = rows * cols;

// ---- The fields of a result, from the result table -------------------------
//
// Python shows them in the table's order; a field named as a keyword of
// Python takes a trailing underscore (lambda_). A batch's results are
// records of one layout, the tool's --batch-npy files': the table's fields
// in its order, packed (no padding), each a float64 or an int32 in this
// machine's byte order, named as the table names it, lambda holding the
// problem's n columns and the certificate its m rows. Records made before a
// field was appended lack it and still read: every field after the last of
// the first layout (stop_reason) may be missing, the last ones first, and is
// then taken as absent_value.

// The size of a caller's problem, rows x cols, at most 42 x 8.
struct ProblemShape {
  int rows;
  int cols;
};
constexpr ProblemShape full_shape{rows, cols};

// Whether the library takes a problem of rows x cols.
bool shape_taken(std::size_t problem_rows, std::size_t problem_cols) {
  return problem_rows >= 1 && problem_rows <= static_cast<std::size_t>(rows) && problem_cols >= 1 &&
         problem_cols <= static_cast<std::size_t>(cols);
}

using ResultField = polyfeas_field_info;

// The library's result fields, in its table's order.
const std::vector<const ResultField *> &library_fields() {
  static const std::vector<const ResultField *> fields = [] {
    std::vector<const ResultField *> all;
    for (std::size_t k = 0; const ResultField *field = polyfeas_result_field_at(k); ++k)
      all.push_back(field);
    return all;
  }();
  return fields;
}

std::string python_name(const ResultField &field) {
  return std::string(field.name) + (std::string_view(field.name) == "lambda" ? "_" : "");
}

// Calls visit(field) for every field, in the table's order.
template <class Visit>
void visit_python_fields(Visit &&visit) {
  for (const ResultField *field : library_fields()) visit(*field);
}

bool is_real(const ResultField &field) { return field.kind == POLYFEAS_FIELD_REAL; }

// The entries of an array field that a problem of `shape` speaks of: lambda_
// one per column, certificate one per row.
py::ssize_t used_entries(const ResultField &field, ProblemShape shape) {
  switch (field.extent) {
    case POLYFEAS_FIELD_COLUMNS: return shape.cols;
    case POLYFEAS_FIELD_ROWS: return shape.rows;
    default: return 1;
  }
}

// A field's place in the record of a problem of some shape.
struct RecordField {
  const ResultField &field;
  bool real;            // float64 entries, else int32
  bool array;           // entries along the problem's columns or rows, else one value
  std::size_t entries;  // 1 for a value
  std::size_t offset;   // bytes from the record's start
  std::size_t size() const { return entries * (real ? sizeof(double) : sizeof(std::int32_t)); }
};

// Calls visit(place) for every field of the table, in its order, with its
// place in the record of a problem of `shape`.
template <class Visit>
void visit_record_fields(ProblemShape shape, Visit &&visit) {
  std::size_t offset = 0;
  for (const ResultField *field : library_fields()) {
    const RecordField place{*field, is_real(*field), field->extent != POLYFEAS_FIELD_ONE,
                            static_cast<std::size_t>(used_entries(*field, shape)), offset};
    offset += place.size();
    visit(place);
  }
}

// The bytes of the record of a problem of `shape`.
std::size_t record_size(ProblemShape shape) {
  std::size_t size = 0;
  visit_record_fields(shape, [&](const RecordField &place) { size = place.offset + place.size(); });
  return size;
}

// The record of a result of a problem of `shape`.
void pack_record(const polyfeas_result &result, ProblemShape shape, unsigned char *record) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&result);
  visit_record_fields(shape, [&](const RecordField &place) {
    std::memcpy(record + place.offset, bytes + place.field.offset, place.size());
  });
}

// The result of a record of a problem of `shape`: the entries of lambda and
// certificate beyond the problem's columns and rows 0, as the library leaves
// them, and the struct's padding 0.
void unpack_record(const unsigned char *record, ProblemShape shape, polyfeas_result &result) {
  std::memset(&result, 0, sizeof result);
  auto *bytes = reinterpret_cast<unsigned char *>(&result);
  visit_record_fields(shape, [&](const RecordField &place) {
    std::memcpy(bytes + place.field.offset, record + place.offset, place.size());
  });
}

// What a field missing from a record made before it was appended reads as:
// those of a linear objective as a result without one holds them (records
// made before them are of problems without one); else NaN for a real number
// (nothing known), 0 for an integer.
double absent_value(const RecordField &place) {
  const std::string_view name = place.field.name;
  if (name == "objective" || name == "objective_bound") return 0.0;
  if (name == "objective_bound_radius") return std::numeric_limits<double>::infinity();
  return place.real ? std::numeric_limits<double>::quiet_NaN() : 0.0;
}

// The fields every record holds, whenever it was made: those of the first
// layout, up to stop_reason.
std::size_t fields_of_every_record() {
  std::size_t count = 0;
  while (std::string_view(library_fields()[count]->name) != "stop_reason") ++count;
  return count + 1;
}

py::object to_python(double value) { return py::float_(value); }
py::object to_python(std::int32_t value) { return py::int_(value); }

// A field's value of a result, read as its type.
template <typename T>
T member_value(const polyfeas_result &result, const ResultField &field) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char *>(&result) + field.offset, sizeof value);
  return value;
}

// The name of a code field's code; null for another field or an unknown code.
const char *code_name(const ResultField &field, std::int32_t code) {
  if (field.kind == POLYFEAS_FIELD_VERDICT) return polyfeas_verdict_name(code);
  if (field.kind == POLYFEAS_FIELD_STOP_REASON) return polyfeas_stop_reason_name(code);
  return nullptr;
}

// A field as Python sees it: a code by its name ("feasible", "max_iters",
// ...), an array as the entries its problem fills, every other as it is.
py::object field_object(const ResultField &field, const polyfeas_result &result, ProblemShape shape) {
  if (field.extent != POLYFEAS_FIELD_ONE) {
    const auto *entries = reinterpret_cast<const double *>(reinterpret_cast<const char *>(&result) +
                                                           field.offset);
    return py::array_t<double>(used_entries(field, shape), entries);
  }
  if (is_real(field)) return to_python(member_value<double>(result, field));
  const auto code = member_value<std::int32_t>(result, field);
  if (const char *name = code_name(field, code)) return py::str(name);
  return to_python(code);
}

bool is_code(const ResultField &field) {
  return field.kind == POLYFEAS_FIELD_VERDICT || field.kind == POLYFEAS_FIELD_STOP_REASON;
}

// The names of a code field's codes, 0, 1, ... in turn.
py::tuple code_names(const ResultField &field) {
  py::list names;
  for (std::int32_t code = 0; const char *name = code_name(field, code); ++code) names.append(name);
  return py::tuple(names);
}

// A field of many records as Python shows it: a view of the records, but a
// code's, whose names are made from the codes (which polyfeas._records has
// checked).
py::object field_of_records(const py::array &records, const ResultField &field) {
  const py::object values = records[field.name];
  if (!is_code(field)) return values;
  return py::module_::import("numpy").attr("array")(code_names(field))[values];
}

// The records of a batch of problems of `shape`.
py::dtype record_dtype(ProblemShape shape = full_shape) {
  py::list names, formats, offsets;
  visit_record_fields(shape, [&](const RecordField &place) {
    const py::dtype element = place.real ? py::dtype::of<double>() : py::dtype::of<std::int32_t>();
    names.append(place.field.name);
    formats.append(place.array ? py::object(py::make_tuple(element, py::make_tuple(place.entries)))
                               : py::object(element));
    offsets.append(place.offset);
  });
  py::dict fields;
  fields["names"] = names;
  fields["formats"] = formats;
  fields["offsets"] = offsets;
  fields["itemsize"] = record_size(shape);
  return py::dtype::from_args(fields);
}

// Equal values, a NaN equal to any NaN (as NumPy's array_equal(equal_nan=True)).
bool same_value(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

bool same_values(const polyfeas_result &x, const polyfeas_result &y) {
  for (const ResultField *field : library_fields()) {
    const char *u = reinterpret_cast<const char *>(&x) + field->offset;
    const char *v = reinterpret_cast<const char *>(&y) + field->offset;
    for (std::size_t k = 0; k < field->entries; ++k) {
      if (is_real(*field)) {
        double a, b;
        std::memcpy(&a, u + k * sizeof a, sizeof a);
        std::memcpy(&b, v + k * sizeof b, sizeof b);
        if (!same_value(a, b)) return false;
      } else if (std::memcmp(u + k * sizeof(std::int32_t), v + k * sizeof(std::int32_t),
                             sizeof(std::int32_t)) != 0) {
        return false;
      }
    }
  }
  return true;
}

// One problem's result; each field becomes a Python object when asked for.
struct Result {
  polyfeas_result result;
  ProblemShape shape = full_shape;
};

// The shape of the problems whose results records hold, from the lengths of
// their lambda and certificate fields.
ProblemShape shape_of_records(const py::array &records) {
  const py::object fields = records.dtype().attr("fields");
  auto length = [&](const char *name) {
    const py::tuple extent = fields[name].cast<py::tuple>()[0].attr("shape");
    return extent.size() == 1 ? extent[0].cast<int>() : 0;
  };
  return {length("certificate"), length("lambda")};
}

// A batch's results: the records, and a view of each field. The records are
// read-only, so that no field can be made to say what the solve did not.
struct BatchResult {
  py::array records;

  // Takes records of the layout of record_dtype() (native byte order),
  // solved or read by polyfeas._records, and seals them: a view of records
  // made read-only cannot be made writeable again.
  explicit BatchResult(const py::array &solved) : shape(shape_of_records(solved)) {
    solved.attr("setflags")(py::arg("write") = false);
    records = solved.attr("view")();
  }
  ProblemShape shape;
  std::size_t size() const { return static_cast<std::size_t>(records.size()); }
  polyfeas_result operator[](std::size_t k) const {
    polyfeas_result result;
    unpack_record(static_cast<const unsigned char *>(records.data()) +
                      static_cast<py::ssize_t>(k) * records.strides(0),
                  shape, result);
    return result;
  }
};

// ---- Settings -------------------------------------------------------------------

[[noreturn]] void raise(PyObject *type, const std::string &message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// The refusal of a number too large for a double, worded where the arrays'
// refusals are.
[[noreturn]] void refuse_too_large(const char *name, py::handle value) {
  raise(PyExc_ValueError,
        py::module_::import("polyfeas._arrays").attr("too_large_message")(name, value).cast<std::string>());
}

void read_setting(const char *key, py::handle value, double &to) {
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyComplex_Check(value.ptr()))
    raise(PyExc_TypeError, std::string(key) + " must be a real number, not " + type_name(value));
  const double read = PyFloat_AsDouble(value.ptr());
  if (read == -1.0 && PyErr_Occurred()) {
    const bool overflow = PyErr_ExceptionMatches(PyExc_OverflowError);
    PyErr_Clear();
    if (overflow) refuse_too_large(key, value);
    raise(PyExc_TypeError, std::string(key) + " must be a real number, not " + type_name(value));
  }
  to = read;
}

void read_setting(const char *key, py::handle value, std::int32_t &to) {
  PyObject *index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    raise(PyExc_TypeError, std::string(key) + " must be an integer, not " + type_name(value));
  }
  int overflow = 0;
  const long long read = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (overflow != 0 || read < std::numeric_limits<std::int32_t>::min() ||
      read > std::numeric_limits<std::int32_t>::max())
    raise(PyExc_ValueError, std::string(key) + " must fit in 32 bits, not " +
                                py::str(value).cast<std::string>());
  to = static_cast<std::int32_t>(read);
}

using SettingInfo = polyfeas_setting_info;

constexpr bool is_solver_key(std::int32_t use) {
  return use == POLYFEAS_SETTING_SOLVE || use == POLYFEAS_SETTING_PROOF;
}

bool is_preset_key(const SettingInfo *setting) {
  return setting != nullptr && setting->use == POLYFEAS_SETTING_PRESET;
}

// Calls visit(setting) for every setting of the library's table, in its order.
template <class Visit>
void visit_settings(Visit &&visit) {
  for (std::size_t k = 0; const SettingInfo *setting = polyfeas_setting_at(k); ++k) visit(*setting);
}

// A keyword's value, checked as Python checks a number of the setting's kind.
double keyword_value(const SettingInfo &setting, py::handle value) {
  if (setting.kind == POLYFEAS_SETTING_REAL) {
    double read = 0;
    read_setting(setting.key, value, read);
    return read;
  }
  std::int32_t read = 0;
  read_setting(setting.key, value, read);
  return read;
}

// The presets among the keywords, applied where they are true, before the
// other keywords override their values.
void apply_presets(const py::kwargs &keywords, polyfeas_settings &settings) {
  for (const auto &[key_object, value] : keywords) {
    const std::string key = py::str(key_object);
    const SettingInfo *setting = polyfeas_find_setting(key.c_str());
    if (is_preset_key(setting))
      polyfeas_set_setting(&settings, setting->key, keyword_value(*setting, value));
  }
}

// The uses of the keywords of solve (the settings of a solve and of its
// proofs, and the presets) and of solve_batch (those and the batch's own).
constexpr std::uint32_t solve_keyword_uses =
    1u << POLYFEAS_SETTING_SOLVE | 1u << POLYFEAS_SETTING_PROOF | 1u << POLYFEAS_SETTING_PRESET;
constexpr std::uint32_t solve_batch_keyword_uses = solve_keyword_uses | 1u << POLYFEAS_SETTING_BATCH;

// The keyword of `function` (solve or solve_batch) nearest to `key`.
const char *nearest_keyword(std::string_view function, const std::string &key) {
  return polyfeas_nearest_setting(
      key.c_str(), function == "solve_batch" ? solve_batch_keyword_uses : solve_keyword_uses);
}

// The library's defaults with the keywords' values (the presets' first); a
// keyword that is not one of the solver's settings is refused as Python
// refuses any unknown keyword, and a value no caller could mean as the
// library refuses it.
polyfeas_settings settings_from(const char *function, const py::kwargs &keywords) {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  apply_presets(keywords, settings);
  for (const auto &[key_object, value] : keywords) {
    const std::string key = py::str(key_object);
    const SettingInfo *setting = polyfeas_find_setting(key.c_str());
    if (setting != nullptr && is_solver_key(setting->use))
      polyfeas_set_setting(&settings, setting->key, keyword_value(*setting, value));
    else if (!is_preset_key(setting))
      raise(PyExc_TypeError, std::string(function) + "() got an unexpected keyword argument '" +
                                 key + "' (the nearest key is " + nearest_keyword(function, key) +
                                 ")");
  }
  char refused[128];
  if (polyfeas_check_settings(&settings, refused, sizeof refused) != POLYFEAS_OK)
    raise(PyExc_ValueError, refused);
  return settings;
}

py::object value_of(const SettingInfo &setting, double value) {
  return setting.kind == POLYFEAS_SETTING_REAL ? to_python(value)
                                               : to_python(static_cast<std::int32_t>(value));
}

py::dict default_settings() {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  py::dict defaults;
  visit_settings([&](const SettingInfo &setting) {
    double value = 0;
    if (is_solver_key(setting.use) && polyfeas_get_setting(&settings, setting.key, &value) == POLYFEAS_OK)
      defaults[setting.key] = value_of(setting, value);
  });
  return defaults;
}

const char *kind_name(std::int32_t kind) {
  return kind == POLYFEAS_SETTING_REAL ? "real" : "integer";
}

const char *use_name(std::int32_t use) {
  switch (use) {
    case POLYFEAS_SETTING_SOLVE: return "solve";
    case POLYFEAS_SETTING_PRINT: return "print";
    case POLYFEAS_SETTING_CALL: return "call";
    case POLYFEAS_SETTING_BATCH: return "batch";
    case POLYFEAS_SETTING_PROOF: return "proof";
    case POLYFEAS_SETTING_PRESET: return "preset";
  }
  return "?";
}

py::object default_of(const SettingInfo &setting) { return value_of(setting, setting.default_value); }

// The whole settings table, (key, kind, default, use, help) per setting.
py::tuple settings_table() {
  py::list table;
  visit_settings([&](const SettingInfo &setting) {
    table.append(py::make_tuple(setting.key, kind_name(setting.kind), default_of(setting),
                                use_name(setting.use), setting.help));
  });
  return py::tuple(table);
}

// The first lines of a function's docstring that Python reads as its
// signature (inspect.signature, help, IDEs): `head` (its name and first
// parameters), then every keyword it takes, from the settings table, with
// its default (a preset's as False).
std::string text_signature(const std::string &head) {
  std::string text = head + ", *";
  visit_settings([&](const SettingInfo &setting) {
    if (((solve_keyword_uses >> setting.use) & 1u) == 0) return;
    const bool preset = setting.use == POLYFEAS_SETTING_PRESET;
    text += std::string(", ") + setting.key + "=" +
            (preset && setting.default_value == 0 ? "False"
                                                  : py::repr(default_of(setting)).cast<std::string>());
  });
  return text + ")\n--\n\n";
}

std::string settings_help() {
  std::string help;
  visit_settings([&](const SettingInfo &setting) {
    if (!is_solver_key(setting.use) && setting.use != POLYFEAS_SETTING_PRESET) return;
    help += std::string("    ") + setting.key + " (" + kind_name(setting.kind) + ", default " +
            py::repr(default_of(setting)).cast<std::string>() + "): " + setting.help + "\n";
  });
  return help;
}

// ---- Arrays in ------------------------------------------------------------------

// An array of float64 with what the caller gave, exactly; the conversion of
// anything else, and its refusals, are polyfeas._arrays'. Only a plain
// ndarray is read as it is: a subclass (a masked array, say) may mean more
// than its data.
py::array float64_array(py::handle value, const char *name) {
  static const py::handle ndarray = py::object(py::module_::import("numpy").attr("ndarray")).release();
  if (Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject *>(ndarray.ptr()) &&
      py::isinstance<py::array_t<double>>(value))
    return py::reinterpret_borrow<py::array>(value);
  return py::module_::import("polyfeas._arrays").attr("as_float64")(value, name);
}

std::string shape_text(const py::array &array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    if (axis > 0) text += ", ";
    text += std::to_string(array.shape(axis));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Problems of one shape as strided NumPy data: entry (k, i, j) of A, (k, i)
// of b.
struct Problems {
  const char *A;
  py::ssize_t A_stride[3];
  const char *b;
  py::ssize_t b_stride[2];
  std::size_t count;
  ProblemShape shape;

  // Problem k in the library's layout: A column-major with leading dimension
  // shape.rows. Each entry is copied as bytes, since NumPy data need not be
  // aligned.
  void copy(std::size_t k, double *A_out, double *b_out) const {
    const char *A_k = A + static_cast<py::ssize_t>(k) * A_stride[0];
    for (int j = 0; j < shape.cols; ++j)
      for (int i = 0; i < shape.rows; ++i)
        std::memcpy(&A_out[i + shape.rows * j], A_k + i * A_stride[1] + j * A_stride[2],
                    sizeof(double));
    const char *b_k = b + static_cast<py::ssize_t>(k) * b_stride[0];
    for (int i = 0; i < shape.rows; ++i)
      std::memcpy(&b_out[i], b_k + i * b_stride[1], sizeof(double));
  }
};

bool has_shape(const py::array &array, std::initializer_list<py::ssize_t> shape,
               std::size_t first_axis = 0) {
  if (static_cast<std::size_t>(array.ndim()) != first_axis + shape.size()) return false;
  py::ssize_t axis = static_cast<py::ssize_t>(first_axis);
  for (py::ssize_t extent : shape)
    if (array.shape(axis++) != extent) return false;
  return true;
}

// The shape of the problems of A, whose axes from first_axis on are one
// problem's (m, n); refused unless 1 <= m <= 42 and 1 <= n <= 8.
ProblemShape problem_shape(const py::array &A, std::size_t first_axis) {
  const bool taken = static_cast<std::size_t>(A.ndim()) == first_axis + 2 &&
                     shape_taken(static_cast<std::size_t>(A.shape(first_axis)),
                                           static_cast<std::size_t>(A.shape(first_axis + 1)));
  if (!taken) {
    const std::string batch = first_axis == 0 ? "" : "N, ";
    raise(PyExc_ValueError, "A must have shape (" + batch + "42, 8), not " + shape_text(A) +
                                "; it may have fewer rows or columns, (" + batch +
                                "m, n) with 1 <= m <= 42 and 1 <= n <= 8");
  }
  return {static_cast<int>(A.shape(first_axis)), static_cast<int>(A.shape(first_axis + 1))};
}

// Refuses b unless its axes from first_axis on are (m,) or (m, 1), m being
// A's rows.
void check_b_shape(const py::array &b, const py::array &A, ProblemShape shape,
                   std::size_t first_axis) {
  if (has_shape(b, {shape.rows}, first_axis) || has_shape(b, {shape.rows, 1}, first_axis)) return;
  const std::string batch = first_axis == 0 ? "" : "N, ";
  const std::string m = std::to_string(shape.rows);
  const std::string one_axis = first_axis == 0 ? "(" + m + ",)" : "(N, " + m + ")";
  raise(PyExc_ValueError, "b must have shape " + one_axis + " or (" + batch + m + ", 1), not " +
                              shape_text(b) + ", for A of shape " + shape_text(A));
}

// The linear objectives c of `count` problems of n columns (first_axis 0:
// one problem, c of shape (n,) or (n, 1); 1: c of shape (N, n)), checked:
// their shape, and every entry finite, as the library takes them. None:
// no objective (an empty array).
py::array objective_array(py::handle value, ProblemShape shape, std::size_t first_axis,
                          py::ssize_t count) {
  if (value.is_none()) return py::array();
  const py::array c = float64_array(value, "c");
  const std::string n = std::to_string(shape.cols);
  const bool shaped = first_axis == 0
                          ? has_shape(c, {shape.cols}) || has_shape(c, {shape.cols, 1})
                          : has_shape(c, {count, shape.cols});
  if (!shaped)
    raise(PyExc_ValueError, "c must have shape " +
                                (first_axis == 0 ? "(" + n + ",) or (" + n + ", 1)" : "(N, " + n + ")") +
                                ", not " + shape_text(c) + ", for A of " + std::to_string(shape.cols) +
                                " columns");
  const py::array finite = py::module_::import("numpy").attr("isfinite")(c);
  if (!py::module_::import("numpy").attr("all")(finite).cast<bool>())
    raise(PyExc_ValueError, "c must hold finite numbers, not NaN or Inf");
  return c;
}

// Entry j of problem k's c (an array of objective_array), copied as bytes.
double objective_entry(const py::array &c, std::size_t first_axis, std::size_t k, int j) {
  const char *at = static_cast<const char *>(c.data()) +
                   (first_axis == 0 ? j * c.strides(0)
                                    : static_cast<py::ssize_t>(k) * c.strides(0) + j * c.strides(1));
  double entry;
  std::memcpy(&entry, at, sizeof entry);
  return entry;
}

// ---- Stopping on Ctrl-C ----------------------------------------------------------
//
// Python runs its signal handlers on the main thread only, and only holding
// the interpreter's lock, which a solve does not hold. So the thread that
// called the solve takes the lock every poll_interval, when the library asks
// it (between iterations and refinement steps, between chunks, and while it
// waits for its other threads), and runs the handlers: an exception they
// raise (KeyboardInterrupt) stops every thread of the solve and is raised by
// the call. A Stop set from Python (polyfeas.dask's, for a computation given
// up, from any thread) stops it too, when the library next asks.

constexpr std::chrono::milliseconds poll_interval{20};

// A flag that Python code may raise to stop the solves it is given to.
struct Stop {
  std::atomic<bool> raised{false};
};

class Watch {
 public:
  // Made holding the lock, on the thread that called the solve.
  explicit Watch(const Stop *stop = nullptr)
      : stop_(stop),
        on_main_thread_(PyThread_get_thread_ident() == main_thread_ident()),
        next_poll_(std::chrono::steady_clock::now() + poll_interval) {}

  // For the caller's own thread, which also polls the signals; the library
  // asks it there alone and stops its other threads when it says yes.
  polyfeas_interrupt for_caller() { return {&caller_pending, this}; }

  // Without the lock, on the caller's thread: runs the signal handlers when
  // they are due.
  void poll() {
    if (stopped() || !on_main_thread_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_poll_) return;
    next_poll_ = now + poll_interval;
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) signalled_ = stopped_ = true;  // the error stays set
  }

  bool stopped() const {
    return stopped_.load(std::memory_order_relaxed) ||
           (stop_ != nullptr && stop_->raised.load(std::memory_order_relaxed));
  }

  // Holding the lock again, after a stopped solve: raises why it stopped.
  [[noreturn]] void raise_stopped() const {
    if (signalled_) throw py::error_already_set();  // the handler's exception
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }

 private:
  static unsigned long main_thread_ident() {
    static const unsigned long ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    return ident;
  }
  static int caller_pending(void *watch) {
    Watch &self = *static_cast<Watch *>(watch);
    self.poll();
    return self.stopped() ? 1 : 0;
  }

  const Stop *stop_;
  const bool on_main_thread_;
  std::chrono::steady_clock::time_point next_poll_;
  std::atomic<bool> stopped_{false};
  bool signalled_ = false;
};

// ---- Solving --------------------------------------------------------------------

// Raises why the library did not solve: the caller's interrupt, or a code
// that the checks before the call should have made impossible.
void raise_unless_solved(int code, const Watch &watch) {
  if (code == POLYFEAS_OK) return;
  if (code == POLYFEAS_INTERRUPTED) watch.raise_stopped();
  raise(PyExc_RuntimeError, std::string("the library refused the call: ") + polyfeas_error_name(code));
}

py::object solve(py::handle A_value, py::handle b_value, py::handle c_value,
                 const py::kwargs &keywords) {
  const polyfeas_settings settings = settings_from("solve", keywords);
  const py::array A = float64_array(A_value, "A");
  const ProblemShape shape = problem_shape(A, 0);
  const py::array b = float64_array(b_value, "b");
  check_b_shape(b, A, shape, 0);
  const py::array c = objective_array(c_value, shape, 0, 1);

  const Problems problem{static_cast<const char *>(A.data()), {0, A.strides(0), A.strides(1)},
                         static_cast<const char *>(b.data()), {0, b.strides(0)}, 1, shape};
  double A_columns[matrix_size], b_copy[rows];
  problem.copy(0, A_columns, b_copy);
  Result result{};
  result.shape = shape;
  Watch watch;
  const polyfeas_interrupt interrupt = watch.for_caller();
  int code = POLYFEAS_OK;
  const auto m = static_cast<std::size_t>(shape.rows), n = static_cast<std::size_t>(shape.cols);
  if (c.size() > 0) {
    // One solve with an objective: a few microseconds, not interrupted.
    double c_copy[cols];
    for (int j = 0; j < shape.cols; ++j) c_copy[j] = objective_entry(c, 0, 0, j);
    const polyfeas_problem problem{m, n, A_columns, m, b_copy, c_copy, nullptr, nullptr, 0};
    py::gil_scoped_release unlocked;
    code = polyfeas_solve_problem(&problem, &settings, &result.result);
  } else {
    py::gil_scoped_release unlocked;
    code = polyfeas_solve_sized_interruptible(m, n, A_columns, m, b_copy, &settings,
                                              &result.result, &interrupt);
  }
  raise_unless_solved(code, watch);
  return py::cast(std::move(result));
}

// A batch's problems and results as the library's threads take them, a
// chunk at a time: each chunk copied in the library's layout by the thread
// that solves it (plain copies of float64, which need no interpreter's
// lock), rather than all at once on one thread, which would take longer than
// solving it on every core; its results written into the thread's room and
// packed into the caller's records while they are in cache.
struct StridedBatch {
  const Problems &problems;
  unsigned char *records;
  const py::array *c;  // (N, n), where the problems have objectives
};

const double *copy_objectives(void *user, std::size_t first, std::size_t count, double *c) {
  const StridedBatch &batch = *static_cast<const StridedBatch *>(user);
  const int n = batch.problems.shape.cols;
  for (std::size_t k = 0; k < count; ++k)
    for (int j = 0; j < n; ++j)
      c[k * static_cast<std::size_t>(n) + j] = objective_entry(*batch.c, 1, first + k, j);
  return c;
}

polyfeas_chunk copy_chunk(void *user, std::size_t first, std::size_t count, double *A,
                          double *b) {
  const Problems &problems = static_cast<const StridedBatch *>(user)->problems;
  const auto b_size = static_cast<std::size_t>(problems.shape.rows);
  const std::size_t A_size = b_size * static_cast<std::size_t>(problems.shape.cols);
  for (std::size_t k = 0; k < count; ++k) problems.copy(first + k, A + k * A_size, b + k * b_size);
  return {A, b};
}

// A thread's room for the results of its chunk, kept for its next chunks.
thread_local std::vector<polyfeas_result> chunk_results;

polyfeas_result *chunk_room(void *, std::size_t, std::size_t count) {
  if (chunk_results.size() < count) chunk_results.resize(count);
  return chunk_results.data();
}

void pack_chunk(void *user, std::size_t first, std::size_t count) {
  const StridedBatch &batch = *static_cast<const StridedBatch *>(user);
  const ProblemShape shape = batch.problems.shape;
  const std::size_t size = record_size(shape);
  for (std::size_t k = 0; k < count; ++k)
    pack_record(chunk_results[k], shape, batch.records + (first + k) * size);
}

// The library's batch over strided problems, on `threads` threads (0: one per
// available core), without holding the interpreter's lock, into `records`
// (record_dtype of the problems' shape): what the library returns, with the
// records of the problems not solved unwritten where `watch` stopped it.
int solve_problems(const Problems &problems, const py::array &c,
                   const polyfeas_settings &settings, unsigned char *records, int threads,
                   Watch &watch) {
  StridedBatch batch{problems, records, &c};
  const polyfeas_chunk_source source{copy_chunk, chunk_room, pack_chunk, &batch,
                                     c.size() > 0 ? copy_objectives : nullptr};
  const polyfeas_interrupt interrupt = watch.for_caller();
  py::gil_scoped_release unlocked;
  return polyfeas_solve_batch_chunks(problems.count, static_cast<std::size_t>(problems.shape.rows),
                                     static_cast<std::size_t>(problems.shape.cols), &source,
                                     &settings, nullptr, threads, &interrupt);
}

int read_threads(py::handle value) {
  std::int32_t threads = 0;
  read_setting("threads", value, threads);
  if (threads < 0)
    raise(PyExc_ValueError, "threads must be 0 (one per available core) or more, not " +
                                std::to_string(threads));
  return threads;
}

py::object solve_batch_until(const Stop *stop, py::handle A_value, py::handle b_value,
                             py::handle threads_value, py::handle c_value,
                             const py::kwargs &keywords) {
  const polyfeas_settings settings = settings_from("solve_batch", keywords);
  const int threads = read_threads(threads_value);
  const py::array A = float64_array(A_value, "A");
  const ProblemShape shape = problem_shape(A, 1);
  const py::array b = float64_array(b_value, "b");
  check_b_shape(b, A, shape, 1);
  if (A.shape(0) != b.shape(0))
    raise(PyExc_ValueError, "A holds " + std::to_string(A.shape(0)) + " problems and b " +
                                std::to_string(b.shape(0)));

  const std::size_t count = static_cast<std::size_t>(A.shape(0));
  const py::array c = objective_array(c_value, shape, 1, A.shape(0));
  py::array records(record_dtype(shape),
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  const Problems problems{static_cast<const char *>(A.data()),
                          {A.strides(0), A.strides(1), A.strides(2)},
                          static_cast<const char *>(b.data()),
                          {b.strides(0), b.strides(1)},
                          count,
                          shape};
  Watch watch(stop);
  raise_unless_solved(solve_problems(problems, c, settings,
                                     static_cast<unsigned char *>(records.mutable_data()), threads,
                                     watch),
                      watch);
  return py::cast(BatchResult(records));
}

py::object solve_batch(py::handle A_value, py::handle b_value, py::handle threads_value,
                       py::handle c_value, const py::kwargs &keywords) {
  return solve_batch_until(nullptr, A_value, b_value, threads_value, c_value, keywords);
}

// The time of one call of polyfeas_solve on A and b (column-major already),
// the floor of solve's: the benchmark's yardstick for what the binding adds.
double seconds_per_c_solve(const py::array_t<double, py::array::f_style | py::array::forcecast> &A,
                           const py::array_t<double, py::array::forcecast> &b, int repeats) {
  if (A.size() != static_cast<py::ssize_t>(matrix_size) || b.size() != rows)
    raise(PyExc_ValueError, "A must hold 336 numbers and b 42");
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  polyfeas_result result;
  py::gil_scoped_release unlocked;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) polyfeas_solve(A.data(), b.data(), &settings, &result);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / repeats;
}

// ---- Results out ---------------------------------------------------------------

// A result's repr leads with the one-word answers, verdict (what was
// proven) and stop_reason (why the solve stopped), then the fields in the
// table's order.
std::string result_repr(const Result &result) {
  std::string leading, rest;
  visit_python_fields([&](const ResultField &field) {
    std::string &text = is_code(field) ? leading : rest;
    text += (text.empty() ? "" : ", ") + python_name(field) + "=" +
            py::repr(field_object(field, result.result, result.shape)).cast<std::string>();
  });
  return "polyfeas.Result(" + leading + ", " + rest + ")";
}

// ---- Pickling, comparing, indexing ----------------------------------------------
//
// A result pickles as a call that makes it from its records, one per
// problem, which carry their byte order: a pickle made on one machine loads
// on any other, with any protocol.

py::array records_of(const polyfeas_result &result, ProblemShape shape) {
  py::array records(record_dtype(shape), std::vector<py::ssize_t>{1});
  pack_record(result, shape, static_cast<unsigned char *>(records.mutable_data()));
  return records;
}

// Records of this machine's layout from what a caller gives: records of
// this layout or an earlier one, of either byte order, from a batch, a
// pickle or a --batch-npy file. polyfeas._records reads and checks them.
py::array native_records(py::handle given) {
  return py::module_::import("polyfeas._records").attr("native_records")(given);
}

Result result_from_records(py::handle given) {
  const py::array records = py::module_::import("polyfeas._records").attr("one_record")(given);
  Result result;
  result.shape = shape_of_records(records);
  unpack_record(static_cast<const unsigned char *>(records.data()), result.shape, result.result);
  return result;
}

py::object results_equal(const Result &result, py::handle other) {
  if (!py::isinstance<Result>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  return py::bool_(same_values(result.result, other.cast<const Result &>().result));
}

py::object batches_equal(const BatchResult &batch, py::handle other) {
  if (!py::isinstance<BatchResult>(other))
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  const BatchResult &that = other.cast<const BatchResult &>();
  if (batch.size() != that.size()) return py::bool_(false);
  for (std::size_t k = 0; k < batch.size(); ++k)
    if (!same_values(batch[k], that[k])) return py::bool_(false);
  return py::bool_(true);
}

// The problems that `key` selects as NumPy selects them: a boolean mask of
// one entry per problem, or an array or sequence of indices; null for any
// other key.
py::object selection_of(py::handle key) {
  if (PyTuple_Check(key.ptr())) return py::none();  // NumPy's index of several axes
  py::object selection;
  try {
    selection = py::module_::import("numpy").attr("asarray")(key);
  } catch (const py::error_already_set &) {
    return py::none();
  }
  const auto kind = selection.attr("dtype").attr("kind").cast<std::string>();
  const bool empty = selection.attr("size").cast<py::ssize_t>() == 0;
  if (selection.attr("ndim").cast<int>() != 1 || !(kind == "b" || kind == "i" || kind == "u" || empty))
    return py::none();
  return empty ? selection.attr("astype")("intp") : selection;
}

// batch[k] the Result of problem k (k < 0 counts from the end); batch[i:j:s],
// batch[mask] and batch[[k1, k2, ...]] a BatchResult of those problems.
py::object batch_item(const BatchResult &batch, py::handle key) {
  if (PySlice_Check(key.ptr()))
    return py::cast(BatchResult(batch.records[py::reinterpret_borrow<py::slice>(key)]));
  PyObject *index = PyNumber_Index(key.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    const py::object selection = selection_of(key);
    if (selection.is_none())
      raise(PyExc_TypeError,
            "BatchResult indices must be integers, slices, boolean masks or arrays of integers, "
            "not " + type_name(key));
    return py::cast(BatchResult(batch.records[selection]));
  }
  const Py_ssize_t k = PyNumber_AsSsize_t(index, nullptr);  // clamped, so out of range below
  Py_DECREF(index);
  const auto count = static_cast<Py_ssize_t>(batch.size());
  if (k < -count || k >= count)
    raise(PyExc_IndexError, "index " + py::str(key).cast<std::string>() + " is out of range for " +
                                std::to_string(count) + " problems");
  return py::cast(Result{batch[static_cast<std::size_t>(k < 0 ? k + count : k)], batch.shape});
}

// The result table for polyfeas._records: (name, Python name, kind,
// absent value) per field, in its order, and how many of the first fields
// every record holds.
py::tuple result_fields() {
  py::list fields;
  visit_record_fields(full_shape, [&](const RecordField &place) {
    const char *kind = is_code(place.field) ? "code" : place.real ? "real" : "integer";
    fields.append(py::make_tuple(place.field.name, python_name(place.field), kind,
                                 absent_value(place)));
  });
  return py::make_tuple(py::tuple(fields), fields_of_every_record());
}

py::dict code_names_by_field() {
  py::dict names;
  visit_python_fields([&](const ResultField &field) {
    if (is_code(field)) names[field.name] = code_names(field);
  });
  return names;
}

// How many results have each code of a code field, those that some have:
// "990 feasible, 10 unknown".
std::string code_counts(const BatchResult &batch, const ResultField &field) {
  const py::tuple names = code_names(field);
  const py::object counts = py::module_::import("numpy").attr("bincount")(
      batch.records[field.name], py::arg("minlength") = names.size());
  std::string text;
  for (std::size_t code = 0; code < names.size(); ++code) {
    const auto count = counts[py::int_(code)].cast<std::int64_t>();
    if (count == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + names[code].cast<std::string>();
  }
  return text;
}

// "polyfeas.BatchResult(1000 problems; verdict: 990 feasible, 10 unknown;
// stop_reason: 990 feasible, 10 max_iters)": the verdicts first.
std::string batch_repr(const BatchResult &batch) {
  std::string text = "polyfeas.BatchResult(" + std::to_string(batch.size()) + " problems";
  visit_python_fields([&](const ResultField &field) {
    if (is_code(field) && batch.size() > 0) text += std::string("; ") + field.name + ": " + code_counts(batch, field);
  });
  return text + ")";
}

}  // namespace

PYBIND11_MODULE(_polyfeas, module) {
  py::options options;
  options.disable_function_signatures();  // each docstring's first line is its signature
  module.doc() =
      "The polyfeas C library: find lambda with A @ lambda <= b for m x n A, at most 42x8.";

  py::class_<Result> result(module, "Result",
                            "The result of one problem of m rows and n columns. Read verdict "
                            "first, the one-word answer proven in exact arithmetic on the doubles "
                            "given: 'feasible' (A @ lambda_ <= b holds in every row), "
                            "'infeasible' (certificate proves it) or 'unknown'. stop_reason says "
                            "why the solve stopped: 'converged' (the stopping test passed), "
                            "'feasible' or 'infeasible' (proven early, as prove=True asks: "
                            "converged is then 0, the answer no less proven), 'max_iters' or "
                            "'numerical' (with an early stop on, the next iterate was not "
                            "finite, so the last finite one is kept); "
                            "converged is 1 where the stopping test passed. The rest: lambda_ "
                            "(the point, shape (n,)), optval, gap, steps, max_violation (the "
                            "largest entry of A @ lambda_ - b), certified_feasible (1: A @ "
                            "lambda_ <= b in every row), certificate (y >= 0, shape (m,)) and "
                            "infeasible_radius (no x with norm(x) < radius satisfies A @ x <= b). "
                            "Results compare with == on their values (a NaN equal to a NaN), "
                            "pickle and copy.");
  visit_python_fields([&result](const ResultField &field) {
    result.def_property_readonly(python_name(field).c_str(), [&field](const Result &r) {
      return field_object(field, r.result, r.shape);
    });
  });
  result.def("__repr__", &result_repr);
  result.def("__eq__", &results_equal);
  result.def(py::init(&result_from_records), py::arg("records"),
             "__init__(self, records)\n--\n\n"
             "Result(records): the result of one record, batch.records[k] (or records of one "
             "problem).");
  result.def("__reduce__", [result](const Result &r) {
    return py::make_tuple(result, py::make_tuple(records_of(r.result, r.shape)));
  });

  py::class_<BatchResult> batch(module, "BatchResult",
                                "The results of a batch: each field an array over the "
                                "problems, a view of `records`, one read-only record per "
                                "problem, packed as the tool's --batch-npy writes them. "
                                "batch[k] is the Result of problem k; batch[i:j], batch[mask] "
                                "and batch[[i, j, ...]] a BatchResult of those problems; "
                                "iterable; compares with == on its values, pickles and "
                                "copies.");
  // Each field a view of the records, but a code's: names made from the
  // codes in the records.
  visit_python_fields([&batch](const ResultField &field) {
    batch.def_property_readonly(python_name(field).c_str(), [&field](const BatchResult &r) {
      return field_of_records(r.records, field);
    });
  });
  batch.def_readonly("records", &BatchResult::records);
  batch.def("__len__", [](const BatchResult &r) { return r.records.size(); });
  batch.def("__getitem__", &batch_item);
  batch.def("__repr__", &batch_repr);
  batch.def("__eq__", &batches_equal);
  batch.def(py::init([](py::handle records) { return BatchResult(native_records(records)); }),
            py::arg("records"),
            "__init__(self, records)\n--\n\n"
            "BatchResult(records): the results of records, copied: BatchResult.records (saved "
            "with np.save, say), a --batch-npy results file loaded with np.load, or records of "
            "an earlier layout.");
  batch.def("__reduce__", [batch](const BatchResult &r) {
    return py::make_tuple(batch, py::make_tuple(r.records));
  });

  const std::string settings_text = settings_help();
  module.def("solve", &solve, py::arg("A"), py::arg("b"), py::arg("c") = py::none(),
             (text_signature("solve(A, b, c=None") + "Returns a Result.\n\n"
              "Solves A @ lambda <= b for A of shape (m, n), 1 <= m <= 42 and 1 <= n <= 8, and "
              "b of shape (m,) or (m, 1), converted to float64 exactly (lists, integers, "
              "float32, any memory order). A smaller problem than 42x8 is solved padded to it "
              "with rows 0*x <= 1 and zero columns, with the bits of the padded problem; its "
              "result speaks of its own rows and columns (lambda_ (n,), certificate (m,), "
              "max_violation and the proofs over its m rows). "
              "prove=True asks for proven answers soonest (both early stops, scale_rows, "
              "kkt_reg 1e-12, eps 1e-12, resid_tol 1e-13, max_iters 60), the other keywords "
              "overriding it: use it when you want the verdict rather than the converged "
              "point (on random comfortable problems it stops proven after 1.6 iterations "
              "instead of converging after 4.2, and it proves polytopes 1e-9 thin and rows on "
              "scales 1e-6 to 1e6 that the defaults leave unknown). Read verdict for what was "
              "proven; converged stays the stopping test. Ctrl-C stops it with KeyboardInterrupt. "
              "c, where given (shape (n,) or (n, 1), finite), is a linear objective: lambda "
              "minimizes c @ lambda, objective is c @ lambda and objective_bound a lower bound "
              "proven for every feasible point of norm at most objective_bound_radius, and the "
              "verdict optimal says the proven gap meets objective_gap_goal (use optimal=True). "
              "The settings, as keywords:\n" +
              settings_text)
                 .c_str());
  module.def("solve_batch", &solve_batch, py::arg("A"), py::arg("b"), py::arg("threads") = 0,
             py::arg("c") = py::none(),
             (text_signature("solve_batch(A, b, threads=0, c=None") + "Returns a BatchResult.\n\n"
              "Solves N problems of one size, A of shape (N, m, n) and b of shape (N, m) or "
              "(N, m, 1) (m and n as for solve), with the same "
              "settings, on `threads` threads (0: one per available core), each with the bits of "
              "solve on it alone. Releases the interpreter's lock while it solves; Ctrl-C stops "
              "every thread with KeyboardInterrupt. c, where given, has shape (N, n): problem k "
              "minimizes c[k] @ lambda, as solve with c. The settings are those of solve:\n" +
              settings_text)
                 .c_str());
  py::class_<Stop>(module, "_Stop", "Stops the solves it is given to once set, as Ctrl-C does.")
      .def(py::init<>())
      .def("set", [](Stop &stop) { stop.raised = true; });
  module.def("_solve_batch_until", &solve_batch_until, py::arg("stop"), py::arg("A"), py::arg("b"),
             py::arg("threads") = 0, py::arg("c") = py::none(),
             "_solve_batch_until(stop, A, b, threads=0, c=None, **settings) -> BatchResult\n\n"
             "solve_batch that raises KeyboardInterrupt once `stop` is set.");
  module.def("default_settings", &default_settings,
             "default_settings()\n--\n\nThe keywords solve and solve_batch take, with their defaults.");
  module.def("version", &polyfeas_version, "version()\n--\n\nThe C library's version.");
  module.def("_settings_table", &settings_table,
             "The settings table, (key, kind, default, use, help) each.");
  module.def("_seconds_per_c_solve", &seconds_per_c_solve, py::arg("A"), py::arg("b"),
             py::arg("repeats"));
  module.def("_record_dtype", [](int rows, int cols) { return record_dtype({rows, cols}); },
             py::arg("rows"), py::arg("cols"),
             "The dtype of the records of problems of rows x cols.");
  module.def("_result_fields", &result_fields,
             "The result table: (name, Python name, kind, absent value) per field, in its order, "
             "and the fields every record holds.");
  module.def("_code_names", &code_names_by_field,
             "The names of the codes of each code field, 0, 1, ... in turn.");
}
