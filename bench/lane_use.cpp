// How busy the batch's lanes are: per family of the benchmarks' problem set
// and per settings, the share of lane-iterations run that iterated a
// problem, counted by lane_use on the chunks the library cuts a batch into,
// beside the share that lanes kept in step until their group's slowest
// problem stopped would give (from the same answers' steps).
//
//   polyfeas_lane_use [--build NAME] [--copies N] [--chunk N | --threads T]
//                     [--family NAME] [--settings NAME]
//       --copies: each family's 200 problems N times over (default 50);
//       --threads: in the chunks the library cuts a batch into for T
//       threads (next_chunk_size; default 1); --chunk: in calls of N
//       problems instead; --family, --settings: that row alone (a workload
//       for callgrind)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lane_batch.h"
#include "polyfeas/polyfeas.h"
#include "problem_set.h"
#include "row_scaling.h"
#include "runnable_builds.h"
#include "service.h"

using namespace polyfeas;

namespace {

struct Counted {
  LaneUse refilled;   // as lane_use counted it
  LaneUse lockstep;   // groups of consecutive problems, each run to its slowest
  double mean_steps = 0;
};

// A group of `width` consecutive problems of a chunk in step: one start, and
// as many iterations as its slowest problem takes.
void add_lockstep(LaneUse &use, const Answer *answers, std::size_t count, int width) {
  for (std::size_t first = 0; first < count; first += width) {
    const std::size_t last = std::min(count, first + width);
    std::int32_t slowest = 0;
    for (std::size_t k = first; k < last; ++k) {
      slowest = std::max(slowest, answers[k].steps);
      use.lane_iterations += answers[k].steps;
    }
    use.iterations += slowest;
    use.starts += 1;
    use.lane_starts += last - first;
  }
}

void add(LaneUse &total, const LaneUse &part) {
  total.iterations += part.iterations;
  total.lane_iterations += part.lane_iterations;
  total.starts += part.starts;
  total.lane_starts += part.lane_starts;
}

Counted count_lanes(LaneUseFunction lane_use, int width, const std::vector<bench::Problem> &set,
                    bench::Family family, int copies, std::size_t chunk, std::size_t threads,
                    const polyfeas_settings &settings) {
  std::vector<double> A, b;
  for (int copy = 0; copy < copies; ++copy)
    for (const bench::Problem &p : set)
      if (p.family == family) {
        A.insert(A.end(), p.A, p.A + std::size(p.A));
        b.insert(b.end(), p.b, p.b + std::size(p.b));
      }
  const std::size_t count = b.size() / n_ineq;
  // The rows as the library hands them to the lanes: scaled where asked.
  std::vector<double> scaled_A(A.size()), scaled_b(b.size()), factor(b.size());
  for (std::size_t k = 0; k < count && settings.scale_rows; ++k)
    scale_rows(&A[k * n_ineq * n_primal], &b[k * n_ineq], &scaled_A[k * n_ineq * n_primal],
               &scaled_b[k * n_ineq], &factor[k * n_ineq]);
  const Settings solver = solver_settings(settings);
  std::vector<Answer> answers(count);
  Counted counted;
  for (std::size_t first = 0, size; first < count; first += size) {
    size = chunk > 0 ? std::min(chunk, count - first)
                     : next_chunk_size(count - first, threads, largest_chunk_for(solver));
    const double *a = &A[first * n_ineq * n_primal], *h = &b[first * n_ineq];
    CallerRows caller;
    if (settings.scale_rows) {
      caller = {a, h, &factor[first * n_ineq]};
      a = &scaled_A[first * n_ineq * n_primal];
      h = &scaled_b[first * n_ineq];
    }
    add(counted.refilled, lane_use(a, h, size, solver, &answers[first], caller));
    add_lockstep(counted.lockstep, &answers[first], size, width);
  }
  for (const Answer &answer : answers) counted.mean_steps += answer.steps;
  counted.mean_steps /= static_cast<double>(count);
  return counted;
}

double percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void print_row(const char *family, const char *settings, const Counted &c, int width) {
  std::printf("%-12s %-22s %6.2f %12.2f %10.2f %12.2f %10.2f %14.3f\n", family, settings,
              c.mean_steps, percent(c.lockstep.lane_iterations, width * c.lockstep.iterations),
              percent(c.refilled.lane_iterations, width * c.refilled.iterations),
              percent(c.lockstep.lane_starts, width * c.lockstep.starts),
              percent(c.refilled.lane_starts, width * c.refilled.starts),
              static_cast<double>(c.refilled.iterations) /
                  static_cast<double>(std::max<std::uint64_t>(1, c.lockstep.iterations)));
}

}  // namespace

int main(int argc, char **argv) {
  int copies = 50;
  std::size_t chunk = 0;  // as the library cuts them
  std::size_t threads = 1;
  std::string only_family, only_settings;
  const SolverBuild *build = &fastest_build();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--copies" && has_value) copies = std::max(1, std::atoi(argv[++i]));
    else if (a == "--chunk" && has_value) chunk = std::max(1, std::atoi(argv[++i]));
    else if (a == "--threads" && has_value) threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--family" && has_value) only_family = argv[++i];
    else if (a == "--settings" && has_value) only_settings = argv[++i];
    else if (a == "--build" && has_value) {
      const std::string name = argv[++i];
      build = bench::runnable_build_named(name);
      if (build == nullptr) {
        std::fprintf(stderr, "no %s build runs here\n", name.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--build NAME] [--copies N] [--chunk N | --threads T] [--family NAME] "
                   "[--settings NAME]\n",
                   argv[0]);
      return 2;
    }
  }
  const int width = build->batch_width;

  polyfeas_settings defaults, early_stop, prove;
  polyfeas_default_settings(&defaults);
  early_stop = defaults;
  early_stop.stop_when_infeasible = 1;
  polyfeas_prove_settings(&prove);
  const std::pair<const char *, const polyfeas_settings *> settings_rows[] = {
      {"defaults", &defaults}, {"stop_when_infeasible", &early_stop}, {"prove", &prove}};

  const std::vector<bench::Problem> set = bench::make_problem_set();
  std::printf("Lane use, %s build (%d lanes): each family's problems %d times over, ", build->name,
              width, copies);
  if (chunk > 0) std::printf("in calls of %zu problems\n", chunk);
  else std::printf("in the chunks the library cuts them into for %zu threads\n", threads);
  std::printf("%-12s %-22s %6s %12s %10s %12s %10s %14s\n", "family", "settings", "steps",
              "iter. step%", "refilled%", "starts step%", "refilled%", "iterations");
  for (int f = 0; f < bench::n_families; ++f) {
    const auto family = static_cast<bench::Family>(f);
    if (!only_family.empty() && only_family != bench::family_name(family)) continue;
    for (const auto &[name, settings] : settings_rows)
      if (only_settings.empty() || only_settings == name)
        print_row(bench::family_name(family), name,
                  count_lanes(lane_use_of(*build), width, set, family, copies, chunk, threads,
                              *settings),
                  width);
  }
  std::printf("(%% of lane-iterations and of lane-starts run that held a problem: lanes in step "
              "until a group's slowest problem stops, and lanes refilled; iterations: group "
              "iterations refilled / in step)\n");
  return 0;
}
