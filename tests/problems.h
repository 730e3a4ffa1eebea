// Small deterministic problems and call helpers shared by the end-to-end tests.
#pragma once

#include <cmath>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "plugin.h"
#include "core.h"
#include "random.h"

namespace testing_problems {

using namespace polyfeas;

// What the plug-in's calls leave behind: its records.
inline Params &params = plugin_records().params;
inline Vars &vars = plugin_records().vars;
inline Settings &settings = plugin_records().settings;
inline Workspace &work = plugin_records().work;

struct Problem {
  std::vector<double> A;  // 42x8, column-major
  std::vector<double> b;  // 42
};

// A well-spread 42x8 matrix without any randomness, so the fixture is the same
// on every platform and standard library.
inline std::vector<double> spread_matrix() {
  std::vector<double> A(n_ineq * n_primal);
  for (int i = 0; i < n_ineq; i++)
    for (int j = 0; j < n_primal; j++) A[i + n_ineq * j] = std::sin(1.0 + 8.0 * i + j) * 1.5;
  return A;
}

// b = A*x0 + margin: lambda = x0 satisfies every row with room to spare.
inline Problem feasible_problem(double margin = 0.5) {
  Problem p{spread_matrix(), std::vector<double>(n_ineq)};
  for (int i = 0; i < n_ineq; i++) {
    double row = 0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * (0.1 * (j - 3));
    p.b[i] = row + margin + 0.01 * i;
  }
  return p;
}

// Rows 0 and 1 say a.x <= -1 and -a.x <= -1, which no lambda satisfies.
inline Problem infeasible_problem() {
  Problem p = feasible_problem();
  for (int j = 0; j < n_primal; j++) p.A[1 + n_ineq * j] = -p.A[0 + n_ineq * j];
  p.b[0] = -1;
  p.b[1] = -1;
  return p;
}

// A ~ N(0, 1), b = A x0 + margin: comfortably feasible for margins near 1,
// tight for margins near 1e-9; rows 0 and 1 contradict each other when
// `infeasible`.
inline Problem random_problem(testing_random::Random &random, double margin, bool infeasible) {
  Problem p{std::vector<double>(n_ineq * n_primal), std::vector<double>(n_ineq)};
  for (double &a : p.A) a = random.normal();
  std::vector<double> x0(n_primal);
  for (double &x : x0) x = random.normal();
  for (int i = 0; i < n_ineq; i++) {
    double row = 0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * x0[j];
    p.b[i] = row + margin * (0.1 + random.uniform());
  }
  if (infeasible) {
    for (int j = 0; j < n_primal; j++) p.A[1 + n_ineq * j] = -p.A[n_ineq * j];
    p.b[0] = -1;
    p.b[1] = -1;
  }
  return p;
}

// A comfortable random problem whose rows 40 and 41 say a.x <= c and
// -1.5 a.x <= -1.5 c - 1.5e-9, a and c multiples of 2^-20 so that -1.5 a is
// exactly a double: rows on unequal scales that contradict each other by
// little, where the iterate of a tight preset overflows before it converges.
inline Problem unequal_pair_problem(testing_random::Random &random) {
  Problem p = random_problem(random, 1.0, false);
  const auto on_grid = [](double v) { return std::nearbyint(v * 0x1p20) * 0x1p-20; };
  for (int j = 0; j < n_primal; j++) {
    const double a = on_grid(p.A[40 + n_ineq * j]);
    p.A[40 + n_ineq * j] = a;
    p.A[41 + n_ineq * j] = -1.5 * a;
  }
  p.b[40] = on_grid(p.b[40]);
  p.b[41] = -1.5 * p.b[40] - 1.5e-9;
  return p;
}

inline host::Value params_struct(const Problem &p) {
  host::Value s = host::make_struct();
  host::set_field(*s, 0, "A", host::make_double(n_ineq, n_primal, p.A));
  host::set_field(*s, 0, "b", host::make_double(n_ineq, 1, p.b));
  return s;
}

inline host::Value settings_struct(std::initializer_list<std::pair<const char *, double>> values) {
  host::Value s = host::make_struct();
  for (const auto &[key, value] : values) {
    const double v[] = {value};
    host::set_field(*s, 0, key, host::make_double(1, 1, v));
  }
  return s;
}

inline host::CallResult call(int nlhs, std::initializer_list<const mxArray *> inputs) {
  std::vector<const mxArray *> args(inputs);
  return host::call(nlhs, args);
}

inline double scalar_field(const mxArray *structure, const char *name) {
  return host::real_data(*host::field(*structure, 0, name))[0];
}

inline std::vector<double> lambda_of(const host::CallResult &r) {
  auto data = host::real_data(*host::field(*r.outputs.at(0), 0, "lambda"));
  return {data.begin(), data.end()};
}

// A test name for a number, since a name may hold only letters, digits and
// underscores: 30.9 is "30_9", -0.5 "minus_0_5", 1e+300 "1e300".
inline std::string number_name(double value) {
  std::ostringstream text;
  text << value;
  std::string name;
  for (const char c : text.str()) {
    if (c == '-') name += "minus_";
    else if (c == '.') name += '_';
    else if (c != '+') name += c;
  }
  return name;
}

inline int count_lines(const std::string &text, const std::string &prefix) {
  int count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    if (text.compare(pos, prefix.size(), prefix) == 0) count++;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return count;
}

}  // namespace testing_problems
