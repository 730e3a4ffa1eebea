/*
 * Solves the plug-in's problem a second time through the C library and, where lambda comes out
 * with the same bits, prints the proof fields of that second result. prove_answer comes first and
 * leaves a Proofs in one of three states: a result, an error saying why there is none, or neither
 * after a failed call. Both printers branch on that state and walk the result with
 * visit_result_fields, where overloads chosen by each member's type do the formatting.
 */
#include "proofs.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "results.h"
#include "service.h"

namespace cli {
namespace {

// Index 0 exists only in a struct with at least one element, so a null pointer, another class or
// an empty struct array all answer null before the lookup.
const mxArray *field_of(const mxArray *structure, const char *name) {
  if (structure == nullptr || host::class_of(*structure) != host::ClassId::Struct ||
      mxGetM(structure) == 0 || mxGetN(structure) == 0)
    return nullptr;
  return host::field(*structure, 0, name);
}

// The library's settings for the plug-in's solver keys, read as the plug-in
// reads them (the call succeeded, so every key given is a numeric scalar),
// with nothing printed.
polyfeas_settings library_settings(const mxArray *overrides) {
  polyfeas_settings defaults;
  polyfeas_default_settings(&defaults);
  polyfeas::Settings settings = polyfeas::solver_settings(defaults);
  for (const polyfeas::SettingDescription &setting : polyfeas::plugin_settings)
    if (const mxArray *given = field_of(overrides, setting.key))
      polyfeas::set_setting(settings, setting.key, mxGetScalar(given));
  // Cleared after the overrides are applied, so a caller's own verbose or debug key cannot turn
  // printing back on.
  settings.verbose = settings.verbose_refinement = settings.debug = 0;
  return polyfeas::c_settings(settings);
}

bool same_lambda(const polyfeas_result &result, const mxArray &vars) {
  const mxArray *lambda = field_of(&vars, "lambda");
  // The size is checked first because std::equal reads as many entries of result.lambda as the
  // plug-in's array holds.
  if (lambda == nullptr || host::real_data(*lambda).size() != POLYFEAS_COLS) return false;
  const auto shown = host::real_data(*lambda);
  // Bit patterns are compared, not values: 0.0 and -0.0 count as different, and a NaN matches only
  // a NaN of the same payload.
  return std::equal(shown.begin(), shown.end(), result.lambda, [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  });
}

std::string list_json(const double *values, int count) {
  std::string out = "[";
  for (int k = 0; k < count; ++k) out += (k ? ", " : "") + json_number(values[k]);
  return out + "]";
}

// A field of a full-size result: a code by its name, an array of every entry.
std::string json_value(const polyfeas::ResultField &field, std::int32_t value) {
  // A kind without a name for this value falls through to the number, which prints as a double: 12
  // becomes 12.0.
  if (const char *name = polyfeas::code_name(field.kind, value)) return json_string(name);
  return json_number(value);
}
std::string json_value(const polyfeas::ResultField &, double value) { return json_number(value); }
// Taking the array by reference keeps its length in the type, so list_json gets the count without
// a separate argument.
template <std::size_t entries>
std::string json_value(const polyfeas::ResultField &, const double (&values)[entries]) {
  return list_json(values, static_cast<int>(entries));
}

std::string matlab_value(const polyfeas::ResultField &field, std::int32_t value) {
  if (const char *name = polyfeas::code_name(field.kind, value)) return std::string("'") + name + "'";
  return matlab_number(value);
}
std::string matlab_value(const polyfeas::ResultField &, double value) { return matlab_number(value); }

}  // namespace

Proofs prove_answer(const std::vector<const mxArray *> &arguments, const host::CallResult &call) {
  if (call.error || call.outputs.empty() || call.outputs[0] == nullptr) return {};
  // Past the check above the plug-in has accepted these arguments, which is what allows A and b to
  // be dereferenced without a null test.
  const mxArray *params = arguments[0];
  const auto A = host::real_data(*field_of(params, "A"));
  const auto b = host::real_data(*field_of(params, "b"));
  const polyfeas_settings settings = library_settings(arguments.size() > 1 ? arguments[1] : nullptr);
  char reason[256];
  // Checked ahead of the solve because this call fills in a readable reason, while polyfeas_solve
  // reports only a code.
  if (polyfeas_check_settings(&settings, reason, sizeof reason) != POLYFEAS_OK)
    return {std::nullopt, std::string(reason)};
  polyfeas_result result;
  if (const int code = polyfeas_solve(A.data(), b.data(), &settings, &result); code != POLYFEAS_OK)
    return {std::nullopt, std::string("the library did not solve it: ") +
                              polyfeas_error_name(code)};
  if (!same_lambda(result, *call.outputs[0]))
    return {std::nullopt, "the library's lambda differs from the plug-in's, so its proofs "
                          "would not be about the answer shown"};
  return {result, std::nullopt};
}

std::string proofs_json_fields(const Proofs &proofs) {
  if (!proofs.result && !proofs.error) return "";
  std::string out = ", \"proofs\": ";
  if (const auto &r = proofs.result) {
    // The first field is preceded by the opening brace and later ones by a comma, so the visitor
    // needs no index.
    const char *separator = "{";
    polyfeas::visit_result_fields<polyfeas::ResultPart::proof>(
        [&](const polyfeas::ResultField &field, const auto &member) {
          out += separator + json_string(field.name) + ": " + json_value(field, member);
          separator = ", ";
        },
        *r);
    out += "}";
  } else {
    out += "null";
  }
  return out + ", \"proofs_error\": " + (proofs.error ? json_string(*proofs.error) : "null");
}

std::string proofs_text(const Proofs &proofs) {
  if (proofs.error) return "proofs: none (" + *proofs.error + ")\n\n";
  if (!proofs.result) return "";
  std::vector<std::pair<const char *, std::string>> fields;
  polyfeas::visit_result_fields<polyfeas::ResultPart::proof>(
      [&fields](const polyfeas::ResultField &field, const auto &member) {
        // matlab_value has no overload for arrays, so they must be dropped at compile time; a
        // run-time test would not build.
        if constexpr (!std::is_array_v<std::remove_cvref_t<decltype(member)>>)
          fields.emplace_back(field.name, matlab_value(field, member));
      },
      *proofs.result);
  std::size_t width = 0;
  for (const auto &field : fields) width = std::max(width, std::strlen(field.first));
  std::string out = "proofs =\n\n  struct with fields:\n\n";
  // Names are right-aligned four columns past the widest: with a widest name of 10, a name of 4
  // gets 10 spaces.
  for (const auto &[name, value] : fields)
    out += std::string(width + 4 - std::strlen(name), ' ') + name + ": " + value + "\n";
  return out + "\n";
}

}  // namespace cli
