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

#include "problem_json.h"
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

std::string without_nan_sign(std::string s) { return std::regex_replace(s, std::regex("-nan"), "nan"); }

// The independently computed reference cases, and the transcripts recorded
// from our own build that every other build must reproduce.
const std::filesystem::path case_dirs[] = {POLYFEAS_CASES_DIR, POLYFEAS_TRANSCRIPTS_DIR};

std::vector<std::filesystem::path> case_paths() {
  std::vector<std::filesystem::path> paths;
  for (const auto &dir : case_dirs)
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with(".json") && !file.ends_with(".expected.json"))
        paths.push_back(entry.path());
    }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The files spell every NaN "NaN": which NaN an operation on NaNs returns is
// not fixed, so any NaN matches; every other value must match bit for bit.
void expect_same_bits(const json &expected, double got, const std::string &what) {
  if (std::isnan(number(expected))) {
    EXPECT_TRUE(std::isnan(got)) << what << ": expected NaN, got " << got;
    return;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(number(expected)), std::bit_cast<std::uint64_t>(got))
      << what << ": expected " << expected << ", got " << got;
}

// Each case starts from a freshly loaded plug-in: what a call does not write
// (optval with verbose off, gap with no iteration) shows the zeros of a load.
class ReferenceCase : public ::testing::TestWithParam<std::filesystem::path> {
 protected:
  void SetUp() override { plugin_records() = polyfeas::Context{}; }
};

TEST_P(ReferenceCase, ReproducesConsoleAndResultBits) {
  std::filesystem::path expected_path = GetParam();
  expected_path.replace_extension(".expected.json");
  const json expected = read_json(expected_path);

  std::vector<host::Value> values = cli::problem_inputs(cli::read_problem(GetParam().string()));
  std::vector<const mxArray *> inputs;
  for (const host::Value &v : values) inputs.push_back(v.get());
  host::CallResult r = host::call(2, inputs);
  EXPECT_EQ(without_nan_sign(r.console), without_nan_sign(expected["console"].get<std::string>()));
  if (expected["error"].is_null()) {
    ASSERT_FALSE(r.error) << *r.error;
  } else {
    EXPECT_EQ(r.error, expected["error"].get<std::string>());
    return;
  }
  std::vector<double> lambda = testing_problems::lambda_of(r);
  for (int j = 0; j < polyfeas::n_primal; j++)
    expect_same_bits(expected["vars"]["lambda"][j], lambda[j], "lambda[" + std::to_string(j) + "]");
  for (const char *name : {"optval", "gap", "steps", "converged"})
    expect_same_bits(expected["status"][name], testing_problems::scalar_field(r.outputs[1].get(), name),
                     name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceCase, ::testing::ValuesIn(case_paths()),
                         [](const auto &info) {
                           return info.param.parent_path().filename().string() + "_" +
                                  info.param.stem().string();
                         });

}  // namespace
