// The texts with which both plug-ins and the tool's batch mode refuse an
// input: written here once, and free of any host, so that every front end
// words a refusal alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace polyfeas::input_checks {

// What the class checks of a parameter need to know of an array.
struct ArrayFacts {
  bool complex = false;
  bool of_doubles = true;
  bool sparse = false;
};

// "settings.<key> <problem>.", e.g. "settings.eps must be a numeric scalar.".
inline std::string setting_problem(const char *key, const char *problem) {
  return std::string("settings.") + key + " " + problem + ".";
}
inline constexpr const char *not_numeric_scalar = "must be a numeric scalar";
inline constexpr const char *not_a_number = "must not be NaN";

// Why params.<name> is not a real, full double array, one line per failed
// check; empty when it is one.
inline std::string class_problems(const ArrayFacts &facts, const char *name) {
  const std::string parameter = std::string("parameter ") + name;
  std::string problems;
  if (facts.complex) problems += parameter + " must be real.\n";
  if (!facts.of_doubles) problems += parameter + " must be a full matrix of doubles.\n";
  if (facts.sparse) problems += parameter + " must be a full matrix.\n";
  return problems;
}

// "could not find params.<name>.\n".
inline std::string missing_parameter(const char *name) {
  return std::string("could not find params.") + name + ".\n";
}

// "2,3" for dimensions 2 x 3.
inline std::string dims_text(const std::vector<std::size_t> &dims) {
  std::string text;
  for (std::size_t k = 0; k < dims.size(); ++k) text += (k ? "," : "") + std::to_string(dims[k]);
  return text;
}

}  // namespace polyfeas::input_checks
