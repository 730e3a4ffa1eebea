// How far the solves are from the floor of this machine, per build of the
// solver that runs here.
//
//   polyfeas_floor [--core K] [--rounds N] [--runs N] [--fp-pipes N] [--csv FILE]
//
// Prints, and writes into FILE as one figure per line:
//   - the calibration: the TSC's rate, and the core's clock from a dependent
//     chain of integer additions (one cycle each), with the latencies of
//     chains of addsd and mulsd in those cycles;
//   - the floor: the floating-point operations of one iteration of one problem
//     (flop_count.h), by kind and part, over the doubles per cycle of each
//     build (its lanes times the core's FP pipes);
//   - us per problem of polyfeas_solve and of polyfeas_solve_batch on one
//     thread and on every core, per family and build, with the defaults and
//     with the preset prove;
//   - the marginal cost of one iteration of one problem (the infeasible family,
//     early stop off, max_iters 25 against 5) in core cycles, against the floor;
//   - the fixed cost per problem of each of those: its time per problem less
//     its mean iterations times that marginal cost;
//   - the speed-up of the batch on 1, 2, 4, 8, ... threads against that of a
//     register-only loop doing the same total work, interleaved.
//
// Single-thread figures run on core K (by default the last core this process
// may use), timed by the measuring thread's own (CPU) time, which leaves out
// the turns that other threads of a busy machine take on the core; the others
// run on every core the process may use, timed by the wall clock. Each build runs the
// C library's own path: the library asks polyfeas::fastest_build() for its
// build, and this program is linked so that the call comes here instead
// (bench/CMakeLists.txt: -Wl,--wrap) and returns the build being measured.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <CLI/CLI.hpp>

#include "builds.h"
#include "flop_count.h"
#include "measure.h"
#include "polyfeas/polyfeas.h"
#include "problem_set.h"
#include "runnable_builds.h"

using Clock = std::chrono::steady_clock;
using polyfeas::SolverBuild;

// ---- The build that the library runs ---------------------------------------

namespace {

const SolverBuild *measured_build = nullptr;
std::atomic<bool> choice_asked{false};

}  // namespace

#define POLYFEAS_PASTE_(a, b) a##b
#define POLYFEAS_PASTE(a, b) POLYFEAS_PASTE_(a, b)
#define POLYFEAS_REAL_CHOICE POLYFEAS_PASTE(__real_, POLYFEAS_CHOICE_SYMBOL)
#define POLYFEAS_WRAPPED_CHOICE POLYFEAS_PASTE(__wrap_, POLYFEAS_CHOICE_SYMBOL)

// The library's choice of build (a reference returned, a pointer by the ABI).
extern "C" const SolverBuild *POLYFEAS_REAL_CHOICE();
extern "C" const SolverBuild *POLYFEAS_WRAPPED_CHOICE() {
  choice_asked.store(true, std::memory_order_relaxed);
  return measured_build != nullptr ? measured_build : POLYFEAS_REAL_CHOICE();
}

