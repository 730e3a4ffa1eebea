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
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "export.h"
#include "fp_environment.h"
#include "gateway.h"
#include "service.h"
#include "mex.h"
#include "core.h"

using namespace polyfeas;
using gateway::fail;

namespace {

mxArray *make_struct(int field_count, const char **field_names) {
  const mwSize dims[1] = {1};
  return mxCreateStructArray(1, dims, field_count, field_names);
}

// A 1xN row of one value of every result.
template <class Value>
void set_row_field(mxArray *structure, const char *name, const std::vector<polyfeas_result> &results,
                   Value value) {
  mxArray *row = mxCreateDoubleMatrix(1, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(structure, 0, name, row);
  double *out = mxGetPr(row);
  for (std::size_t k = 0; k < results.size(); ++k) out[k] = value(results[k]);
}

mxArray *make_status(const std::vector<polyfeas_result> &results, ProblemShape shape) {
  const char *names[] = {"optval",      "gap",         "steps",
                         "converged",   "max_violation",
                         "certified_feasible", "certificate", "infeasible_radius", "verdict",
                         "stop_reason"};
  mxArray *status = make_struct(10, names);
  set_row_field(status, "optval", results, [](const polyfeas_result &r) { return r.optval; });
  set_row_field(status, "gap", results, [](const polyfeas_result &r) { return r.gap; });
  set_row_field(status, "steps", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.steps); });
  set_row_field(status, "converged", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.converged); });
  set_row_field(status, "max_violation", results,
                [](const polyfeas_result &r) { return r.max_violation; });
  set_row_field(status, "certified_feasible", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.certified_feasible); });
  mxArray *certificate =
      mxCreateDoubleMatrix(shape.rows, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(status, 0, "certificate", certificate);
  double *out = mxGetPr(certificate);
  for (std::size_t k = 0; k < results.size(); ++k)
    for (int i = 0; i < shape.rows; ++i) out[i + shape.rows * k] = results[k].certificate[i];
  set_row_field(status, "infeasible_radius", results,
                [](const polyfeas_result &r) { return r.infeasible_radius; });
  set_row_field(status, "verdict", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.verdict); });
  set_row_field(status, "stop_reason", results,
                [](const polyfeas_result &r) { return static_cast<double>(r.stop_reason); });
  return status;
}

mxArray *make_vars(const std::vector<polyfeas_result> &results, ProblemShape shape) {
  const char *names[] = {"lambda"};
  mxArray *vars = make_struct(1, names);
  mxArray *lambda =
      mxCreateDoubleMatrix(shape.cols, static_cast<mwSize>(results.size()), mxREAL);
  mxSetField(vars, 0, "lambda", lambda);
  double *out = mxGetPr(lambda);
  for (std::size_t k = 0; k < results.size(); ++k)
    for (int j = 0; j < shape.cols; ++j) out[j + shape.cols * k] = results[k].lambda[j];
  return vars;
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
  if (nlhs >= 2) plhs[1] = make_status(results, problems.value.shape);
  plhs[0] = make_vars(results, problems.value.shape);
}
