// solve_many of each build on each family of the fixed problem set (the
// family's 200 problems, problem_set.h), one thread, with the default
// settings (and the infeasible family with the early stop too): the time per
// problem of the lanes of every build that runs here, over the whole family.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core.h"
#include "problem_set.h"
#include "solver_builds.h"

using namespace polyfeas;

namespace {

// A family's problems, their A and b each side by side as solve_many takes them.
struct FamilyBatch {
  std::vector<double> A, b;
  std::size_t count = 0;
};

FamilyBatch family_batch(bench::Family family) {
  static const std::vector<bench::Problem> set = bench::make_problem_set();
  FamilyBatch batch;
  for (const bench::Problem &p : set) {
    if (p.family != family) continue;
    batch.A.insert(batch.A.end(), std::begin(p.A), std::end(p.A));
    batch.b.insert(batch.b.end(), std::begin(p.b), std::end(p.b));
    ++batch.count;
  }
  return batch;
}

void solve_family(benchmark::State &state, const SolverBuild &build, bench::Family family,
                  bool stop_when_infeasible) {
  const FamilyBatch batch = family_batch(family);
  Context defaults{};
  set_defaults(defaults);
  Settings settings = defaults.settings;
  settings.verbose = 0;
  settings.stop_when_infeasible = stop_when_infeasible;
  std::vector<Answer> answers(batch.count);
  for (auto _ : state) {
    build.solve_many(batch.A.data(), batch.b.data(), batch.count, settings, answers.data(), nullptr,
                     {}, {});
    benchmark::DoNotOptimize(answers.data());
  }
  state.counters["per_problem"] = benchmark::Counter(
      static_cast<double>(batch.count) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lanes"] = build.batch_width;
}

void register_family(bench::Family family, bool stop_when_infeasible) {
  const std::string name = std::string("BM_solve_many_") + bench::family_name(family) +
                           (stop_when_infeasible ? "_stop" : "");
  bench::register_per_build(
      name.c_str(),
      [=](benchmark::State &state, const SolverBuild &build) {
        solve_family(state, build, family, stop_when_infeasible);
      },
      benchmark::kMicrosecond);
}

int register_families() {
  for (int f = 0; f < bench::n_families; ++f) register_family(static_cast<bench::Family>(f), false);
  register_family(bench::Family::Infeasible, true);
  return 0;
}

const int registered = register_families();

}  // namespace
