// The reference cases, run through our host layer on the plug-in as a fresh
// caller would: the console text byte for byte and every result bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "problems.h"

using nlohmann::json;

namespace {

json read_json(const std::filesystem::path &path) {
  std::ifstream in(path);
  return json::parse(in);
}

double number(const json &v) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    return s == "-Inf" ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
  }
  return v.get<double>();
}

host::Value matrix_from_rows(const json &rows) {
  const std::size_t m = rows.size(), n = rows.at(0).size();
  std::vector<double> column_major(m * n);
  for (std::size_t i = 0; i < m; i++)
    for (std::size_t j = 0; j < n; j++) column_major[i + m * j] = number(rows[i][j]);
  return host::make_double(m, n, column_major);
}

host::Value column(const json &list) {
  std::vector<double> values;
  for (const json &v : list) values.push_back(number(v));
  return host::make_double(values.size(), 1, values);
}

std::string without_nan_sign(std::string s) { return std::regex_replace(s, std::regex("-nan"), "nan"); }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(POLYFEAS_CASES_DIR)) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(".json") && !file.ends_with(".expected.json"))
      names.push_back(file.substr(0, file.size() - 5));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void expect_same_bits(const json &expected, double got, const std::string &what) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(number(expected)), std::bit_cast<std::uint64_t>(got))
      << what << ": expected " << expected << ", got " << got;
}

class ReferenceCase : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceCase, ReproducesConsoleAndResultBits) {
  const std::filesystem::path dir = POLYFEAS_CASES_DIR;
  const json problem = read_json(dir / (GetParam() + ".json"));
  const json expected = read_json(dir / (GetParam() + ".expected.json"));

  host::Value params_in = host::make_struct();
  const json &p = problem.at("params");
  if (p.contains("A")) host::set_field(*params_in, 0, "A", matrix_from_rows(p["A"]));
  if (p.contains("b")) host::set_field(*params_in, 0, "b", column(p["b"]));
  std::vector<const mxArray *> inputs{params_in.get()};
  host::Value settings_in = host::make_struct();
  if (problem.contains("settings")) {
    for (const auto &[key, value] : problem["settings"].items()) {
      const double v[] = {number(value)};
      host::set_field(*settings_in, 0, key, host::make_double(1, 1, v));
    }
    inputs.push_back(settings_in.get());
  }

  host::CallResult r = host::call(2, inputs);
  EXPECT_EQ(without_nan_sign(r.console), without_nan_sign(expected["console"].get<std::string>()));
  if (expected["error"].is_null()) {
    ASSERT_FALSE(r.error) << *r.error;
  } else {
    EXPECT_EQ(r.error, expected["error"].get<std::string>());
    return;
  }
  std::vector<double> lambda = testing_problems::lambda_of(r);
  for (int j = 0; j < n_primal; j++)
    expect_same_bits(expected["vars"]["lambda"][j], lambda[j], "lambda[" + std::to_string(j) + "]");
  for (const char *name : {"optval", "gap", "steps", "converged"})
    expect_same_bits(expected["status"][name], testing_problems::scalar_field(r.outputs[1].get(), name),
                     name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceCase, ::testing::ValuesIn(case_names()),
                         [](const auto &info) { return info.param; });

}  // namespace
