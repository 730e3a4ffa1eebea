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
#include <utility>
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

constexpr std::size_t field_count = std::size(result_fields);

// The outputs, made before the solve, and where each field's columns go:
// lambda in vars, every other field in status (where it was asked for).
struct Outputs {
  mxArray *vars = nullptr, *status = nullptr;
  std::array<double *, field_count> columns{};  // in the table's order; null: not asked for
  std::array<std::size_t, field_count> entries{};
};

Outputs make_outputs(std::size_t count, ProblemShape shape, bool with_status) {
  Outputs outputs;
  const char *lambda[] = {"lambda"};
  outputs.vars = gateway::make_struct(1, lambda);
  if (with_status) {
    std::array names = status_names();
    outputs.status = gateway::make_struct(static_cast<int>(names.size()), names.data());
  }
  std::size_t f = 0;
  visit_result_members<polyfeas_result>([&](const ResultField &field, auto member) {
    using Member = std::remove_cvref_t<decltype(std::declval<polyfeas_result>().*member)>;
    const auto entries = static_cast<std::size_t>(used_entries(field, shape.rows, shape.cols));
    mxArray *structure = std::string_view(field.name) == "lambda" ? outputs.vars : outputs.status;
    outputs.entries[f] = entries;
    if (structure != nullptr)
      outputs.columns[f] = gateway::set_matrix_field(structure, field.name,
                                                     std::is_array_v<Member> ? entries : 1, count);
    ++f;
  });
  return outputs;
}

// Columns [first, first + count) of every output from the results.
void fill_columns(const Outputs &outputs, const polyfeas_result *results, std::size_t first,
                  std::size_t count) {
  std::size_t f = 0;
  visit_result_members<polyfeas_result>([&](const ResultField &, auto member) {
    double *out = outputs.columns[f];
    const std::size_t entries = outputs.entries[f++];
    if (out == nullptr) return;
    for (std::size_t k = first; k < first + count; ++k) {
      if constexpr (std::is_array_v<std::remove_cvref_t<decltype(results[k].*member)>>)
        for (std::size_t i = 0; i < entries; ++i) out[i + entries * k] = (results[k].*member)[i];
      else
        out[k] = static_cast<double>(results[k].*member);
    }
  });
}

// The problems where they lie, and each chunk's columns of the outputs
// filled by the thread that solved it.
struct FilledChunks {
  const batch_inputs::Problems &problems;
  const polyfeas_result *results;
  const Outputs &outputs;

  static ChunkProblems problems_of(void *user, std::size_t first, std::size_t, double *, double *) {
    const FilledChunks &chunks = *static_cast<const FilledChunks *>(user);
    const auto rows = static_cast<std::size_t>(chunks.problems.shape.rows);
    const std::size_t A_size = rows * static_cast<std::size_t>(chunks.problems.shape.cols);
    return {chunks.problems.A + first * A_size, chunks.problems.b + first * rows};
  }

  // params.c of the chunk, where it lies; none without params.c.
  static ChunkObjectives objectives_of(void *user, std::size_t first, std::size_t, double *,
                                       std::uint8_t *) {
    const FilledChunks &chunks = *static_cast<const FilledChunks *>(user);
    const double *c = chunks.problems.c;
    if (c == nullptr) return {};
    return {c + first * static_cast<std::size_t>(chunks.problems.shape.cols), nullptr};
  }

  static void solved(void *user, std::size_t first, std::size_t count) {
    const FilledChunks &chunks = *static_cast<const FilledChunks *>(user);
    fill_columns(chunks.outputs, chunks.results, first, count);
  }
};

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
  // A host gives one result slot when the caller asks for none or one, so the
  // second is made only when it was asked for.
  const Outputs outputs = make_outputs(count, problems.value.shape, nlhs >= 2);
  // Ctrl-C is noticed between chunks of problems, on this thread.
  const Interrupt interrupt{gateway::interrupt_pending, nullptr};
  FilledChunks chunks{problems.value, results.data(), outputs};
  ChunkSource source{&FilledChunks::problems_of, &chunks, &FilledChunks::solved};
  source.objectives = &FilledChunks::objectives_of;
  const bool finished = count == 0 || solve_batch(source, count, settings.value.solver,
                                                  results.data(), settings.value.threads,
                                                  &interrupt, problems.value.shape);
  if (!finished) {
    // The error exit may not unwind; the host frees the outputs, which
    // were not handed back.
    std::vector<polyfeas_result>().swap(results);
    gateway::leave_interrupted(environment);
  }
  plhs[0] = outputs.vars;
  if (nlhs >= 2) plhs[1] = outputs.status;
}
