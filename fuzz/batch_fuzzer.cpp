// libFuzzer harness for polyfeas_batch's entry point.
//
// Every fuzz input is decoded into one call through our host layer: params
// with A of 42x8xN (N up to 11, so that lanes and chunks end part-filled) or
// of a wrong shape, class or storage, b of 42xN or not, entries from the
// extremes every numeric path must survive; settings with any subset of the
// batch's keys (threads among them) and values of several classes; and the
// floating-point mode of the calling process. After the call the harness
// checks what every call must give:
//
//   - it ended with a non-empty message and an identifier of polyfeas_batch
//     and no outputs, or it returned vars.lambda (8xN) and, when asked for,
//     status with five 1xN doubles;
//   - each problem's results are the bits of the library's solve of that
//     problem alone with the settings the call read (NaN payloads aside);
//   - the caller's floating-point mode is the same afterwards, and every
//     array the call created is freed or handed back.
//
// A broken invariant prints what was expected and aborts, so libFuzzer keeps
// the input.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch_inputs.h"
#include "fp_environment.h"
#include "fuzz_input.h"
#include "host.h"
#include "service.h"
#include "mex.h"
#include "settings_table.h"

namespace {

using namespace fuzz_input;
using host::ClassId;

constexpr std::size_t rows = 42, cols = 8;

[[noreturn]] void broken(const char *what, const std::string &detail) {
  std::fprintf(stderr, "\npolyfeas_batch fuzzer: invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void require(bool holds, const char *what, const std::string &detail = {}) {
  if (!holds) broken(what, detail);
}

// A problem around the fixed feasible one, with a few entries replaced.
std::vector<double> values(Reader &in, std::size_t count, bool is_A) {
  std::vector<double> v(count);
  for (std::size_t k = 0; k < count; k++)
    v[k] = is_A ? std::cos(0.7 * static_cast<double>(k % rows + 1) * static_cast<double>(k / rows % cols + 1))
                : 1.0 + 0.01 * static_cast<double>(k % 7);
  for (unsigned edits = in.pick(6); edits > 0 && count > 0; edits--) v[in.u16() % count] = extreme_number(in);
  return v;
}

host::Value parameter(Reader &in, bool is_A, std::size_t count) {
  switch (in.pick(10)) {
    case 7: return host::make_double(is_A ? cols : 1, is_A ? rows : rows);  // transposed or too short
    case 8: {
      const std::vector<double> v = values(in, is_A ? rows * cols * count : rows * count, is_A);
      return is_A ? host::make_numeric(ClassId::Single, rows, cols * count, v)
                  : host::make_sparse(rows, count, v);
    }
    case 9: return host::make_string("A");
    default: break;
  }
  if (is_A) {
    const std::size_t dims[] = {rows, cols, count};
    return host::make_numeric_array(ClassId::Double, dims, values(in, rows * cols * count, true));
  }
  return host::make_double(rows, count, values(in, rows * count, false));
}

host::Value params_input(Reader &in, std::size_t count) {
  host::Value p = host::make_struct();
  if (in.pick(8) != 7) host::set_field(*p, 0, "A", parameter(in, true, count));
  const std::size_t b_count = in.pick(8) == 7 ? count + 1 : count;
  if (in.pick(8) != 7) host::set_field(*p, 0, "b", parameter(in, false, b_count));
  return p;
}

// A value for a setting: mostly small numbers that keep a solve short.
host::Value setting_value(Reader &in, const polyfeas::SettingDescription &setting) {
  const std::string_view key = setting.key;
  double v = in.pick(3) == 0 ? extreme_number(in) : static_cast<double>(in.pick(5));
  if (key == "max_iters" && !(v <= 30)) v = 30;
  if (key == "refine_steps" && !(v <= 4)) v = 4;
  if (key == "threads" && v > 4) v = 4;
  const double one[] = {v};
  switch (in.pick(8)) {
    case 5: return host::make_numeric(ClassId::Int32, 1, 1, one);
    case 6: return host::make_numeric(ClassId::Logical, 1, 1, one);
    case 7: return in.pick(2) ? host::make_string("x") : host::make_double(0, 0);
    default: return host::make_double(1, 1, one);
  }
}

host::Value settings_input(Reader &in) {
  host::Value s = host::make_struct();
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings)
    if (in.pick(4) == 3) host::set_field(*s, 0, setting.key, setting_value(in, setting));
  return s;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

std::span<const double> field_data(const mxArray &structure, const char *name) {
  const mxArray *f = host::field(structure, 0, name);
  if (f == nullptr) broken("a result field is missing", name);
  return host::real_data(*f);
}

// Each problem's results against its solve alone.
void check_results(const host::CallResult &r, int nlhs, const std::vector<const mxArray *> &inputs) {
  const auto settings = polyfeas::batch_inputs::read_settings(inputs.size() > 1 ? inputs[1] : nullptr);
  const auto problems = polyfeas::batch_inputs::read_parameters(inputs[0]);
  require(!settings.error && !problems.error, "the call returned for inputs it should refuse");
  const std::size_t n = problems.value.count;
  require(r.outputs.size() == static_cast<std::size_t>(nlhs > 1 ? nlhs : 1) && r.outputs[0],
          "the call returned without vars");
  const auto lambda = field_data(*r.outputs[0], "lambda");
  require(lambda.size() == cols * n, "vars.lambda is not 8xN");
  polyfeas_settings single{};  // no printing: every other field is the call's
#define POLYFEAS_SINGLE_SETTING(key, kind, default_value, use, help) single.key = settings.value.solver.key;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SINGLE_SETTING)
#undef POLYFEAS_SINGLE_SETTING
  polyfeas::DefaultFloatingPointEnvironment environment;
  for (std::size_t k = 0; k < n; k++) {
    polyfeas_result alone;
    polyfeas::solve_problem(problems.value.A + k * rows * cols, problems.value.b + k * rows,
                            single, alone);
    for (std::size_t j = 0; j < cols; j++)
      require(same(lambda[j + cols * k], alone.lambda[j]), "lambda differs from the solve alone",
              "problem " + std::to_string(k));
    if (nlhs < 2) continue;
    const double expected[] = {alone.optval, alone.gap, static_cast<double>(alone.steps),
                               static_cast<double>(alone.converged), alone.max_violation};
    const char *names[] = {"optval", "gap", "steps", "converged", "max_violation"};
    for (int f = 0; f < 5; f++) {
      const auto row = field_data(*r.outputs[1], names[f]);
      require(row.size() == n, "a status field is not 1xN", names[f]);
      require(same(row[k], expected[f]), "a status field differs from the solve alone",
              std::string(names[f]) + " of problem " + std::to_string(k));
    }
  }
  environment.restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::size_t live_before = host::live_arrays();
  Reader in(data, size);
  const int nlhs = static_cast<int>(in.pick(3));
  const std::size_t count = in.pick(12);
  const unsigned nrhs = in.pick(8) == 7 ? 0 : 1 + in.pick(2);
  const FpMode mode = fp_mode(in);
  {
    std::vector<host::Value> owned;
    if (nrhs >= 1) owned.push_back(params_input(in, count));
    if (nrhs >= 2) owned.push_back(settings_input(in));
    std::vector<const mxArray *> inputs;
    for (const host::Value &v : owned) inputs.push_back(v.get());

    set_mode(mode);
    const host::CallResult r = host::call(nlhs, inputs);
    const int rounding_after = std::fegetround();
    const unsigned ftz_daz_after = current_ftz_daz();
    set_mode(FpMode{});
    require(rounding_after == mode.rounding && ftz_daz_after == mode.ftz_daz,
            "the call did not give the caller its floating-point mode back");
    require(r.console.empty(), "a batch printed", r.console);
    if (r.error) {
      require(!r.error->empty() && r.identifier.starts_with("polyfeas_batch:") && r.outputs.empty(),
              "an error without its message, identifier, or with outputs",
              *r.error + " / " + r.identifier);
    } else {
      require(nrhs >= 1, "a call without inputs returned");
      check_results(r, nlhs, inputs);
    }
  }
  require(host::live_arrays() == live_before, "the call left arrays behind");
  return 0;
}
