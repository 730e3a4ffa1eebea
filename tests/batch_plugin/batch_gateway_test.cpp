// polyfeas_batch through our host layer: its inputs and their errors, its
// settings, and results that carry the bits of each problem solved alone.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "host.h"
#include "polyfeas/polyfeas.h"
#include "problem_json.h"
#include "random.h"
#include "settings_table.h"

namespace {

// Matrices here are column-major: entry (i, j) of a problem's A is at i + rows * j, and the
// entries of problem k follow those of problem k - 1 without a gap.
constexpr int rows = POLYFEAS_ROWS, cols = POLYFEAS_COLS;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Comparing representations is stricter than ==: 0.0 and -0.0 have different bits though they
// compare equal, and a NaN matches a NaN of the same payload.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The payload and sign of a NaN are let go, as any NaN matches any other; everything else has to
// agree to the last bit, the sign of zero included.
bool same_value(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// N problems, problem after problem, as params.A (42x8xN) and params.b (42xN) hold them.
struct Batch {
  std::vector<double> A, b;
  // Counted from b, which has one entry per row: 126 entries are 3 problems. A must hold 336
  // entries for each of them, and two empty vectors are a batch of none.
  std::size_t count() const { return b.size() / rows; }
};

// The problems take turns by k % 3: 0 is feasible with room around x0, 1 is feasible with hardly
// any, 2 is infeasible. A batch of three or more therefore mixes problems that end differently,
// which puts unlike neighbours side by side.
Batch random_batch(int count, std::uint64_t seed) {
  testing_random::Random random(seed);
  Batch batch;
  for (int k = 0; k < count; k++) {
    std::vector<double> A(rows * cols), b(rows), x0(cols);
    for (double &a : A) a = random.normal();
    for (double &x : x0) x = random.normal();
    // The margin scales the distance between b and A * x0. At 1e-9 the point x0 still satisfies
    // the rows, but only just, so the feasible set near it may be very thin.
    const double margin = k % 3 == 1 ? 1e-9 : 1.0;
    for (int i = 0; i < rows; i++) {
      double row = 0;
      for (int j = 0; j < cols; j++) row += A[i + rows * j] * x0[j];
      b[i] = row + margin * (0.1 + random.uniform());
    }
    // Row 1 becomes the negation of row 0 and both bounds become -1: a.x <= -1 together with -a.x
    // <= -1. Their sum reads 0 <= -2, so no x satisfies both. This has to follow the loop that
    // fills b, which would otherwise overwrite the two bounds.
    if (k % 3 == 2) {
      for (int j = 0; j < cols; j++) A[1 + rows * j] = -A[rows * j];
      b[0] = b[1] = -1;
    }
    batch.A.insert(batch.A.end(), A.begin(), A.end());
    batch.b.insert(batch.b.end(), b.begin(), b.end());
  }
  return batch;
}

// A always gets three dimensions here, also for one problem or none: an empty batch gives 42x8x0
// and a 42x0 b.
host::Value params_of(const Batch &batch) {
  host::Value params = host::make_struct();
  const std::size_t dims[] = {rows, cols, batch.count()};
  host::set_field(*params, 0, "A", host::make_numeric_array(host::ClassId::Double, dims, batch.A));
  host::set_field(*params, 0, "b", host::make_double(rows, batch.count(), batch.b));
  return params;
}

// Each value goes in as a 1x1 double, also for settings that the solver keeps as integers, so the
// gateway's own conversion is part of what the tests exercise.
host::Value settings_of(std::initializer_list<std::pair<const char *, double>> values) {
  host::Value s = host::make_struct();
  for (const auto &[key, value] : values) {
    const double v[] = {value};
    host::set_field(*s, 0, key, host::make_double(1, 1, v));
  }
  return s;
}

// The arguments are borrowed pointers: the host values that own them must outlive the call, which
// is why callers keep params and settings in named variables.
host::CallResult call(int nlhs, std::initializer_list<const mxArray *> inputs) {
  std::vector<const mxArray *> args(inputs);
  return host::call(nlhs, args);
}

// Slot 0 is the structure with lambda, slot 1 the status structure. The span looks into the
// outputs of r, so it must not be used after r is gone, and the field has to exist. A slot that
// was not returned makes at() throw.
std::span<const double> field_data(const host::CallResult &r, int slot, const char *name) {
  return host::real_data(*host::field(*r.outputs.at(slot), 0, name));
}

// Problem k's status rows of the call against its result alone (the
// certificate apart).
void expect_status_of(const host::CallResult &r, std::size_t k, const polyfeas_result &alone) {
  // The integer members are converted to double, since the call returns these fields as rows of
  // doubles with one entry per problem. One comparison then serves them all.
  const std::pair<const char *, double> fields[] = {
      {"optval", alone.optval}, {"gap", alone.gap}, {"steps", alone.steps},
      {"converged", alone.converged}, {"max_violation", alone.max_violation},
      {"certified_feasible", alone.certified_feasible},
      {"infeasible_radius", alone.infeasible_radius}, {"verdict", alone.verdict}};
  // A failed ASSERT returns from this helper only, not from its caller. Callers that should stop
  // as well wrap the call in ASSERT_NO_FATAL_FAILURE.
  for (const auto &[name, value] : fields)
    ASSERT_TRUE(same_value(field_data(r, 1, name)[k], value)) << name << " of problem " << k;
}

// Every result of the call against polyfeas_solve on each problem alone.
void expect_single_solve_bits(const host::CallResult &r, const Batch &batch,
                              const polyfeas_settings &settings) {
  // The message is evaluated only when the assertion fails, so the error is read only if there is
  // one. Returning here also keeps the code below from outputs that a failed call does not have.
  ASSERT_FALSE(r.error) << *r.error;
  const auto lambda = field_data(r, 0, "lambda");
  // The size is settled before the loop indexes lambda by cols * k, so a result that is too short
  // fails here and is not read past its end.
  ASSERT_EQ(lambda.size(), cols * batch.count());
  for (std::size_t k = 0; k < batch.count(); k++) {
    polyfeas_result alone;
    // Problem k starts at k * 336 in A and at k * 42 in b: for k = 2 these are 672 and 84.
    ASSERT_EQ(polyfeas_solve(batch.A.data() + k * rows * cols, batch.b.data() + k * rows,
                             &settings, &alone),
              0);
    for (int j = 0; j < cols; j++)
      ASSERT_TRUE(same_value(lambda[j + cols * k], alone.lambda[j])) << "problem " << k;
    ASSERT_NO_FATAL_FAILURE(expect_status_of(r, k, alone));
    const auto certificate = field_data(r, 1, "certificate");
    ASSERT_EQ(certificate.size(), rows * batch.count());
    // The certificate is held to bits and not to same_value, so even a NaN would need the same
    // payload.
    for (int i = 0; i < rows; i++)
      ASSERT_EQ(bits(certificate[i + rows * k]), bits(alone.certificate[i]))
          << "certificate[" << i << "] of problem " << k;
  }
}

TEST(BatchGateway, EveryProblemHasTheBitsOfItsSolveAlone) {
  // 333 is odd, so groups of any even number of lanes leave a remainder, and the last problems
  // have to come out right in a group that is not full.
  const Batch batch = random_batch(333, 0xba7);
  const host::Value params = params_of(batch);
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  // The expected results come from the same default settings in all three rounds: the number of
  // threads may change who solves a problem, but not one bit of its answer.
  for (const double threads : {1.0, 4.0, 0.0}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const host::Value keys = settings_of({{"threads", threads}});
    expect_single_solve_bits(call(2, {params.get(), keys.get()}), batch, settings);
  }
  // The solver's keys, converted as polyfeas converts them.
  const host::Value keys = settings_of({{"max_iters", 7.9}, {"refine_steps", 2}, {"kkt_reg", 1e-9},
                                        {"better_start", 0}, {"eps", 1e-6}, {"verbose", 0}});
  // The key was given as 7.9 and 7 is expected: the fraction is cut off, not rounded to 8.
  settings.max_iters = 7;
  settings.refine_steps = 2;
  settings.kkt_reg = 1e-9;
  settings.better_start = 0;
  settings.eps = 1e-6;
  expect_single_solve_bits(call(2, {params.get(), keys.get()}), batch, settings);
  // The keys of proven answers, converted alike.
  const host::Value proof_keys =
      settings_of({{"stop_when_infeasible", 1.9}, {"infeasible_radius_goal", 1e9}});
  // A fresh record, because settings still carries the 7 iterations and the other values of the
  // round above. The flag given as 1.9 has to arrive as 1.
  polyfeas_settings stopping;
  polyfeas_default_settings(&stopping);
  stopping.stop_when_infeasible = 1;
  stopping.infeasible_radius_goal = 1e9;
  expect_single_solve_bits(call(2, {params.get(), proof_keys.get()}), batch, stopping);
}

// The independently computed reference cases, each as a batch of one: the
// settings that a batch refuses are left out, and what polyfeas leaves
// unwritten (optval when not converged with verbose off) is not compared.
TEST(BatchGateway, ReferenceCasesAsBatchesOfOne) {
  // Counts the cases that reached the comparison. Without the floor at the end, a directory whose
  // cases were all skipped would pass with nothing tested.
  int compared = 0;
  for (const auto &entry : std::filesystem::directory_iterator(POLYFEAS_CASES_DIR)) {
    const std::string file = entry.path().string();
    // A case is a pair, x.json and x.expected.json. The second name ends in .json too, so it needs
    // its own test to keep expectations from being read as problems.
    if (!file.ends_with(".json") || file.ends_with(".expected.json")) continue;
    const nlohmann::json problem = nlohmann::json::parse(std::ifstream(file));
    std::filesystem::path expected_path = entry.path();
    // Only the last extension is replaced, so x.json becomes x.expected.json in the same
    // directory.
    expected_path.replace_extension(".expected.json");
    const nlohmann::json expected = nlohmann::json::parse(std::ifstream(expected_path));
    // Cases whose expected outcome is an error have no results to compare.
    if (!expected["error"].is_null()) continue;
    SCOPED_TRACE(file);
    // The keys are erased from a copy that is turned back into text, so the inputs take the same
    // path from JSON to host values as an unedited problem.
    nlohmann::json solver_only = problem;
    if (solver_only.contains("settings"))
      for (const char *key : {"verbose", "verbose_refinement", "debug", "extra_solves", "prepare_for_c"})
        solver_only["settings"].erase(key);
    std::vector<host::Value> inputs = cli::problem_inputs(solver_only.dump());
    // These pointers borrow from inputs, which therefore has to stay alive and unchanged until the
    // call has returned.
    std::vector<const mxArray *> args;
    for (const host::Value &v : inputs) args.push_back(v.get());
    const host::CallResult r = host::call(2, args);
    ASSERT_FALSE(r.error) << *r.error;
    // JSON has no literal for NaN or the infinities, so the expected files write them as text.
    // "NaN" and "-Inf" are matched by name and any other text reads as plus infinity.
    auto number = [](const nlohmann::json &v) {
      return v.is_string() ? (v == "NaN" ? nan_value : v == "-Inf" ? -INFINITY : INFINITY)
                           : v.get<double>();
    };
    const auto lambda = field_data(r, 0, "lambda");
    for (int j = 0; j < cols; j++)
      EXPECT_TRUE(same_value(lambda[j], number(expected["vars"]["lambda"][j]))) << j;
    const double steps = field_data(r, 1, "steps")[0], converged = field_data(r, 1, "converged")[0];
    EXPECT_EQ(steps, number(expected["status"]["steps"]));
    EXPECT_EQ(converged, number(expected["status"]["converged"]));
    // The gap is compared only if at least one iteration ran; a run of zero steps is checked by
    // its lambda, steps and converged alone.
    if (steps > 0) EXPECT_TRUE(same_value(field_data(r, 1, "gap")[0], number(expected["status"]["gap"])));
    if (converged) EXPECT_TRUE(same_value(field_data(r, 1, "optval")[0], number(expected["status"]["optval"])));
    compared++;
  }
  EXPECT_GE(compared, 5);
}

TEST(BatchGateway, NoProblemsGiveEmptyResults) {
  // Both vectors are empty, so N is 0. This must be a successful call whose fields keep their row
  // extent, 8x0, 1x0 and 42x0, and not an error or missing fields.
  const Batch none;
  const host::Value params = params_of(none);
  const host::CallResult r = call(2, {params.get()});
  ASSERT_FALSE(r.error) << *r.error;
  const mxArray *lambda = host::field(*r.outputs[0], 0, "lambda");
  EXPECT_EQ(host::rows(*lambda), 8u);
  EXPECT_EQ(host::cols(*lambda), 0u);
  for (const char *name : {"optval", "gap", "steps", "converged", "max_violation",
                           "certified_feasible", "infeasible_radius", "verdict"}) {
    // The field is checked for null with an ASSERT first, since the lines after it dereference the
    // pointer.
    const mxArray *field = host::field(*r.outputs[1], 0, name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(host::rows(*field), 1u) << name;
    EXPECT_EQ(host::cols(*field), 0u) << name;
  }
  const mxArray *certificate = host::field(*r.outputs[1], 0, "certificate");
  ASSERT_NE(certificate, nullptr);
  EXPECT_EQ(host::rows(*certificate), 42u);
  EXPECT_EQ(host::cols(*certificate), 0u);
}

// A is built with two dimensions only, so the gateway has to take N as 1 without a third extent to
// read it from. The results must match those of the single solve with default settings.
TEST(BatchGateway, AMatrixIsABatchOfOne) {
  const Batch one = random_batch(1, 7);
  host::Value params = host::make_struct();
  host::set_field(*params, 0, "A", host::make_double(rows, cols, one.A));
  host::set_field(*params, 0, "b", host::make_double(rows, 1, one.b));
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  expect_single_solve_bits(call(2, {params.get()}), one, settings);
}

// The inputs are functions and not values: each is built inside the test that uses it, and the
// record stays copyable for the parameter generator. The default identifier fits the cases about
// params; those about settings name their own.
struct InputCase {
  const char *name;
  host::Value (*params)();
  host::Value (*settings)();  // null: no settings
  const char *error;
  const char *identifier = "polyfeas_batch:invalidParameters";
};

// Starts from three good problems and puts value in the place of one field. A null value replaces
// nothing, and keep_other = false leaves out the good entry of the named field itself, while the
// other field is put in either way. So with("A", nullptr, false) yields a structure with b alone,
// and with("A", v) one with v and the good b.
host::Value with(const char *field, host::Value value, bool keep_other = true) {
  const Batch batch = random_batch(3, 1);
  host::Value params = host::make_struct();
  const std::size_t dims[] = {rows, cols, 3};
  if (keep_other || std::string(field) != "A")
    host::set_field(*params, 0, "A", host::make_numeric_array(host::ClassId::Double, dims, batch.A));
  if (keep_other || std::string(field) != "b")
    host::set_field(*params, 0, "b", host::make_double(rows, 3, batch.b));
  if (value) host::set_field(*params, 0, field, std::move(value));
  return params;
}

// A null value with keep_other left true changes nothing, so both fields stay as they were built.
// Cases about settings use this, so that no complaint about params can come first.
host::Value good_params() { return with("A", nullptr); }

// The expected text is the whole message. Faults in params are collected, A's before b's, and
// closed by "invalid parameters found."; a fault in settings is reported as a single sentence
// under its own identifier.
const InputCase input_cases[] = {
    {"A missing", [] { return with("A", nullptr, false); }, nullptr,
     "could not find params.A.\ninvalid parameters found."},
    {"both missing", [] { return host::make_struct(); }, nullptr,
     "could not find params.A.\ncould not find params.b.\ninvalid parameters found."},
    {"params not a structure", [] { return host::make_double(1, 1); }, nullptr,
     "could not find params.A.\ncould not find params.b.\ninvalid parameters found."},
    {"A transposed",
     [] { return with("A", host::make_double(cols, rows)); }, nullptr,
     "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (8,42).\ninvalid parameters found."},
    {"A of four dimensions",
     [] {
       // The first three extents alone would be a good batch of three; the fourth has to be
       // noticed and appear in the message.
       const std::size_t dims[] = {rows, cols, 3, 2};
       return with("A", host::make_numeric_array(host::ClassId::Double, dims));
     },
     nullptr,
     "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (42,8,3,2).\ninvalid parameters found."},
    // Smaller problems are taken; sizes beyond 42x8 or of no rows or columns are not.
    {"A of 43 rows", [] { return with("A", host::make_double(43, cols)); }, nullptr,
     "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (43,8).\ninvalid parameters found."},
    {"A of 9 columns", [] { return with("A", host::make_double(30, 9)); }, nullptr,
     "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (30,9).\ninvalid parameters found."},
    {"A of no rows",
     [] {
       // The other extents are in range and N is 3, so only the row count of 0 can be what is
       // refused. An N of 0, in contrast, is a valid empty batch.
       const std::size_t dims[] = {0, cols, 3};
       return with("A", host::make_numeric_array(host::ClassId::Double, dims));
     },
     nullptr, "A must be size (42,8,N), or (m,n,N) with 1<=m<=42 and 1<=n<=8, not (0,8,3).\ninvalid parameters found."},
    {"b of 42 rows for A of 30",
     [] {
       // This A is itself acceptable, 30x5x3, so the complaint moves to the good 42x3 b: its rows
       // are measured against A's rows and not against 42.
       const std::size_t dims[] = {30, 5, 3};
       return with("A", host::make_numeric_array(host::ClassId::Double, dims));
     },
     nullptr, "b must be size (30,3) as A holds 3 problems, not (42,3).\ninvalid parameters found."},
    {"b for another N", [] { return with("b", host::make_double(rows, 2)); }, nullptr,
     "b must be size (42,3) as A holds 3 problems, not (42,2).\ninvalid parameters found."},
    {"A complex single",
     [] {
       // Three faults at once. A's type does not end the checks: its 42x8 shape still counts as
       // one problem, and b with two columns is measured against that count.
       host::Value params = with("A", host::make_numeric(host::ClassId::Single, rows, cols, {}, {}, true));
       host::set_field(*params, 0, "b", host::make_double(rows, 2));
       return params;
     },
     nullptr,
     "parameter A must be real.\nparameter A must be a full matrix of doubles.\n"
     "b must be size (42,1) as A holds 1 problem, not (42,2).\ninvalid parameters found."},
    {"b sparse", [] { return with("b", host::make_sparse(rows, 3, std::vector<double>(rows * 3, 1.0))); },
     nullptr, "parameter b must be a full matrix.\ninvalid parameters found."},
    {"verbose on", good_params, [] { return settings_of({{"verbose", 1}}); },
     "settings.verbose is refused: polyfeas_batch prints nothing and solves each problem once "
     "(leave it out, or set it to 0).", "polyfeas_batch:refusedSetting"},
    {"extra solves", good_params, [] { return settings_of({{"extra_solves", 2}}); },
     "settings.extra_solves is refused: polyfeas_batch prints nothing and solves each problem "
     "once (leave it out, or set it to 0).", "polyfeas_batch:refusedSetting"},
    {"negative threads", good_params, [] { return settings_of({{"threads", -1}}); },
     "settings.threads must not be negative.", "polyfeas_batch:invalidSetting"},
    {"NaN iterations", good_params, [] { return settings_of({{"max_iters", nan_value}}); },
     "settings.max_iters must not be NaN.", "polyfeas_batch:invalidSetting"},
    {"text for a number", good_params,
     [] {
       host::Value s = host::make_struct();
       host::set_field(*s, 0, "eps", host::make_string("small"));
       return s;
     },
     "settings.eps must be a numeric scalar.", "polyfeas_batch:invalidSetting"},
    // Keys it does not know, named with the nearest one it does.
    {"misspelt key", good_params, [] { return settings_of({{"verbose", 0}, {"maxiters", 7}}); },
     "settings.maxiters is not a setting of polyfeas_batch; the nearest is max_iters.",
     "polyfeas_batch:unknownSetting"},
    {"key a letter short", good_params, [] { return settings_of({{"max_iter", 7}}); },
     "settings.max_iter is not a setting of polyfeas_batch; the nearest is max_iters.",
     "polyfeas_batch:unknownSetting"},
    {"unknown key of a text", good_params,
     [] {
       // The value is text as well, but the unknown key is what gets reported, not the type of its
       // value.
       host::Value s = host::make_struct();
       host::set_field(*s, 0, "thread", host::make_string("4"));
       return s;
     },
     "settings.thread is not a setting of polyfeas_batch; the nearest is threads.",
     "polyfeas_batch:unknownSetting"},
    // A value or settings of a shape that holds no one value.
    {"vector value", good_params,
     [] {
       // Numeric but with two entries: the call must refuse it and not quietly take the first one.
       host::Value s = host::make_struct();
       const double two[] = {1, 2};
       host::set_field(*s, 0, "max_iters", host::make_double(1, 2, two));
       return s;
     },
     "settings.max_iters must be a numeric scalar.", "polyfeas_batch:invalidSetting"},
    {"settings a number", good_params, [] { return host::make_double(1, 1); },
     "settings must be a 1x1 structure.", "polyfeas_batch:invalidSetting"},
    {"settings a text", good_params, [] { return host::make_string("verbose"); },
     "settings must be a 1x1 structure.", "polyfeas_batch:invalidSetting"},
    {"settings an empty structure array", good_params, [] { return host::make_struct(0, 0); },
     "settings must be a 1x1 structure.", "polyfeas_batch:invalidSetting"},
    {"settings a structure array", good_params, [] { return host::make_struct(1, 2); },
     "settings must be a 1x1 structure.", "polyfeas_batch:invalidSetting"},
    // Values no caller could mean, refused as the C library refuses them.
    {"negative eps", good_params, [] { return settings_of({{"eps", -1}}); },
     "settings.eps must not be negative.", "polyfeas_batch:invalidSetting"},
    {"NaN eps", good_params, [] { return settings_of({{"eps", nan_value}}); },
     "settings.eps must not be NaN.", "polyfeas_batch:invalidSetting"},
    {"NaN residual tolerance", good_params, [] { return settings_of({{"resid_tol", nan_value}}); },
     "settings.resid_tol must not be NaN.", "polyfeas_batch:invalidSetting"},
    {"negative iterations", good_params, [] { return settings_of({{"max_iters", -1}}); },
     "settings.max_iters must not be negative.", "polyfeas_batch:invalidSetting"},
    {"negative refinement", good_params, [] { return settings_of({{"refine_steps", -3}}); },
     "settings.refine_steps must not be negative.", "polyfeas_batch:invalidSetting"},
    {"NaN regularization", good_params, [] { return settings_of({{"kkt_reg", nan_value}}); },
     "settings.kkt_reg must not be NaN.", "polyfeas_batch:invalidSetting"},
    {"negative regularization", good_params, [] { return settings_of({{"kkt_reg", -1e-7}}); },
     "settings.kkt_reg must not be negative.", "polyfeas_batch:invalidSetting"},
    {"NaN radius goal", good_params, [] { return settings_of({{"infeasible_radius_goal", nan_value}}); },
     "settings.infeasible_radius_goal must not be NaN.", "polyfeas_batch:invalidSetting"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InputCase. Without it a failing case would be shown as the raw bytes of the record.
void PrintTo(const InputCase &c, std::ostream *out) { *out << c.name; }

class BatchInputs : public testing::TestWithParam<InputCase> {};

TEST_P(BatchInputs, AClearErrorAndNothingPrinted) {
  const InputCase &c = GetParam();
  const host::Value params = c.params();
  host::CallResult r;
  // With a null settings function the call gets one input, not an empty structure as a second, so
  // these cases also cover the absent argument.
  if (c.settings) {
    // The value lives in this block and the call is made within it, since the call only borrows
    // the pointer.
    const host::Value settings = c.settings();
    r = call(2, {params.get(), settings.get()});
  } else {
    r = call(2, {params.get()});
  }
  // An ASSERT, because the next line reads the error and must not do so when there is none.
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, c.error);
  EXPECT_EQ(r.identifier, c.identifier);
  EXPECT_EQ(r.console, "");
  EXPECT_TRUE(r.outputs.empty());
}

INSTANTIATE_TEST_SUITE_P(BatchGateway, BatchInputs, testing::ValuesIn(input_cases),
                         [](const testing::TestParamInfo<InputCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants them unique: "A of 43 rows" becomes A_of_43_rows. Two
                           // cases whose names differ only in spaces or punctuation would collide.
                           // The cast matters because isalnum is undefined for negative char
                           // values.
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The edges of what the settings may mean: zero tolerances, iterations and
// regularization, infinite ones, and every goal of the proofs.
TEST(BatchGateway, EveryValueThatMeansSomethingIsTaken) {
  const host::Value params = good_params();
  // The counterpart of the refused values above: a radius goal or s_init of -1 and a z_init of NaN
  // pass, though a negative or NaN eps does not. Only acceptance is tested here, not the results.
  const host::Value keys =
      settings_of({{"eps", 0}, {"resid_tol", std::numeric_limits<double>::infinity()},
                   {"max_iters", 0}, {"refine_steps", 0}, {"kkt_reg", 0},
                   {"infeasible_radius_goal", -1}, {"s_init", -1}, {"z_init", nan_value}});
  const host::CallResult r = call(1, {params.get(), keys.get()});
  EXPECT_FALSE(r.error) << *r.error;
}

// No settings and an empty structure read alike: the defaults, nothing printed.
TEST(BatchGateway, NoSettingsAreAnEmptyStructuresSettings) {
  // The reader is called directly, without a host call, so the parsed settings themselves can be
  // compared.
  const auto none = polyfeas::batch_inputs::read_settings(nullptr);
  const host::Value empty = host::make_struct();
  const auto from_empty = polyfeas::batch_inputs::read_settings(empty.get());
  ASSERT_FALSE(none.error || from_empty.error);
// Expands to one comparison per entry of the settings table, so a setting added to the table is
// covered without a change here. same_value lets a default of NaN equal itself, and #key names the
// setting that differs.
#define POLYFEAS_EXPECT_SAME_SETTING(key, kind, default_value, use, help) \
  EXPECT_TRUE(same_value(none.value.solver.key, from_empty.value.solver.key)) << #key;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_EXPECT_SAME_SETTING)
#undef POLYFEAS_EXPECT_SAME_SETTING
  EXPECT_EQ(none.value.solver.verbose, 0);
  // The thread count is kept outside the solver's settings, so the table's expansion does not
  // reach it.
  EXPECT_EQ(none.value.threads, from_empty.value.threads);
}

TEST(BatchGateway, ZeroForARefusedKeyIsAccepted) {
  const host::Value params = good_params();
  // These keys are refused only for a value that asks for something; the case "verbose on" above
  // is the other half of the rule.
  const host::Value keys = settings_of({{"verbose", 0}, {"debug", 0}, {"prepare_for_c", 0}});
  const host::CallResult r = call(1, {params.get(), keys.get()});
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.console, "");
}

TEST(BatchGateway, NoInputsIsAnError) {
  // No params and so nothing to check: this error has its own identifier, and its text ends in a
  // newline.
  const host::CallResult r = call(1, {});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "Not enough arguments: You need to specify at least the parameters.\n");
  EXPECT_EQ(r.identifier, "polyfeas_batch:notEnoughArguments");
}

// The host's interrupt is asked on the calling thread before each chunk of
// the batch and between its iterations and refinement steps: the one that
// says yes ends the call with the interrupt's error, nothing returned, and
// takes the interrupt; the next batch runs as if none had come.
TEST(BatchGateway, AnInterruptEndsTheBatchBetweenChunks) {
  const Batch batch = random_batch(300, 5);  // several chunks
  const host::Value params = params_of(batch);
  // One thread keeps the number of times the source is asked the same on every run, which the
  // exact count below depends on.
  const host::Value one_thread = settings_of({{"threads", 1}});
  int asked = 0;
  // Says yes on the third asking only. The count of 3 afterwards then shows two things: the call
  // got that far, and it did not ask again once it had its answer.
  host::set_interrupt_source([&] { return ++asked == 3; });
  const host::CallResult r = call(2, {params.get(), one_thread.get()});
  // Removed before any assertion, because a failing ASSERT leaves the test and the source holds a
  // reference to the local counter.
  host::set_interrupt_source(nullptr);
  EXPECT_EQ(asked, 3);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "interrupted.");
  EXPECT_EQ(r.identifier, "polyfeas:interrupted");
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_FALSE(host::interrupt_pending()) << "the plug-in did not take the interrupt";

  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  // Solves the same batch again in full: a leftover interrupt or half-finished state from the
  // ended call would show up as an error or as different bits.
  expect_single_solve_bits(call(2, {params.get(), one_thread.get()}), batch, settings);
}

// Endless refinement on every core ends too: the calling thread's interrupt
// stops the workers' chunks as well.
TEST(BatchGateway, AnInterruptEndsEndlessRefinementOnEveryThread) {
  const Batch batch = random_batch(2000, 6);
  const host::Value params = params_of(batch);
  // 2147483647 is the largest 32-bit signed integer, far more refinement steps than a test could
  // wait for, so in practice the call returns only if the interrupt reaches every thread.
  const host::Value endless = settings_of({{"refine_steps", 2147483647.0}, {"threads", 4}});
  int asked = 0;
  // The counter is a plain int without a lock, which holds only while the source is asked on the
  // calling thread alone. Its final value is not checked here, unlike in the test with one thread.
  host::set_interrupt_source([&] { return ++asked == 1000; });
  const host::CallResult r = call(2, {params.get(), endless.get()});
  host::set_interrupt_source(nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.identifier, "polyfeas:interrupted");
  EXPECT_FALSE(host::interrupt_pending());
}

}  // namespace

// ---- Smaller problems -------------------------------------------------------------

// N problems of m x n, as params.A (m x n x N) and params.b (m x N) hold them:
// feasible with margins, every third infeasible by a row and its negation
// (by 0*x <= -1 where there is one row).
struct SizedBatch {
  // Every index uses these extents and not 42 and 8: entry (i, j) of problem k is at i + m * j + k
  // * m * n. m must not be 0, as count divides by it.
  std::size_t m, n;
  std::vector<double> A, b;
  std::size_t count() const { return b.size() / m; }
};

// Unlike random_batch, the feasible problems all keep a clear margin, so the verdict of each one
// is known from k alone and the comparison below can demand it.
SizedBatch sized_batch(std::size_t m, std::size_t n, int count, std::uint64_t seed) {
  testing_random::Random random(seed);
  SizedBatch batch{m, n, {}, {}};
  for (int k = 0; k < count; k++) {
    std::vector<double> A(m * n), b(m), x0(n);
    for (double &a : A) a = random.normal();
    for (double &x : x0) x = random.normal();
    for (std::size_t i = 0; i < m; i++) {
      double row = 0;
      for (std::size_t j = 0; j < n; j++) row += A[i + m * j] * x0[j];
      b[i] = row + 0.1 + random.uniform();
    }
    // With a single row there is no second one to hold the negation, so the row itself is made
    // impossible: zero coefficients and a bound of -1 read 0 <= -1.
    if (k % 3 == 2 && m == 1) {
      std::fill(A.begin(), A.end(), 0.0);
      b[0] = -1;
    } else if (k % 3 == 2) {
      // Needs m >= 2, which the branch above ensures: index 1 + m * j is row 1 of column j. With
      // one row it would land in the next column and, at the last one, past the end.
      for (std::size_t j = 0; j < n; j++) A[1 + m * j] = -A[m * j];
      b[0] = b[1] = -1;
    }
    batch.A.insert(batch.A.end(), A.begin(), A.end());
    batch.b.insert(batch.b.end(), b.begin(), b.end());
  }
  return batch;
}

// Every result of the call against polyfeas_solve_sized on each problem
// alone, lambda n x N and the certificate m x N; and the point against
// polyfeas_solve on the problem padded by hand.
void expect_sized_solve_bits(const host::CallResult &r, const SizedBatch &batch,
                             const polyfeas_settings &settings) {
  ASSERT_FALSE(r.error) << *r.error;
  const std::size_t m = batch.m, n = batch.n;
  const auto lambda = field_data(r, 0, "lambda");
  const auto certificate = field_data(r, 1, "certificate");
  // The extents are checked apart from the sizes below, since a transposed result would have the
  // right number of entries too.
  ASSERT_EQ(host::rows(*host::field(*r.outputs[0], 0, "lambda")), n);
  ASSERT_EQ(host::rows(*host::field(*r.outputs[1], 0, "certificate")), m);
  ASSERT_EQ(lambda.size(), n * batch.count());
  ASSERT_EQ(certificate.size(), m * batch.count());
  for (std::size_t k = 0; k < batch.count(); k++) {
    // For 30x5 problems, problem 2 starts at 300 in A and at 60 in b.
    const double *A = batch.A.data() + k * m * n, *b = batch.b.data() + k * m;
    polyfeas_result alone, padded;
    ASSERT_EQ(polyfeas_solve_sized(m, n, A, m, b, &settings, &alone), 0);
    // Padding must not change the problem: an added row reads 0 <= 1, which every x satisfies, and
    // an added column is zero, so its variable enters no row.
    std::vector<double> A_padded(rows * cols, 0.0), b_padded(rows, 1.0);
    // Copied column by column because the strides differ: with m = 30, column 1 starts at 30 in A
    // but at 42 in the padded matrix.
    for (std::size_t j = 0; j < n; j++) std::copy(A + m * j, A + m * j + m, &A_padded[rows * j]);
    std::copy(b, b + m, b_padded.begin());
    ASSERT_EQ(polyfeas_solve(A_padded.data(), b_padded.data(), &settings, &padded), 0);
    for (std::size_t j = 0; j < n; j++) {
      ASSERT_EQ(bits(lambda[j + n * k]), bits(alone.lambda[j])) << "problem " << k;
      // With stop_when_infeasible set, the point is held only to the sized solve and not to the
      // padded one.
      if (!settings.stop_when_infeasible)
        ASSERT_EQ(bits(lambda[j + n * k]), bits(padded.lambda[j])) << "padded, problem " << k;
    }
    ASSERT_NO_FATAL_FAILURE(expect_status_of(r, k, alone));
    for (std::size_t i = 0; i < m; i++)
      ASSERT_EQ(bits(certificate[i + m * k]), bits(alone.certificate[i]))
          << "certificate[" << i << "] of problem " << k;
    // Ties the verdict to how the problem was built. Comparing the call with the single solve
    // would not notice if both gave the same wrong answer.
    ASSERT_EQ(alone.verdict, k % 3 == 2 ? POLYFEAS_INFEASIBLE : POLYFEAS_FEASIBLE) << k;
  }
}

TEST(BatchGateway, SmallerProblemsHaveTheBitsOfTheirPaddedSolveAlone) {
  // The corners of the allowed range, one row or one column against the full 8 or 42, and sizes
  // between. The two sizes with m = 1 are the ones that take the zero-row form of infeasibility.
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 8}, {42, 1},
                                                       {10, 8}, {30, 5}, {42, 3}};
  for (const auto &[m, n] : sizes) {
    for (const double stop : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << m << "x" << n << ", stop " << stop);
      // The seed differs from size to size, 108 for 10x8 and 305 for 30x5, but not between the two
      // stop values, so both rounds solve the same problems. Of the 70, those at k = 2, 5, ... 68
      // are infeasible, 23 in all.
      const SizedBatch batch = sized_batch(m, n, 70, m * 10 + n);
      host::Value params = host::make_struct();
      const std::size_t dims[] = {m, n, batch.count()};
      host::set_field(*params, 0, "A",
                      host::make_numeric_array(host::ClassId::Double, dims, batch.A));
      host::set_field(*params, 0, "b", host::make_double(m, batch.count(), batch.b));
      const host::Value keys = settings_of({{"stop_when_infeasible", stop}, {"threads", 2}});
      polyfeas_settings settings;
      polyfeas_default_settings(&settings);
      settings.stop_when_infeasible = static_cast<int>(stop);
      expect_sized_solve_bits(call(2, {params.get(), keys.get()}), batch, settings);
    }
  }
}