namespace {

// Makes the library run `build`; stops the program where the library did
// not ask (the link's redirection no longer names its function).
void run_build(const SolverBuild &build) {
  measured_build = &build;
  choice_asked = false;
  double A[POLYFEAS_ROWS * POLYFEAS_COLS] = {}, b[POLYFEAS_ROWS];
  std::fill(std::begin(b), std::end(b), 1.0);
  polyfeas_result result;
  polyfeas_solve(A, b, nullptr, &result);
  if (!choice_asked) {
    std::fprintf(stderr, "polyfeas_floor: the library did not ask this program for its build; "
                         "check the -Wl,--wrap symbol in bench/CMakeLists.txt\n");
    std::exit(1);
  }
}

// The build that the library itself chooses here.
const SolverBuild &library_choice() { return *POLYFEAS_REAL_CHOICE(); }

// ---- Where the threads run ---------------------------------------------------

// The cores the process may use, and one of them for the single-thread figures.
class Cores {
 public:
  explicit Cores(int single) {
    CPU_ZERO(&all_);
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) {
      std::perror("sched_getaffinity");
      std::exit(1);
    }
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all_) && (single < 0 || c <= single)) single_ = c;
    if (single >= 0 && single_ != single) {
      std::fprintf(stderr, "polyfeas_floor: core %d is not one this process may use\n", single);
      std::exit(2);
    }
  }
  int count() const { return CPU_COUNT(&all_); }
  int single() const { return single_; }
  // The calling thread on the single core; threads it starts inherit that.
  void pin() const {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(single_, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  void release() const { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
  int single_ = -1;
};

// ---- The figures, printed and kept for the CSV ------------------------------

struct Figure {
  std::string section, family, settings, build, mode;
  int threads;
  double value;
  std::string unit;
};

std::vector<Figure> figures;

void keep(const Figure &f) { figures.push_back(f); }

bool write_csv(const std::string &path) {
  std::FILE *out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  std::fprintf(out, "section,family,settings,build,mode,threads,value,unit\n");
  for (const Figure &f : figures)
    std::fprintf(out, "%s,%s,%s,%s,%s,%d,%.6g,%s\n", f.section.c_str(), f.family.c_str(),
                 f.settings.c_str(), f.build.c_str(), f.mode.c_str(), f.threads, f.value,
                 f.unit.c_str());
  return std::fclose(out) == 0;
}

void rule(int width) {
  std::printf("%s\n", std::string(static_cast<std::size_t>(width), '-').c_str());
}

// ---- Clocks -----------------------------------------------------------------------

// The measuring thread's own time, its CPU time. A thread on a core of its
// own runs all the time: its own time is the wall time. Where another thread
// takes turns with it on the core, its own time leaves their turns out, so
// the single-thread figures are timed by it; what runs on several threads is
// timed by the wall clock.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double wall_seconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// ---- Core cycles from TSC ticks ---------------------------------------------

// The clock of the core in the calibration, from dependent chains of known
// latency. Without a TSC (not x86-64) the cycles are not known.
struct Calibration {
  double tsc_ghz = NAN;
  double core_ghz = NAN;
  double addsd_cycles = NAN;  // latency of one addsd of a dependent chain
  double mulsd_cycles = NAN;
  int runs = 0, runs_alone = 0;  // times the chains ran, and ran with the core to themselves
  double cycles(double seconds) const { return seconds * core_ghz * 1e9; }
};

#if defined(__x86_64__)
// name(rounds): the TSC ticks of a loop of `rounds` rounds of 8 instructions
// `op other, x`, each taking the last one's result, so that the loop takes
// 8 * rounds times the instruction's latency. `reg` is the register class.
#define POLYFEAS_EIGHT(text) text text text text text text text text
#define POLYFEAS_CHAIN(name, type, op, reg, start, operand)                                   \
  std::uint64_t name(std::int64_t rounds) {                                                   \
    type x = start;                                                                           \
    const type other = operand;                                                               \
    const std::uint64_t t0 = __rdtsc();                                                       \
    asm volatile("1:\n\t" POLYFEAS_EIGHT(op " %[other], %[x]\n\t") "dec %[n]\n\tjnz 1b"     \
                 : [x] "+" reg(x), [n] "+r"(rounds)                                           \
                 : [other] reg(other));                                                       \
    return __rdtsc() - t0;                                                                    \
  }
POLYFEAS_CHAIN(ticks_of_chain_integer, std::int64_t, "add", "r", 1, 1)
POLYFEAS_CHAIN(ticks_of_chain_addsd, double, "addsd", "x", 1.0, 0.0)
POLYFEAS_CHAIN(ticks_of_chain_mulsd, double, "mulsd", "x", 1.0, 1.0)
#undef POLYFEAS_CHAIN
#undef POLYFEAS_EIGHT

// One run of a chain: its TSC ticks, and the measuring thread's own time.
struct ChainRun {
  double ticks;
  double own_ns;
};

template <class Chain>
ChainRun run_chain(Chain chain, std::int64_t rounds) {
  const double own = thread_seconds();
  const double ticks = static_cast<double>(chain(rounds));
  return {ticks, 1e9 * (thread_seconds() - own)};
}

// An integer addition's latency is one cycle on every x86-64 core: ticks per
// addition of its chain are ticks per cycle. Short chains of each kind, one
// after another, many times; the medians over the times when the thread had
// its core throughout (its own time the time the ticks give).
Calibration calibrate() {
  constexpr std::int64_t rounds = 200'000;
  constexpr double links = 8.0 * rounds;
  constexpr int times = 101;
  std::vector<std::array<ChainRun, 3>> runs;
  const auto t0 = Clock::now();
  const std::uint64_t c0 = __rdtsc();
  for (int k = 0; k < times; ++k)
    runs.push_back({run_chain(ticks_of_chain_integer, rounds),
                    run_chain(ticks_of_chain_addsd, rounds),
                    run_chain(ticks_of_chain_mulsd, rounds)});
  const std::uint64_t c1 = __rdtsc();
  Calibration c;
  c.tsc_ghz = static_cast<double>(c1 - c0) /
              std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  std::vector<double> ticks_per_cycle, addsd, mulsd;
  for (const auto &run : runs) {
    const bool alone = std::all_of(run.begin(), run.end(), [&c](const ChainRun &r) {
      return r.own_ns * c.tsc_ghz >= 0.98 * r.ticks;
    });
    if (!alone) continue;
    ticks_per_cycle.push_back(run[0].ticks / links);
    addsd.push_back(run[1].ticks / run[0].ticks);
    mulsd.push_back(run[2].ticks / run[0].ticks);
  }
  c.core_ghz = c.tsc_ghz / bench::median_of(ticks_per_cycle);
  c.addsd_cycles = bench::median_of(addsd);
  c.mulsd_cycles = bench::median_of(mulsd);
  c.runs_alone = static_cast<int>(ticks_per_cycle.size());
  c.runs = times;
  return c;
}
#else
Calibration calibrate() { return {}; }
#endif

void print_calibration(const Calibration &c) {
  std::printf("Calibration: TSC %.3f GHz; core %.3f GHz (a chain of dependent integer additions, "
              "1 cycle each);\n  in those cycles a chain of addsd takes %.2f per addition, of "
              "mulsd %.2f per multiplication\n  (medians of the %d of %d runs of the chains that "
              "had the core to themselves)\n\n",
              c.tsc_ghz, c.core_ghz, c.addsd_cycles, c.mulsd_cycles, c.runs_alone, c.runs);
  keep({"calibration", "", "", "", "tsc", 0, c.tsc_ghz, "GHz"});
  keep({"calibration", "", "", "", "core", 0, c.core_ghz, "GHz"});
  keep({"calibration", "", "", "", "addsd latency", 0, c.addsd_cycles, "cycles"});
  keep({"calibration", "", "", "", "mulsd latency", 0, c.mulsd_cycles, "cycles"});
}

// ---- The floor ------------------------------------------------------------------

struct Floor {
  bench::flops::Iteration iteration;
  int fp_pipes;
  // Core cycles of one iteration of one problem at the full rate of `build`.
  double cycles(const SolverBuild &build) const {
    return static_cast<double>(iteration.total().total()) / (build.batch_width * fp_pipes);
  }
};

void print_flops_row(const char *part, const bench::Flops &f) {
  std::printf("%-48s %11lld %11lld %10lld %12lld %9lld\n", part,
              static_cast<long long>(f.multiplies), static_cast<long long>(f.adds),
              static_cast<long long>(f.divisions), static_cast<long long>(f.square_roots),
              static_cast<long long>(f.total()));
}

void print_floor(const Floor &floor, int refine_steps,
                 const std::vector<const SolverBuild *> &builds) {
  namespace flops = bench::flops;
  const flops::Iteration &it = floor.iteration;
  const int solves = flops::solves_per_iteration(refine_steps);
  const int products = flops::products_per_iteration(refine_steps);
  std::printf("Floating-point operations of one iteration of one problem (refine_steps %d), "
              "counted from the KKT pattern and the iteration's steps\n",
              refine_steps);
  rule(106);
  std::printf("%-48s %11s %11s %10s %12s %9s\n", "part", "multiplies", "adds/subs", "divisions",
              "square roots", "total");
  rule(106);
  print_flops_row("assembly", it.assembly);
  print_flops_row("factorization", it.factor);
  const std::string solve_label = std::to_string(solves) + " solves with the factor";
  print_flops_row(solve_label.c_str(), it.solves);
  const std::string product_label = std::to_string(products) + " products with K (refinement)";
  print_flops_row(product_label.c_str(), it.products);
  for (const flops::Step &step : flops::vector_steps) {
    print_flops_row((std::string("  ") + step.name).c_str(), step.flops);
  }
  print_flops_row("  refinement: residuals, corrections",
                  flops::refinement_vectors(refine_steps));
  print_flops_row("vector steps", it.vector);
  rule(106);
  print_flops_row("one iteration", it.total());
  rule(106);
  const bench::Flops total = it.total();
  keep({"flops", "", "", "", "multiplies", 0, static_cast<double>(total.multiplies), "ops"});
  keep({"flops", "", "", "", "adds", 0, static_cast<double>(total.adds), "ops"});
  keep({"flops", "", "", "", "divisions", 0, static_cast<double>(total.divisions), "ops"});
  keep({"flops", "", "", "", "square roots", 0, static_cast<double>(total.square_roots), "ops"});
  for (const SolverBuild *build : builds) {
    std::printf("floor of the %s build: %lld operations / (%d lanes x %d FP pipes) = %.0f core "
                "cycles per problem-iteration\n",
                build->name, static_cast<long long>(total.total()), build->batch_width,
                floor.fp_pipes, floor.cycles(*build));
    keep({"floor", "", "", build->name, "floor", 1, floor.cycles(*build), "cycles"});
  }
  std::printf("\n");
}

// ---- Timing the C library ---------------------------------------------------------

// How much of the time since its start the measuring thread ran: below 1
// where another thread took turns with it on its core.
class CoreShare {
 public:
  double ran() const { return thread_seconds() - own_; }
  double took() const { return wall_seconds() - wall_; }
  double of_the_time() const { return ran() / took(); }

 private:
  double wall_ = wall_seconds();
  double own_ = thread_seconds();
};

// Seconds of polyfeas_solve over every problem of the batch, one after another.
double solve_seconds(const bench::ProblemBatch &batch, const polyfeas_settings &settings,
                     std::vector<polyfeas_result> &results) {
  results.resize(batch.count);
  const double start = thread_seconds();
  for (std::size_t k = 0; k < batch.count; ++k)
    polyfeas_solve(batch.A_of(k), batch.b_of(k), &settings, &results[k]);
  return thread_seconds() - start;
}

// Seconds of one polyfeas_solve_batch call on the whole batch (on one
// thread, the calling one, which the library then solves it on).
double batch_seconds(const bench::ProblemBatch &batch, const polyfeas_settings &settings,
                     int threads, std::vector<polyfeas_result> &results) {
  results.resize(batch.count);
  const auto clock = threads == 1 ? thread_seconds : wall_seconds;
  const double start = clock();
  polyfeas_solve_batch(batch.count, batch.A.data(), batch.b.data(), &settings, results.data(),
                       threads);
  return clock() - start;
}

double total_steps(const std::vector<polyfeas_result> &results) {
  double steps = 0;
  for (const polyfeas_result &r : results) steps += r.steps;
  return steps;
}

polyfeas_settings default_settings() {
  polyfeas_settings s;
  polyfeas_default_settings(&s);
  return s;
}

// ---- us per problem -----------------------------------------------------------------

struct Case {
  bench::Family family;
  const char *settings_name;
  polyfeas_settings settings;
};

std::vector<Case> cases() {
  polyfeas_settings stop = default_settings(), prove;
  stop.stop_when_infeasible = 1;
  polyfeas_prove_settings(&prove);
  return {{bench::Family::Comfortable, "defaults", default_settings()},
          {bench::Family::Tight, "defaults", default_settings()},
          {bench::Family::Infeasible, "early stop", stop},
          {bench::Family::Comfortable, "prove", prove},
          {bench::Family::Tight, "prove", prove},
          {bench::Family::Infeasible, "prove", prove}};
}

// The three ways of solving a case.
enum Mode { single_solve, batch_one_thread, batch_all_cores, n_modes };
const char *const mode_names[n_modes] = {"polyfeas_solve", "batch 1 thread", "batch all cores"};

// Seconds the measuring thread ran and took on its core, over the sections
// on one thread.
double pinned_ran = 0, pinned_took = 0;

// One round of one case on one build: seconds of each mode, and the mean
// iterations per problem (the batch gives the single solve's bits).
void time_case(const Case &c, const bench::ProblemBatch &batch, const Cores &cores,
               std::vector<double> (&seconds)[n_modes], double &steps) {
  std::vector<polyfeas_result> results;
  cores.pin();
  const CoreShare share;
  seconds[single_solve].push_back(solve_seconds(batch, c.settings, results));
  steps = total_steps(results) / static_cast<double>(batch.count);
  seconds[batch_one_thread].push_back(batch_seconds(batch, c.settings, 1, results));
  pinned_ran += share.ran();
  pinned_took += share.took();
  cores.release();
  seconds[batch_all_cores].push_back(batch_seconds(batch, c.settings, cores.count(), results));
}

void print_per_problem(const std::vector<bench::Problem> &set,
                       const std::vector<const SolverBuild *> &builds, const Cores &cores,
                       int rounds) {
  constexpr int copies = 50;
  const std::vector<Case> all = cases();
  std::vector<bench::ProblemBatch> batches;
  for (const Case &c : all) batches.push_back(bench::family_batch(set, c.family, copies));
  // [case][build][mode]: seconds per round; the builds interleaved in every round.
  std::vector<std::vector<std::array<std::vector<double>, n_modes>>> seconds(
      all.size(), std::vector<std::array<std::vector<double>, n_modes>>(builds.size()));
  for (int round = 0; round <= rounds; ++round)
    for (std::size_t c = 0; c < all.size(); ++c)
      for (std::size_t b = 0; b < builds.size(); ++b) {
        run_build(*builds[b]);
        std::vector<double> pass[n_modes];
        double steps = 0;
        time_case(all[c], batches[c], cores, pass, steps);
        if (round == 0) {  // warms up
          keep({"steps per problem", bench::family_name(all[c].family), all[c].settings_name,
                builds[b]->name, "", 1, steps, "iterations"});
          continue;
        }
        for (int m = 0; m < n_modes; ++m) seconds[c][b][m].push_back(pass[m][0]);
      }

  std::printf("us per problem: %zu problems per call (the family's %d, %d times), median of %d "
              "rounds, builds interleaved;\n  polyfeas_solve and the batch on 1 thread on core "
              "%d, the batch on all %d cores\n",
              batches[0].count, bench::problems_per_family, copies, rounds, cores.single(),
              cores.count());
  rule(100);
  std::printf("%-12s %-11s %-9s %15s %15s %16s %12s\n", "family", "settings", "build",
              mode_names[0], mode_names[1], mode_names[2], "1 thread/solve");
  rule(100);
  for (std::size_t c = 0; c < all.size(); ++c)
    for (std::size_t b = 0; b < builds.size(); ++b) {
      double us[n_modes];
      for (int m = 0; m < n_modes; ++m) {
        us[m] = 1e6 * bench::median_of(seconds[c][b][m]) / static_cast<double>(batches[c].count);
        keep({"us per problem", bench::family_name(all[c].family), all[c].settings_name,
              builds[b]->name, mode_names[m], m == batch_all_cores ? cores.count() : 1, us[m],
              "us"});
      }
      std::printf("%-12s %-11s %-9s %15.3f %15.3f %16.4f %12.3f\n",
                  b == 0 ? bench::family_name(all[c].family) : "",
                  b == 0 ? all[c].settings_name : "", builds[b]->name, us[0], us[1], us[2],
                  us[1] / us[0]);
    }
  rule(100);
  std::printf("(polyfeas_solve and the batch on 1 thread in the measuring thread's own time; it "
              "ran %.0f%% of the wall time on core %d)\n\n",
              100 * pinned_ran / pinned_took, cores.single());
}

// ---- Marginal cycles per problem-iteration ----------------------------------------

// What the longer runs add over the shorter ones, polyfeas_solve [0] and the
// batch on one thread [1]: the difference of the median seconds, and of the
// iterations run.
struct Added {
  double seconds[2];
  double steps[2];
};

Added added_by_iterations(const bench::ProblemBatch &problems, const bench::ProblemBatch &batch,
                          const polyfeas_settings (&settings)[2], int rounds) {
  // [longer, shorter][single, batch]: seconds per round and iterations of a pass.
  std::vector<double> seconds[2][2];
  double steps[2][2] = {};
  std::vector<polyfeas_result> results;
  for (int round = 0; round <= rounds; ++round)
    for (int run = 0; run < 2; ++run) {
      const double single = solve_seconds(problems, settings[run], results);
      steps[run][0] = total_steps(results);
      const double lanes = batch_seconds(batch, settings[run], 1, results);
      steps[run][1] = total_steps(results);
      if (round == 0) continue;  // warms up
      seconds[run][0].push_back(single);
      seconds[run][1].push_back(lanes);
    }
  Added added;
  for (int way = 0; way < 2; ++way) {
    added.seconds[way] = bench::median_of(seconds[0][way]) - bench::median_of(seconds[1][way]);
    added.steps[way] = steps[0][way] - steps[1][way];
  }
  return added;
}

// One more iteration costs the difference of runs of 25 and 5 iterations on
// problems that run every one of them (the infeasible family, no early stop),
// over the iterations it adds. The core's clock moves with the load of the
// machine: the cycles are counted at its mean over the section, measured
// before and after.
void print_marginal(const std::vector<bench::Problem> &set,
                    const std::vector<const SolverBuild *> &builds, const Cores &cores,
                    const Floor &floor, int rounds) {
  constexpr int long_run = 25, short_run = 5, batch_copies = 10;
  const bench::ProblemBatch problems = bench::family_batch(set, bench::Family::Infeasible, 1);
  const bench::ProblemBatch batch =
      bench::family_batch(set, bench::Family::Infeasible, batch_copies);
  polyfeas_settings settings[2] = {default_settings(), default_settings()};
  settings[0].max_iters = long_run;
  settings[1].max_iters = short_run;

  cores.pin();
  const double clock_before = calibrate().core_ghz;
  const CoreShare share;
  std::vector<Added> added;
  for (const SolverBuild *build : builds) {
    run_build(*build);
    added.push_back(added_by_iterations(problems, batch, settings, rounds));
  }
  Calibration during = calibrate();
  cores.release();
  during.core_ghz = 0.5 * (clock_before + during.core_ghz);
  keep({"calibration", "", "", "", "core during marginal", 0, during.core_ghz, "GHz"});

  std::printf("Marginal cost of one iteration of one problem: the infeasible family, early stop "
              "off, max_iters %d against %d\n  (polyfeas_solve on its %zu problems, the batch on "
              "%zu on 1 thread; core %d; median of %d rounds)\n",
              long_run, short_run, problems.count, batch.count, cores.single(), rounds);
  rule(90);
  std::printf("%-9s %7s | %-35s | %-35s\n", "build", "floor", "polyfeas_solve",
              "batch, 1 thread");
  std::printf("%-9s %7s | %9s %12s %12s | %9s %12s %12s\n", "", "cycles", "ns", "core cycles",
              "x floor", "ns", "core cycles", "x floor");
  rule(90);
  for (std::size_t b = 0; b < builds.size(); ++b) {
    const SolverBuild &build = *builds[b];
    double ns[2], cycles[2];
    for (int way = 0; way < 2; ++way) {
      const double per_iteration = added[b].seconds[way] / added[b].steps[way];
      ns[way] = 1e9 * per_iteration;
      cycles[way] = during.cycles(per_iteration);
      keep({"marginal", "infeasible", "stop off", build.name,
            way == 0 ? "polyfeas_solve" : "batch 1 thread", 1, cycles[way], "cycles"});
      keep({"marginal ns", "infeasible", "stop off", build.name,
            way == 0 ? "polyfeas_solve" : "batch 1 thread", 1, ns[way], "ns"});
    }
    const double at_floor = floor.cycles(build);
    std::printf("%-9s %7.0f | %9.1f %12.0f %12.2f | %9.1f %12.0f %12.2f\n", build.name,
                at_floor, ns[0], cycles[0], cycles[0] / at_floor, ns[1], cycles[1],
                cycles[1] / at_floor);
  }
  rule(90);
  std::printf("(the measuring thread's own time, at %.3f GHz, the mean of the core's clock "
              "before and after;\n it ran %.0f%% of the wall time on its core)\n\n",
              during.core_ghz, 100 * share.of_the_time());
}

// ---- Threads against the ceiling ------------------------------------------------------

std::vector<int> thread_counts(int cores) {
  std::vector<int> counts;
  for (int n = 1; n < cores; n *= 2) counts.push_back(n);
  counts.push_back(cores);
  return counts;
}

void print_threads(const std::vector<bench::Problem> &set, const Cores &cores, int runs) {
  constexpr int copies = 150;
  constexpr std::int64_t loop_steps = std::int64_t{1} << 27;
  const bench::ProblemBatch batch = bench::family_batch(set, bench::Family::Comfortable, copies);
  const polyfeas_settings settings = default_settings();
  const std::vector<int> counts = thread_counts(cores.count());
  const std::size_t n = counts.size();
  std::vector<std::vector<double>> loop(n), lanes(n);
  std::vector<polyfeas_result> results;
  cores.release();
  batch_seconds(batch, settings, cores.count(), results);  // warms up
  for (int run = 0; run < runs; ++run)
    for (std::size_t k = 0; k < n; ++k) {
      loop[k].push_back(bench::register_loop_seconds(loop_steps, counts[k]));
      lanes[k].push_back(batch_seconds(batch, settings, counts[k], results));
    }

  std::printf("Threads: speed-up over 1 thread of the batch (%zu comfortable problems, defaults, "
              "%s build) and of the\n  register-only loop (%lld steps of 4 chains of a multiply "
              "and an add, shared out), interleaved; median of %d runs\n",
              batch.count, measured_build->name, static_cast<long long>(loop_steps), runs);
  rule(72);
  std::printf("%8s %14s %14s %14s %16s\n", "threads", "loop", "batch", "batch / loop",
              "batch us/problem");
  rule(72);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> loop_speed_up, batch_speed_up;
    for (int run = 0; run < runs; ++run) {
      loop_speed_up.push_back(loop[0][run] / loop[k][run]);
      batch_speed_up.push_back(lanes[0][run] / lanes[k][run]);
    }
    const double l = bench::median_of(loop_speed_up), b = bench::median_of(batch_speed_up);
    const double us = 1e6 * bench::median_of(lanes[k]) / static_cast<double>(batch.count);
    std::printf("%8d %14.2f %14.2f %14.3f %16.4f\n", counts[k], l, b, b / l, us);
    keep({"threads", "comfortable", "defaults", measured_build->name, "loop speed-up", counts[k],
          l, "x"});
    keep({"threads", "comfortable", "defaults", measured_build->name, "batch speed-up",
          counts[k], b, "x"});
  }
  rule(72);
  std::printf("\n");
}

// ---- The goals ----------------------------------------------------------------------

// A figure kept above; NaN where there is none.
double figure(const std::string &section, const std::string &family, const std::string &settings,
              const std::string &build, const std::string &mode, int threads = 1) {
  for (const Figure &f : figures)
    if (f.section == section && f.family == family && f.settings == settings && f.build == build &&
        f.mode == mode && f.threads == threads)
      return f.value;
  return NAN;
}

void print_goal(const char *what, double value, const char *relation, double goal) {
  const bool at_most = relation[0] == '<';
  const bool met = at_most ? value <= goal : value >= goal;
  std::printf("  %-70s %7.3f  (goal %s %g: %s)\n", what, value, relation, goal,
              met ? "met" : "not met");
}

// What a problem costs beside its iterations: its time per problem less its
// mean iterations times the marginal cost of one, per case, build and way
// of solving on one thread.
void print_fixed_costs(const std::vector<const SolverBuild *> &builds) {
  std::printf("Fixed cost per problem: us per problem - iterations x the marginal cost of one "
              "(figures above)\n");
  rule(90);
  std::printf("%-12s %-11s %-9s %10s | %-24s | %-24s\n", "family", "settings", "build",
              "iterations", "polyfeas_solve", "batch, 1 thread");
  std::printf("%-12s %-11s %-9s %10s | %11s %12s | %11s %12s\n", "", "", "", "", "us",
              "fixed us", "us", "fixed us");
  rule(90);
  for (const Case &c : cases())
    for (std::size_t b = 0; b < builds.size(); ++b) {
      const char *family = bench::family_name(c.family), *name = builds[b]->name;
      const double steps = figure("steps per problem", family, c.settings_name, name, "");
      double us[2], fixed[2];
      for (int way = 0; way < 2; ++way) {
        const char *mode = mode_names[way == 0 ? single_solve : batch_one_thread];
        us[way] = figure("us per problem", family, c.settings_name, name, mode);
        fixed[way] = us[way] - steps * 1e-3 * figure("marginal ns", "infeasible", "stop off", name,
                                                     mode);
        keep({"fixed us per problem", family, c.settings_name, name, mode, 1, fixed[way], "us"});
      }
      std::printf("%-12s %-11s %-9s %10.2f | %11.3f %12.3f | %11.3f %12.3f\n",
                  b == 0 ? family : "", b == 0 ? c.settings_name : "", name, steps, us[0],
                  fixed[0], us[1], fixed[1]);
    }
  rule(90);
  std::printf("\n");
}

// The goals of the batch at its floor, for the build the library runs.
void print_goals(const SolverBuild &build, const Floor &floor, const Cores &cores) {
  const char *name = build.name;
  const auto per_problem = [name](const char *family, const char *settings, const char *mode) {
    return figure("us per problem", family, settings, name, mode);
  };
  const auto batch_over_solve = [&](const char *family, const char *settings) {
    return per_problem(family, settings, "batch 1 thread") /
           per_problem(family, settings, "polyfeas_solve");
  };
  std::printf("Goals (%s build)\n", name);
  print_goal("comfortable: batch on 1 thread / polyfeas_solve", batch_over_solve("comfortable",
             "defaults"), "<=", 0.30);
  print_goal("tight: batch on 1 thread / polyfeas_solve", batch_over_solve("tight", "defaults"),
             "<=", 0.30);
  print_goal("infeasible, early stop: batch on 1 thread / polyfeas_solve",
             batch_over_solve("infeasible", "early stop"), "<=", 0.20);
  print_goal("comfortable: batch on 1 thread with prove / polyfeas_solve, defaults",
             per_problem("comfortable", "prove", "batch 1 thread") /
                 per_problem("comfortable", "defaults", "polyfeas_solve"),
             "<=", 0.15);
  print_goal("tight: batch on 1 thread with prove / polyfeas_solve, defaults",
             per_problem("tight", "prove", "batch 1 thread") /
                 per_problem("tight", "defaults", "polyfeas_solve"),
             "<=", 0.35);
  print_goal("infeasible: batch on 1 thread with prove / polyfeas_solve, early stop",
             per_problem("infeasible", "prove", "batch 1 thread") /
                 per_problem("infeasible", "early stop", "polyfeas_solve"),
             "<=", 0.30);
  print_goal("marginal cycles per problem-iteration of the batch / floor",
             figure("marginal", "infeasible", "stop off", name, "batch 1 thread") /
                 floor.cycles(build),
             "<=", 2.0);
  const int all = cores.count();
  const std::string threads = "batch speed-up / loop speed-up on " + std::to_string(all) +
                              " threads";
  print_goal(threads.c_str(),
             figure("threads", "comfortable", "defaults", name, "batch speed-up", all) /
                 figure("threads", "comfortable", "defaults", name, "loop speed-up", all),
             ">=", 0.95);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 7, runs = 3, core = -1;
  int fp_pipes = 4;  // the development machine's cores: 2 multiply and 2 add pipes
  std::string csv_path;
  CLI::App app{"Every build of polyfeas against the floor of this machine.", "polyfeas_floor"};
  app.add_option("--core", core, "the core of the single-thread figures (default: the last one)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--rounds", rounds, "rounds of each single-thread figure, the median taken")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--runs", runs, "runs of the thread counts, the median taken")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--fp-pipes", fp_pipes, "floating-point pipes of one core, for the floor")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--csv", csv_path, "write every figure into this file");
  CLI11_PARSE(app, argc, argv);

  const Cores cores(core);
  const std::vector<const SolverBuild *> builds = bench::runnable_builds();
  std::printf("polyfeas_floor: cpu %s, %d cores, single-thread figures on core %d; load average "
              "at the start: %s\n\n",
              bench::cpu_model().c_str(), cores.count(), cores.single(),
              bench::load_average().c_str());

  cores.pin();
  const Calibration calibration = calibrate();
  cores.release();
  print_calibration(calibration);

  const int refine_steps = default_settings().refine_steps;
  const Floor floor{bench::flops::iteration(refine_steps), fp_pipes};
  print_floor(floor, refine_steps, builds);

  const std::vector<bench::Problem> set = bench::make_problem_set();
  print_per_problem(set, builds, cores, rounds);
  print_marginal(set, builds, cores, floor, rounds);
  print_fixed_costs(builds);
  run_build(library_choice());
  print_threads(set, cores, runs);
  print_goals(library_choice(), floor, cores);

  std::printf("load average at the end: %s\n", bench::load_average().c_str());
  if (!csv_path.empty() && !write_csv(csv_path)) {
    std::fprintf(stderr, "cannot write %s\n", csv_path.c_str());
    return 1;
  }
  return 0;
}
