// The batch gateway: [vars, status] = polyfeas_batch(params, settings).
//
// Solves N problems in one call: params.A is mxnxN (an mxn matrix is N = 1),
// 1 <= m <= 42 and 1 <= n <= 8, and params.b mxN. Problem k's results are the
// bits that the library's polyfeas_solve_sized gives for it alone (a problem
// smaller than 42x8 solved padded to it, its results about its own rows and
// columns: vars.lambda nxN, status.certificate mxN); the problems go side by side in the
// processor's lanes and, in chunks, to every core (settings.threads). A batch
// prints nothing and keeps nothing from one call to the next. Each result
// carries its proofs (certified_feasible, certificate, infeasible_radius)
// and its verdict, and settings.stop_when_infeasible stops a problem once its
// infeasibility is proven.
#include <array>
#include <cstddef>
#include <iterator>
#include <new>
#include <string_view>
#include <type_traits>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "export.h"
#include "fp_environment.h"
#include "gateway.h"
#include "service.h"
#include "mex.h"
#include "core.h"
#include "mex_inputs.h"

using namespace polyfeas;
using gateway::fail;

namespace {

// Every field of a result but lambda, the status's, in the table's order.
constexpr std::size_t status_field_count = std::size(result_fields) - 1;

constexpr std::array<const char *, status_field_count> status_names() {
  std::array<const char *, status_field_count> names{};
  std::size_t k = 0;
  for (const ResultField &field : result_fields)
    if (std::string_view(field.name) != "lambda") names[k++] = field.name;
  return names;
}

// structure.<name>: a column per result, of one entry for a value and of
// `entries` for an array.
template <class Member>
void set_results_field(mxArray *structure, const char *name, std::size_t entries,
                       const std::vector<polyfeas_result> &results, Member polyfeas_result::*member) {
  double *out = gateway::set_matrix_field(structure, name, std::is_array_v<Member> ? entries : 1,
                                          results.size());
  for (std::size_t k = 0; k < results.size(); ++k) {
    if constexpr (std::is_array_v<Member>)
      for (std::size_t i = 0; i < entries; ++i) out[i + entries * k] = (results[k].*member)[i];
    else
      out[k] = static_cast<double>(results[k].*member);
  }
}

// vars.lambda and status.<every other field>, in the table's order.
void set_results_fields(mxArray *vars, mxArray *status, const std::vector<polyfeas_result> &results,
                        ProblemShape shape) {
  visit_result_members<polyfeas_result>([&](const ResultField &field, auto member) {
    const auto entries = static_cast<std::size_t>(used_entries(field, shape.rows, shape.cols));
    const bool in_vars = std::string_view(field.name) == "lambda";
    if (in_vars || status != nullptr)
      set_results_field(in_vars ? vars : status, field.name, entries, results, member);
  });
}

// [vars, status]; status only where asked for (null otherwise).
void make_outputs(const std::vector<polyfeas_result> &results, ProblemShape shape, bool with_status,
                  mxArray *&vars, mxArray *&status) {
  const char *lambda[] = {"lambda"};
  vars = gateway::make_struct(1, lambda);
  status = nullptr;
  if (with_status) {
    std::array names = status_names();
    status = gateway::make_struct(static_cast<int>(names.size()), names.data());
  }
  set_results_fields(vars, status, results, shape);
}

}  // namespace

POLYFEAS_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  DefaultFloatingPointEnvironment environment;
  if (nrhs == 0)
    fail(environment, batch_inputs::not_enough_arguments,
         "Not enough arguments: You need to specify at least the parameters.\n");
  const auto settings = batch_inputs::read_settings(nrhs >= 2 ? prhs[1] : nullptr);
  if (settings.error) fail(environment, settings.error->identifier, settings.error->message.c_str());
  const auto problems = batch_inputs::read_parameters(prhs[0]);
  if (problems.error) fail(environment, problems.error->identifier, problems.error->message.c_str());
  const std::size_t count = problems.value.count;

  std::vector<polyfeas_result> results;
  try {
    results.resize(count);
  } catch (const std::bad_alloc &) {
    fail(environment, "polyfeas_batch:outOfMemory",
         ("polyfeas_batch: not enough memory for " + std::to_string(count) + " results.").c_str());
  }
  // Ctrl-C is noticed between chunks of problems, on this thread.
  const Interrupt interrupt{gateway::interrupt_pending, nullptr};
  const bool finished = count == 0 || solve_batch(problems.value.A, problems.value.b, count,
                                                  settings.value.solver, results.data(),
                                                  settings.value.threads, &interrupt,
                                                  problems.value.shape);
  if (!finished) {
    std::vector<polyfeas_result>().swap(results);  // the error exit may not unwind
    gateway::leave_interrupted(environment);
  }

  // A host gives one result slot when the caller asks for none or one, so the
  // second is written only when it was asked for.
  mxArray *status = nullptr;
  make_outputs(results, problems.value.shape, nlhs >= 2, plhs[0], status);
  if (nlhs >= 2) plhs[1] = status;
}
