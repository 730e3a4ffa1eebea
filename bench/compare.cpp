// polyfeas against general LP solvers on the fixed problem set, in one run.
//
//   polyfeas_compare [--rounds N] [--csv FILE]
//       the full comparison: time per problem of every contender, iterations,
//       time per iteration and per kernel call
//   polyfeas_compare --write-problems FILE
//       writes the problem set as little-endian doubles (see problem_set.h)
//   polyfeas_compare --cycles
//       prints only the cycles per interior-point iteration and their unit
//       (core cycles from the performance counters, else TSC ticks)
//   polyfeas_compare --profile feasible|infeasible|kernels [--count N] [--max-iters K]
//       a fixed workload for scripts/callgrind.sh
//   polyfeas_compare --proofs [--rounds N]
//       only the proven answers: polyfeas_solve and polyfeas_solve_batch with
//       the early stop off and on, per problem, with the verdicts
//   polyfeas_compare --prove [--rounds N] [--seed S] [--family NAME]
//       the preset prove against the defaults on the families of proven
//       answers (problem_set.h; another seed for fresh problems), or on one
//   --build baseline|avx2|avx512, with any of the above
//       the build of the solver to run; by default the one mexFunction runs
//       (the comparison then times the baseline build too)
//
// Every contender is timed with std::chrono::steady_clock around one complete
// call: for polyfeas the copy of A and b into params, set_defaults and solve(context)
// of the build mexFunction runs (or one mexFunction call through our host
// layer, results freed; or solve(context) of the baseline build), for the
// peers building, loading, solving and deleting their problem object. Each
// round runs one contender over all 600 problems before the next starts; a
// problem's time is its median over the rounds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "context_fixture.h"
#include "core.h"
#include "cycle_counter.h"
#include "host.h"
#include "peers.h"
#include "polyfeas/polyfeas.h"
#include "problem_set.h"
#include "service.h"

using bench::Family;
using bench::Problem;
using bench::Verdict;
using Clock = std::chrono::steady_clock;

using namespace polyfeas;

namespace {

// Operations of one interior-point iteration with one refinement step: one
// factorization (92 divisions, 2450 multiplications, 1610 subtractions), four
// solves of 1716 operations, two KKT products of 1588, and about 3000 more in
// the vector work of the iteration.
constexpr int ops_factor = 92 + 2450 + 1610;
// The sum is 1716 operations for one triangular solve through the factor; print_costs uses it for
// the kernel's label and for the cycles per operation.
constexpr int ops_solve = 406 + 406 + 92 + 406 + 315 + 91;
// The sum is 1588 operations for one product with the KKT matrix.
constexpr int ops_multiply = 840 + 748;
// An estimate, not a count like the others, so the total below and the cycles per operation of a
// whole iteration are approximate too.
constexpr int ops_vector = 3000;
// Works out as 4152 + 4 x 1716 + 2 x 1588 + 3000 = 17192 operations.
constexpr int ops_iteration = ops_factor + 4 * ops_solve + 2 * ops_multiply + ops_vector;

// Written by run_solve alone, and overwritten by each of its calls. A reader has to take it right
// after the call it is interested in, as the untimed pass in main does for the first contender.
int last_iterations = 0;

// The build of the solver that the timings and workloads run.
const SolverBuild *build = &fastest_build();

// Puts the problem into the solver's global params, where it stays until the next load. solve_with
// and the profile functions depend on that: they solve whatever was loaded last. The sizes are
// those of the arrays in params, so the arrays of Problem must be at least as large.
void load(const Problem &p) {
  std::memcpy(params.A, p.A, sizeof params.A);
  std::memcpy(params.b, p.b, sizeof params.b);
}

// One complete solve as the comparison times it: the copy of the data and the reset of the
// settings are part of the cost. The build is passed in, so these runs do not depend on the global
// `build`. It answers Feasible or Infeasible, never Failed: a solve that stops without converging
// counts as infeasible.
Verdict run_solve(const SolverBuild &with, const Problem &p, double *x) {
  load(p);
  set_defaults(context);
  // Has to follow set_defaults, which would otherwise overwrite it; printing inside the solver
  // would spoil the times.
  settings.verbose = 0;
  last_iterations = with.solve(context);
  // The point is copied out whatever the outcome; callers look at it only when the verdict is
  // Feasible.
  for (int j = 0; j < n_primal; j++) x[j] = vars.lambda[j];
  return work.converged ? Verdict::Feasible : Verdict::Infeasible;
}

// The arguments of every mexFunction call, built once before any timing so that creating the
// structs is not charged to the contender. The object owns the values and run_mex passes plain
// pointers to them, so it must outlive the contenders that refer to it.
struct MexInputs {
  std::vector<host::Value> params;
  host::Value settings;
  explicit MexInputs(const std::vector<Problem> &set) {
    for (const Problem &p : set) {
      host::Value s = host::make_struct();
      // One struct per problem, in the order of the set, so that index k means the same problem
      // here as for the other contenders.
      host::set_field(*s, 0, "A", host::make_double(n_ineq, n_primal, {p.A, std::size(p.A)}));
      host::set_field(*s, 0, "b", host::make_double(n_ineq, 1, {p.b, std::size(p.b)}));
      params.push_back(std::move(s));
    }
    settings = host::make_struct();
    // A 1x1 zero switches the printing off, as run_solve does through the global settings. One
    // settings struct serves all the calls.
    const double zero[] = {0.0};
    host::set_field(*settings, 0, "verbose", host::make_double(1, 1, zero));
  }
};

// Calls mexFunction through the host layer and reads the answer from its two outputs, the point
// from the first and the convergence flag from the second. The result object is local, so its
// release at the return falls inside the time main measures.
Verdict run_mex(const MexInputs &in, std::size_t k, double *x) {
  const mxArray *args[] = {in.params[k].get(), in.settings.get()};
  host::CallResult r = host::call(2, args);
  // Checked before the outputs are dereferenced. An error, fewer than two outputs or an empty one
  // gives Failed and leaves x untouched, as does a missing field below.
  if (r.error || r.outputs.size() < 2 || !r.outputs[0] || !r.outputs[1]) return Verdict::Failed;
  const mxArray *lambda = host::field(*r.outputs[0], 0, "lambda");
  const mxArray *converged = host::field(*r.outputs[1], 0, "converged");
  if (!lambda || !converged) return Verdict::Failed;
  auto l = host::real_data(*lambda);
  // Bounded by both lengths: a shorter lambda fills only the start of x, a longer one cannot write
  // past its n_primal entries.
  for (int j = 0; j < n_primal && j < static_cast<int>(l.size()); j++) x[j] = l[j];
  return host::real_data(*converged)[0] != 0.0 ? Verdict::Feasible : Verdict::Infeasible;
}

// One row of the comparison. `run` takes the index of a problem in the set and room for n_primal
// doubles, and does everything that is to be timed. The functions main stores here hold references
// to the problem set and the mex inputs, which therefore have to stay alive and in place.
struct Contender {
  std::string name;
  std::function<Verdict(std::size_t, double *)> run;
};

// Takes the vector by value, since sorting must not disturb the caller's order by round or by
// problem. An even count gives the mean of the two middle values: 1, 2, 3, 10 gives 2.5. An empty
// vector gives NaN.
double median_of(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Nearest-rank percentile.
double percentile_of(std::vector<double> v, double q) {
  // The rank is ceil(q x n), counted from 1: for q = 0.9 and 10 values it is 9, so the ninth
  // smallest, v[8], is returned. The result is one of the samples, never an interpolation.
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  // q = 0 gives rank 0, and the unsigned rank - 1 below would wrap around to a huge index.
  if (rank < 1) rank = 1;
  return v[rank - 1];
}

// The first three fields of the file are the averages over 1, 5 and 15 minutes. A file that cannot
// be opened makes the reads fail as well, so platforms without it get "unknown".
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// Takes the first matching line; the file repeats it for each logical processor.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the space after it. A line without a colon is returned whole.
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  return "unknown";
}

// ---- Per-iteration and per-kernel costs ----------------------------------

struct Cost {
  // NaN stands for not measured and carries through the divisions and differences made later, so a
  // missing value is printed as nan and not as a plausible zero.
  double ns = NAN;
  double cycles = NAN;
};

// Median over batches of the cost of one call of f.
template <class F>
Cost per_call(const bench::CycleCounter &cc, int batches, int calls, F &&f) {
  // Each batch yields one sample, the mean over its calls: 15 batches of 200 calls give 15
  // samples. Reading the clocks only around a batch spreads their cost over all its calls, and the
  // median drops batches that an interrupt disturbed.
  std::vector<double> ns, cyc;
  for (int b = 0; b < batches; b++) {
    // The cycle readings enclose the clock readings, so the cycles include two reads of the clock
    // per batch, divided by the number of calls.
    const std::uint64_t c0 = cc.now();
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; i++) f();
    const auto t1 = Clock::now();
    const std::uint64_t c1 = cc.now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
    cyc.push_back(static_cast<double>(c1 - c0) / calls);
  }
  // Without a working counter the differences mean nothing, so the cycles are reported as NaN
  // while the nanoseconds stay valid.
  return {median_of(ns), cc.available() ? median_of(cyc) : NAN};
}

// What iteration_cost finds out on two fixed problems. The iteration counts are kept next to the
// costs because print_costs shows them in its labels and divides the whole solve by them.
struct IterationCost {
  Cost marginal;        // per iteration beyond the first few, infeasible problem
  Cost feasible_solve;  // one whole solve of the fixed feasible problem
  int feasible_iterations = 0;
  int hi_iterations = 0, lo_iterations = 0;
};

// Solves the problem that load last put into params, with the build `build` points to. Unlike
// run_solve it copies no problem data, so repeated calls time the solver and the reset of its
// settings.
int solve_with(int max_iters) {
  set_defaults(context);
  settings.verbose = 0;
  // After set_defaults, so that the limit is not overwritten; zero or a negative value keeps the
  // default limit.
  if (max_iters > 0) settings.max_iters = max_iters;
  return build->solve(context);
}

// Times the same infeasible problem with a high and a low iteration limit and divides the
// difference by the extra iterations, so that setup and start cancel out. If 25 iterations took 30
// us and 5 took 8 us, the marginal cost would be 22 / 20 = 1.1 us. It measures the build `build`
// points to and leaves the feasible problem loaded.
IterationCost iteration_cost(const bench::CycleCounter &cc) {
  const std::vector<Problem> fixed = bench::make_problem_set(1);
  IterationCost r;
  // The infeasible problem is used because it runs on until the limit stops it; one that converged
  // early would give both runs the same count and a division by zero below.
  load(fixed[2]);
  // Untimed runs that find the iterations really done; the divisor comes from these and not from
  // the limits 25 and 5.
  r.hi_iterations = solve_with(25);
  r.lo_iterations = solve_with(5);
  const Cost hi = per_call(cc, 15, 200, [] { solve_with(25); });
  const Cost lo = per_call(cc, 15, 200, [] { solve_with(5); });
  const double d = r.hi_iterations - r.lo_iterations;
  r.marginal = {(hi.ns - lo.ns) / d, (hi.cycles - lo.cycles) / d};
  // Replaces the infeasible problem in params, so it has to come after both timings above.
  load(fixed[0]);
  // Zero keeps the default limit, so this is a complete solve as a user would get it.
  r.feasible_iterations = solve_with(0);
  r.feasible_solve = per_call(cc, 15, 200, [] { solve_with(0); });
  return r;
}

// The cost of one call of each of the three kernels that make up most of the counted operations of
// an iteration.
struct KernelCost {
  Cost factor, ldl, multiply;
};

// Times the kernels of the current `build` on their own. They work on the global solver state, so
// a solve has to come first.
KernelCost kernel_cost(const bench::CycleCounter &cc) {
  const std::vector<Problem> fixed = bench::make_problem_set(1);
  load(fixed[0]);
  solve_with(0);  // leaves a real KKT matrix, factor and right-hand side behind
  KernelCost k;
  // The three kernels are timed with 20,000 calls per batch against 200 for whole solves, because
  // a single call is far shorter. The calls are the same as in the polyfeas_profile functions, so
  // both describe the same work.
  k.factor = per_call(cc, 15, 20000, [] { build->ldl_factor(context); });
  k.ldl = per_call(cc, 15, 20000, [] { build->ldl_solve(context, work.rhs, work.step_cc); });
  k.multiply = per_call(cc, 15, 20000, [] { build->matrix_multiply(context, work.resid_buf, work.step_aff); });
  return k;
}

}  // namespace

// ---- Fixed workloads for callgrind (scripts/callgrind.sh) ----------------
// Not inlined and with C names, so that --toggle-collect can select them.
extern "C" {
// Solves the loaded problem n times and returns the iterations of the last solve. Since each solve
// has the same data and settings, that number stands for all of them. The caller must have called
// load.
__attribute__((noinline)) int polyfeas_profile_solves(int n, int max_iters) {
  int iterations = 0;
  for (int i = 0; i < n; i++) iterations = solve_with(max_iters);
  return iterations;
}
// Like the two functions below, it needs the state of an earlier solve. The caller makes that
// solve outside these functions, so that collection limited to them does not count it.
__attribute__((noinline)) void polyfeas_profile_factor(int n) {
  for (int i = 0; i < n; i++) build->ldl_factor(context);
}
__attribute__((noinline)) void polyfeas_profile_ldl_solve(int n) {
  for (int i = 0; i < n; i++) build->ldl_solve(context, work.rhs, work.step_cc);
}
__attribute__((noinline)) void polyfeas_profile_multiply(int n) {
  for (int i = 0; i < n; i++) build->matrix_multiply(context, work.resid_buf, work.step_aff);
}
}

namespace {

// Runs one fixed workload and returns the exit code of the program: 0, or 2 for an unknown mode.
// max_iters applies to the two solve modes only; the kernels mode prepares its state with the
// default limit.
int profile(const std::string &mode, int count, int max_iters) {
  const std::vector<Problem> fixed = bench::make_problem_set(1);
  if (mode == "feasible" || mode == "infeasible") {
    // Index 0 is the feasible problem and 2 the infeasible one, the same two that iteration_cost
    // times.
    load(fixed[mode == "feasible" ? 0 : 2]);
    const int it = polyfeas_profile_solves(count, max_iters);
    std::printf("solves: %d\niterations per solve: %d\nconverged: %d\n", count, it,
                static_cast<int>(work.converged));
    return 0;
  }
  if (mode == "kernels") {
    load(fixed[0]);
    // Leaves the matrix, the factor and the right-hand side that the kernels below read.
    solve_with(0);
    polyfeas_profile_factor(count);
    polyfeas_profile_ldl_solve(count);
    polyfeas_profile_multiply(count);
    std::printf("calls per kernel: %d\n", count);
    return 0;
  }
  std::fprintf(stderr, "unknown profile mode %s\n", mode.c_str());
  return 2;
}

// ---- Batches ------------------------------------------------------------------

// The problems of one family, `copies` times over, as one batch takes them.
struct FamilyBatch {
  // The layout polyfeas_solve_batch takes: the matrices one after another in A, the right-hand
  // sides in b. Problem k starts at k * n_ineq * n_primal in A and at k * n_ineq in b, so with 42
  // rows and 8 columns problem 3 starts at 1008 and 126.
  std::vector<double> A, b;
  std::size_t count = 0;
};

// Repeats the whole family copy after copy rather than each problem in turn, so neighbours in the
// batch are different problems as long as the family has more than one. The order within a copy is
// that of the set.
FamilyBatch family_batch(const std::vector<Problem> &set, int family, int copies) {
  FamilyBatch batch;
  for (int copy = 0; copy < copies; copy++)
    for (const Problem &p : set)
      if (static_cast<int>(p.family) == family) {
        batch.A.insert(batch.A.end(), p.A, p.A + std::size(p.A));
        batch.b.insert(batch.b.end(), p.b, p.b + std::size(p.b));
        batch.count++;
      }
  return batch;
}

// Mean us per problem of polyfeas_solve_batch on the whole batch: the median
// over rounds of the call's time, over the number of problems.
double batch_us(const FamilyBatch &batch, int threads, int rounds,
                const polyfeas_settings &settings) {
  // Allocated once, outside the timed calls, and overwritten by every round.
  std::vector<polyfeas_result> results(batch.count);
  std::vector<double> times;
  // One round more than asked for: round 0 warms up the caches and whatever the library sets up on
  // its first call, and its time is thrown away.
  for (int r = 0; r < rounds + 1; r++) {
    const auto t0 = Clock::now();
    polyfeas_solve_batch(batch.count, batch.A.data(), batch.b.data(), &settings, results.data(),
                         threads);
    const auto t1 = Clock::now();
    if (r > 0) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  // A median of 50,000 us for 10,000 problems gives 5 us per problem. With several threads this is
  // elapsed time over problems, not the processor time spent on one.
  return median_of(times) / static_cast<double>(batch.count);
}

// The library's defaults with the early infeasible stop on or off.
polyfeas_settings early_stop_settings(int stop) {
  // Everything but the early stop stays at the library's defaults, so two rows that differ in
  // `stop` differ in nothing else.
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  settings.stop_when_infeasible = stop;
  return settings;
}

// Declared here because the tables above its definition use it.
void print_rule(int width);

// Single solves against batches of 10,000 problems (each family's 200, 50
// times): one thread, so lanes alone, and every core.
void print_batches(const std::vector<Problem> &set, const std::vector<double> &single_us,
                   const std::vector<double> *glpk_us, int rounds) {
  // Used for the heading and for the scaling figure; the calls themselves ask for every core by
  // passing 0 threads.
  const int cores = polyfeas::available_cores();
  std::printf("Batches: polyfeas_solve_batch on 10,000 problems per call (the family's 200, "
              "50 times), %d lanes (%s build); mean us per problem, ratio = single / batch\n",
              fastest_build().batch_width, fastest_build().name);
  print_rule(100);
  std::printf("%-12s %14s %22s %28s %20s\n", "family", "single solve", "batch, 1 thread",
              (std::string("batch, ") + std::to_string(cores) + " threads").c_str(),
              "GLPK / batch");
  print_rule(110);
  // Averages the times of the problems of family f. `us` must be in the order of `set`, since the
  // family is looked up by the same index k. A mean is used because the batch times it is compared
  // with are means too.
  auto family_mean = [&set](const std::vector<double> &us, int f) {
    double total = 0;
    int n = 0;
    for (std::size_t k = 0; k < set.size(); k++)
      if (static_cast<int>(set[k].family) == f) {
        total += us[k];
        n++;
      }
    return total / n;
  };
  for (int f = 0; f < bench::n_families; f++) {
    const double single = family_mean(single_us, f);
    // 50 copies of 200 problems make the 10,000 of the heading.
    const FamilyBatch batch = family_batch(set, f, 50);
    const double one = batch_us(batch, 1, rounds, early_stop_settings(0));
    const double all = batch_us(batch, 0, rounds, early_stop_settings(0));
    // Stays empty when GLPK was not measured, which leaves the last column blank.
    char glpk[48] = "";
    if (glpk_us != nullptr) {
      const double g = family_mean(*glpk_us, f);
      std::snprintf(glpk, sizeof glpk, "%.0fx / %.0fx", g / one, g / all);
    }
    // The last figure in the brackets is the speed-up from threads divided by the number of cores.
    // With 4 us on one thread and 0.5 us on 16 cores it is 4 / 0.5 / 16 = 0.50; 1.00 would be
    // perfect scaling.
    std::printf("%-12s %14.2f %14.3f (%5.2fx) %16.4f (%6.1fx; %.2f x cores x 1 thread) %18s\n",
                bench::family_name(static_cast<Family>(f)), single, one, single / one, all,
                single / all, one / all / cores, glpk);
  }
  print_rule(110);
  std::printf("(single solve, GLPK: the mean over the family's problems of each one's median time;\n"
              " GLPK / batch: GLPK simplex with presolve off against the batch on 1 thread / on every core)\n\n");
}

// Mean us per problem of polyfeas_solve, one problem after another: the
// median over rounds of the time of all, over their number.
double single_us(const FamilyBatch &batch, int rounds, const polyfeas_settings &settings) {
  // One result is reused for all problems, since only the time is wanted here; the callers take
  // the verdicts from a separate batch call.
  polyfeas_result result;
  std::vector<double> times;
  // As in batch_us, the first round is a warm-up and is not counted.
  for (int r = 0; r < rounds + 1; r++) {
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < batch.count; k++)
      polyfeas_solve(batch.A.data() + k * (n_ineq * n_primal), batch.b.data() + k * n_ineq,
                     &settings, &result);
    const auto t1 = Clock::now();
    if (r > 0) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return median_of(times) / static_cast<double>(batch.count);
}

// What the results of a family prove with the early stop off and on, and
// what each costs: polyfeas_solve alone, and batches of 10,000 problems on
// one thread and on every core.
void print_proofs(const std::vector<Problem> &set, int rounds) {
  // For each family it prints two rows, early stop off and then on. The verdicts and steps come
  // from an untimed batch call on one copy of the family, the times from separate calls of
  // single_us and batch_us with the same settings.
  const int cores = polyfeas::available_cores();
  std::printf("Proven answers: verdicts, iterations and us per problem, early stop off / on "
              "(%s build; batches of the family's 200 problems 50 times)\n",
              fastest_build().name);
  print_rule(118);
  std::printf("%-12s %-5s %22s %6s %9s %14s %14s %16s\n", "family", "stop",
              "feasible/infeas./unk.", "steps", "<= 10 it.", "polyfeas_solve", "batch, 1 thr.",
              (std::string("batch, ") + std::to_string(cores) + " thr.").c_str());
  print_rule(118);
  for (int f = 0; f < bench::n_families; f++) {
    // One copy is enough for the verdicts, as more would only repeat them; the 50 copies serve the
    // batch timings.
    const FamilyBatch one_copy = family_batch(set, f, 1);
    const FamilyBatch batch = family_batch(set, f, 50);
    for (const int stop : {0, 1}) {
      const polyfeas_settings settings = early_stop_settings(stop);
      std::vector<polyfeas_result> results(one_copy.count);
      polyfeas_solve_batch(one_copy.count, one_copy.A.data(), one_copy.b.data(), &settings,
                           results.data(), 1);
      int verdicts[3] = {}, within_10 = 0;
      double steps = 0;
      for (const polyfeas_result &r : results) {
        // The verdict is used directly as an index, so its values must lie in 0 to 2; a new
        // verdict in the library needs a larger array here and in print_prove_goals.
        verdicts[r.verdict]++;
        steps += r.steps;
        // Adds 1 only for a problem proven infeasible in at most 10 steps; feasible and unknown
        // answers never count, however quick they were.
        within_10 += r.verdict == POLYFEAS_INFEASIBLE && r.steps <= 10;
      }
      char counts[32];
      std::snprintf(counts, sizeof counts, "%d/%d/%d", verdicts[POLYFEAS_FEASIBLE],
                    verdicts[POLYFEAS_INFEASIBLE], verdicts[POLYFEAS_UNKNOWN]);
      // The family's name appears only in the first of its two rows, the one with the stop off.
      std::printf("%-12s %-5s %22s %6.2f %9d %14.2f %14.3f %16.4f\n",
                  stop ? "" : bench::family_name(static_cast<Family>(f)), stop ? "on" : "off",
                  counts, steps / static_cast<double>(results.size()), within_10,
                  single_us(one_copy, rounds, settings), batch_us(batch, 1, rounds, settings),
                  batch_us(batch, 0, rounds, settings));
    }
  }
  print_rule(118);
  std::printf("(verdicts and steps of the family's 200 problems; <= 10 it.: proven infeasible "
              "within 10 iterations)\n\n");
}

// The problems of a family of proven answers, `copies` times over.
FamilyBatch proof_batch(const bench::ProofFamily &family, int copies) {
  // The same layout and order of copies as family_batch, but every problem of the family belongs,
  // so nothing is filtered.
  FamilyBatch batch;
  for (int copy = 0; copy < copies; copy++)
    for (const Problem &p : family.problems) {
      batch.A.insert(batch.A.end(), p.A, p.A + std::size(p.A));
      batch.b.insert(batch.b.end(), p.b, p.b + std::size(p.b));
      batch.count++;
    }
  return batch;
}

// What the defaults and the preset prove on each family of proven answers,
// in how many iterations and at what cost: polyfeas_solve alone, and
// batches of the family 10 times over on one thread.
void print_prove_goals(const std::vector<bench::ProofFamily> &families, int rounds) {
  // Runs each family twice, first with the defaults and then with the preset, and compares the
  // verdicts problem by problem with the true one, which is known for the whole family.
  polyfeas_settings defaults, prove;
  polyfeas_default_settings(&defaults);
  polyfeas_prove_settings(&prove);
  // The count is read from the first family and stands for all of them. The list can be empty when
  // --family matches no name, hence the test before families[0].
  std::printf("The preset prove against the defaults (%s build; %zu problems per family; batches "
              "of the family 10 times over)\n",
              fastest_build().name, families.empty() ? 0 : families[0].problems.size());
  print_rule(120);
  std::printf("%-16s %-9s %22s %9s %7s %10s %14s %14s %8s\n", "family", "settings",
              "feasible/infeas./unk.", "proven %", "steps", "worse", "polyfeas_solve",
              "batch, 1 thr.", "speed-up");
  print_rule(120);
  for (const bench::ProofFamily &family : families) {
    const FamilyBatch one_copy = proof_batch(family, 1);
    const FamilyBatch batch = proof_batch(family, 10);
    // The verdict that is true for every problem of this family; any other, including unknown,
    // counts as not proven.
    const std::int32_t right = family.infeasible ? POLYFEAS_INFEASIBLE : POLYFEAS_FEASIBLE;
    std::vector<polyfeas_result> by_defaults(one_copy.count);
    double default_us = 0;
    // The order matters: the pass with the defaults fills by_defaults and default_us, which the
    // pass with the preset compares itself with.
    for (const polyfeas_settings *settings : {&defaults, &prove}) {
      std::vector<polyfeas_result> results(one_copy.count);
      polyfeas_solve_batch(one_copy.count, one_copy.A.data(), one_copy.b.data(), settings,
                           results.data(), 1);
      // The two settings are told apart by address, so the loop must go over pointers to the
      // originals and not over copies.
      const bool is_prove = settings == &prove;
      if (!is_prove) by_defaults = results;
      int verdicts[3] = {}, worse = 0;
      double steps = 0;
      for (std::size_t k = 0; k < results.size(); ++k) {
        verdicts[results[k].verdict]++;
        steps += results[k].steps;
        // Counts the problems that the defaults prove and the preset does not. Problems that only
        // the preset proves do not offset them: one lost and five gained still shows 1 here, while
        // the gain appears in the proven percentage.
        worse += is_prove && by_defaults[k].verdict == right && results[k].verdict != right;
      }
      char counts[32];
      std::snprintf(counts, sizeof counts, "%d/%d/%d", verdicts[POLYFEAS_FEASIBLE],
                    verdicts[POLYFEAS_INFEASIBLE], verdicts[POLYFEAS_UNKNOWN]);
      const double us = single_us(one_copy, rounds, *settings);
      if (!is_prove) default_us = us;
      char speed_up[16] = "";
      // Above 1 the preset is faster: 6 us with the defaults against 4 us gives 1.50x.
      if (is_prove) std::snprintf(speed_up, sizeof speed_up, "%.2fx", default_us / us);
      std::printf("%-16s %-9s %22s %9.1f %7.2f %10s %14.3f %14.3f %8s\n",
                  is_prove ? "" : family.name.c_str(), is_prove ? "prove" : "defaults", counts,
                  100.0 * verdicts[right] / static_cast<double>(results.size()),
                  steps / static_cast<double>(results.size()),
                  is_prove ? std::to_string(worse).c_str() : "", us,
                  batch_us(batch, 1, rounds, *settings), speed_up);
    }
  }
  print_rule(120);
  std::printf("(proven %%: the family's true verdict proven; worse: problems the defaults prove "
              "and prove does not; us per problem; speed-up: polyfeas_solve, defaults / prove)\n\n");
}

void print_rule(int width) {
  for (int i = 0; i < width; i++) std::putchar('-');
  std::putchar('\n');
}

// The iteration and kernel costs of the build `build` points to, `of`.
void print_costs(const bench::CycleCounter &cc, const IterationCost &ic, const SolverBuild &of) {
  // `of` supplies only the name in the heading, while the kernels are timed here through the
  // global `build`. The two must therefore be the same build, and `ic` must have been measured
  // with it as well.
  std::printf("Cost per iteration and per kernel call, %s build (median over batches, fixed problems)\n",
              of.name);
  print_rule(86);
  std::printf("%-52s %12s %18s\n", "", "ns", cc.unit());
  print_rule(86);
  char label[96];
  std::snprintf(label, sizeof label, "iteration, marginal (infeasible, %d vs %d iterations)", ic.hi_iterations,
                ic.lo_iterations);
  std::printf("%-52s %12.1f %18.0f\n", label, ic.marginal.ns, ic.marginal.cycles);
  std::snprintf(label, sizeof label, "whole solve, fixed feasible problem (%d iterations)", ic.feasible_iterations);
  std::printf("%-52s %12.1f %18.0f\n", label, ic.feasible_solve.ns, ic.feasible_solve.cycles);
  // Includes a share of the setup and the start of the solve, unlike the marginal cost in the
  // first row, which leaves them out.
  std::printf("%-52s %12.1f %18.0f\n", "  per iteration", ic.feasible_solve.ns / ic.feasible_iterations,
              ic.feasible_solve.cycles / ic.feasible_iterations);
  // Loads the fixed feasible problem again and solves it, so params and the solver state are
  // changed after this.
  const KernelCost kc = kernel_cost(cc);
  std::snprintf(label, sizeof label, "ldl_factor (%d operations)", ops_factor);
  std::printf("%-52s %12.1f %18.0f\n", label, kc.factor.ns, kc.factor.cycles);
  std::snprintf(label, sizeof label, "ldl_solve (%d operations)", ops_solve);
  std::printf("%-52s %12.1f %18.0f\n", label, kc.ldl.ns, kc.ldl.cycles);
  std::snprintf(label, sizeof label, "matrix_multiply (%d operations)", ops_multiply);
  std::printf("%-52s %12.1f %18.0f\n", label, kc.multiply.ns, kc.multiply.cycles);
  print_rule(86);
  std::printf("operations per iteration: %d factor + 4 x %d solve + 2 x %d product + ~%d vector = %d\n", ops_factor,
              ops_solve, ops_multiply, ops_vector, ops_iteration);
  // Divides the measured cycles by the operation counts at the top of the file. Those are written
  // by hand, so a change in the kernels or in the steps of an iteration must be carried over to
  // them or these figures mislead.
  std::printf("%s per operation: iteration %.3f, ldl_factor %.3f, ldl_solve %.3f, matrix_multiply %.3f\n\n",
              cc.unit(), ic.marginal.cycles / ops_iteration, kc.factor.cycles / ops_factor, kc.ldl.cycles / ops_solve,
              kc.multiply.cycles / ops_multiply);
}

}  // namespace

// Reads the options, then runs a single mode. When several are given the order of the tests below
// decides: profile, prove, cycles, write-problems, proofs, and the full comparison if none was
// chosen.
int main(int argc, char **argv) {
  int rounds = 7;
  int count = 20;
  // Zero keeps the solver's own limit, see solve_with.
  int max_iters = 0;
  std::string write_path, csv_path, profile_mode;
  bool cycles_only = false;
  bool proofs_only = false;
  bool prove_only = false;
  std::uint64_t seed = bench::proof_seed;
  std::string family_name;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Takes the next argument as the value of the current option. It captures i by reference and
    // advances it, so the loop does not read the value as an option; at the end of the list it
    // ends the program with code 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // atoi gives 0 for text that is not a number, and max raises that to 1, so at least one round
    // is always timed and the medians have a sample.
    if (a == "--rounds") rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--write-problems") write_path = value();
    else if (a == "--csv") csv_path = value();
    else if (a == "--profile") profile_mode = value();
    else if (a == "--count") count = std::max(1, std::atoi(value().c_str()));
    else if (a == "--max-iters") max_iters = std::atoi(value().c_str());
    else if (a == "--cycles") cycles_only = true;
    else if (a == "--proofs") proofs_only = true;
    else if (a == "--prove") prove_only = true;
    else if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 0);
    else if (a == "--family") family_name = value();
    else if (a == "--build") {
      const std::string name = value();
      // Cleared first, so that it stays null both for an unknown name and for a build this machine
      // cannot run; both end in the same message.
      build = nullptr;
      for (const InstructionSet set : instruction_sets)
        if (name == name_of(set)) build = runnable_build(set);
      if (!build) {
        std::fprintf(stderr, "no build '%s' runs here (baseline, avx2, avx512)\n", name.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--build baseline|avx2|avx512]\n"
                   "         [--rounds N] [--csv FILE] | --write-problems FILE | --cycles |\n"
                   "         --proofs [--rounds N] | --prove [--rounds N] [--seed S] [--family NAME] |\n"
                   "         --profile feasible|infeasible|kernels [--count N] [--max-iters K]\n",
                   argv[0]);
      return 2;
    }
  }

  // Comes before the cycle counter and the full problem set are created, which keeps the workload
  // for the profiler small.
  if (!profile_mode.empty()) return profile(profile_mode, count, max_iters);
  if (prove_only) {
    std::vector<bench::ProofFamily> families =
        bench::make_proof_families(bench::proof_problems_per_family, seed);
    if (!family_name.empty())
      std::erase_if(families, [&](const bench::ProofFamily &f) { return f.name != family_name; });
    print_prove_goals(families, rounds);
    return 0;
  }

  // Created after the modes that do not need it have returned.
  bench::CycleCounter cc;
  if (cycles_only) {
    const IterationCost ic = iteration_cost(cc);
    std::printf("%.0f %s\n", ic.marginal.cycles, cc.unit());
    return 0;
  }

  const std::vector<Problem> set = bench::make_problem_set();
  if (!write_path.empty()) {
    if (!bench::write_problem_file(write_path, set)) {
      std::fprintf(stderr, "cannot write %s\n", write_path.c_str());
      return 1;
    }
    std::printf("wrote %zu problems to %s\n", set.size(), write_path.c_str());
    return 0;
  }

  if (proofs_only) {
    print_proofs(set, rounds);
    return 0;
  }

  // Must outlive the contenders, whose functions refer to it and to `set`.
  const MexInputs mex_inputs(set);
  std::vector<Contender> contenders;
  // The build chosen with --build if there was one, otherwise the fastest. It refers to the build
  // itself and not to the pointer, so the first contender is unaffected when `build` is changed
  // further down.
  const SolverBuild &fastest = *build;
  // The order of the first two contenders is fixed: index 0 supplies the iteration counts and the
  // base of one ratio column, index 1 the base of the other.
  contenders.push_back({std::string("polyfeas solve(context), ") + fastest.name,
                        [&](std::size_t k, double *x) { return run_solve(fastest, set[k], x); }});
  contenders.push_back({"polyfeas mexFunction", [&](std::size_t k, double *x) { return run_mex(mex_inputs, k, x); }});
  // Left out when the chosen build already is the baseline, which would otherwise be timed twice.
  if (&fastest != &baseline::this_build)
    contenders.push_back({"polyfeas solve(context), baseline", [&](std::size_t k, double *x) {
                            return run_solve(baseline::this_build, set[k], x);
                          }});
  // 2 or 3, depending on the baseline entry. Everything from this index on is a peer, and the
  // goals at the end compare against exactly that range.
  const std::size_t first_peer = contenders.size();
  for (int k = 0; k < bench::peer_count(); k++) {
    const bench::Peer &peer = bench::peer(k);
    // The peer's function is copied into the closure, so it does not depend on the loop's
    // reference.
    contenders.push_back({peer.name, [&set, run = peer.run](std::size_t i, double *x) { return run(set[i], x); }});
  }
  const std::size_t nc = contenders.size(), np = set.size();

  // Untimed pass: verdicts, points and iteration counts.
  std::vector<std::vector<Verdict>> verdict(nc, std::vector<Verdict>(np));
  // Stays NaN where the verdict is not Feasible, since there is no point to check.
  std::vector<std::vector<double>> violation(nc, std::vector<double>(np, NAN));
  std::vector<int> iterations(np);
  for (std::size_t c = 0; c < nc; c++)
    for (std::size_t k = 0; k < np; k++) {
      double x[n_primal] = {};
      verdict[c][k] = contenders[c].run(k, x);
      // Only the first contender's counts are kept. This must follow its run directly, because the
      // baseline contender overwrites last_iterations too.
      if (c == 0) iterations[k] = last_iterations;
      if (verdict[c][k] == Verdict::Feasible) violation[c][k] = bench::max_violation(set[k], x);
    }

  // Timed rounds.
  std::vector<std::vector<std::vector<double>>> samples(
      nc, std::vector<std::vector<double>>(np, std::vector<double>(rounds)));
  // The rounds are the outer loop, so a slow phase of the machine falls on all contenders rather
  // than on one, and the median over the rounds can drop it.
  for (int r = 0; r < rounds; r++)
    for (std::size_t c = 0; c < nc; c++)
      for (std::size_t k = 0; k < np; k++) {
        double x[n_primal];
        const auto t0 = Clock::now();
        contenders[c].run(k, x);
        const auto t1 = Clock::now();
        // Stored under its problem and not added up, since the median is taken for each problem
        // separately.
        samples[c][k][r] = std::chrono::duration<double, std::micro>(t1 - t0).count();
      }
  std::vector<std::vector<double>> us(nc, std::vector<double>(np));
  for (std::size_t c = 0; c < nc; c++)
    for (std::size_t k = 0; k < np; k++) us[c][k] = median_of(samples[c][k]);

  if (!csv_path.empty()) {
    std::FILE *f = std::fopen(csv_path.c_str(), "w");
    if (f) {
      std::fprintf(f, "problem,family,iterations");
      // The names are quoted because some contain a comma, which would otherwise split the column.
      for (const Contender &c : contenders) std::fprintf(f, ",\"%s us\",\"%s verdict\"", c.name.c_str(), c.name.c_str());
      std::fprintf(f, "\n");
      for (std::size_t k = 0; k < np; k++) {
        std::fprintf(f, "%zu,%s,%d", k, bench::family_name(set[k].family), iterations[k]);
        for (std::size_t c = 0; c < nc; c++)
          std::fprintf(f, ",%.4f,%s", us[c][k], bench::verdict_name(verdict[c][k]));
        std::fprintf(f, "\n");
      }
      std::fclose(f);
    }
  }

  // The cast matches %llx, as the 64-bit type is not unsigned long long on every platform.
  std::printf("polyfeas_compare: %d problems per family, seed 0x%016llx, %d rounds, median per problem\n",
              bench::problems_per_family, static_cast<unsigned long long>(bench::problem_seed), rounds);
  std::printf("cpu: %s; cycle counter: %s; load average at the end: %s\n\n", cpu_model().c_str(), cc.unit(),
              load_average().c_str());

  // ---- Time per problem --------------------------------------------------
  const int width = 112;
  std::printf("Time per problem (us), setup included; ratio = contender median / polyfeas median\n");
  print_rule(width);
  std::printf("%-12s %-28s %9s %9s %9s %9s   %-24s\n", "family", "contender", "median", "p90",
              "x solve(context)", "x mex", "verdicts feas/infeas/fail");
  print_rule(width);
  // Indexed by the number of the family, so the array must have at least n_families entries; a
  // fourth family needs a larger one.
  struct Summary {
    double median[3];
  };
  std::vector<Summary> summary(nc);
  for (int f = 0; f < bench::n_families; f++) {
    std::vector<double> base_solve, base_mex;
    for (std::size_t k = 0; k < np; k++)
      if (static_cast<int>(set[k].family) == f) {
        base_solve.push_back(us[0][k]);
        base_mex.push_back(us[1][k]);
      }
    // The medians of the first two contenders on this family, by which every row's median is
    // divided. Their own rows therefore show 1.00 in the matching column.
    const double ms = median_of(base_solve), mm = median_of(base_mex);
    for (std::size_t c = 0; c < nc; c++) {
      std::vector<double> t;
      int nf = 0, ni = 0, nfail = 0;
      // Starts below every possible value, because the largest violation can be negative when all
      // points lie strictly inside. It is printed only if there was a feasible verdict.
      double worst = -INFINITY;
      for (std::size_t k = 0; k < np; k++) {
        if (static_cast<int>(set[k].family) != f) continue;
        t.push_back(us[c][k]);
        switch (verdict[c][k]) {
          case Verdict::Feasible: nf++; worst = std::max(worst, violation[c][k]); break;
          case Verdict::Infeasible: ni++; break;
          case Verdict::Failed: nfail++; break;
        }
      }
      // A median over problems of values that are already medians over rounds.
      const double m = median_of(t);
      summary[c].median[f] = m;
      char verdicts[64];
      if (nf > 0) std::snprintf(verdicts, sizeof verdicts, "%d/%d/%d  max(Ax-b) %.1e", nf, ni, nfail, worst);
      else std::snprintf(verdicts, sizeof verdicts, "%d/%d/%d", nf, ni, nfail);
      std::printf("%-12s %-28s %9.2f %9.2f %9.2f %9.2f   %s\n", c == 0 ? bench::family_name(static_cast<Family>(f)) : "",
                  contenders[c].name.c_str(), m, percentile_of(t, 0.9), m / ms, m / mm, verdicts);
    }
    print_rule(width);
  }
  std::printf("polyfeas verdict: converged = feasible; not converged within max_iters = infeasible.\n\n");

  // Found by its exact name, so a renamed peer drops out of the batch table and the goals without
  // an error. The pointer goes into `us`, which must not be resized afterwards.
  const std::vector<double> *glpk_us = nullptr;
  for (std::size_t c = first_peer; c < nc; c++)
    if (contenders[c].name == "GLPK simplex, presolve off") glpk_us = &us[c];
  print_batches(set, us[0], glpk_us, rounds);
  print_proofs(set, rounds);

  // ---- Iterations ----------------------------------------------------------
  const bench::CycleCounter &counter = cc;
  // Measured with the current `build`, which is the one print_costs is given first below.
  const IterationCost ic = iteration_cost(counter);
  std::printf("Iterations of solve(context) per problem\n");
  print_rule(86);
  std::printf("%-12s %6s %7s %5s %5s %10s %16s %18s\n", "family", "mean", "median", "min", "max", "converged",
              "us per problem", "ns per iteration");
  print_rule(86);
  for (int f = 0; f < bench::n_families; f++) {
    std::vector<double> it;
    double total_us = 0, total_it = 0;
    int conv = 0;
    for (std::size_t k = 0; k < np; k++) {
      if (static_cast<int>(set[k].family) != f) continue;
      it.push_back(iterations[k]);
      total_us += us[0][k];
      total_it += iterations[k];
      conv += verdict[0][k] == Verdict::Feasible;
    }
    double mean = 0;
    for (double v : it) mean += v;
    mean /= static_cast<double>(it.size());
    // The last column divides the total time by the total iterations, so long solves weigh more
    // than in a mean of the single ratios; 1000 turns us into ns. 1200 us over 1000 iterations
    // gives 1200 ns.
    std::printf("%-12s %6.2f %7.1f %5.0f %5.0f %6d/%zu %16.2f %18.0f\n", bench::family_name(static_cast<Family>(f)),
                mean, median_of(it), *std::min_element(it.begin(), it.end()),
                *std::max_element(it.begin(), it.end()), conv, it.size(), total_us / static_cast<double>(it.size()),
                1000.0 * total_us / total_it);
  }
  print_rule(86);
  std::printf("(ns per iteration = time of all solves / all iterations, setup and start included)\n\n");

  // Remembers the chosen build while `build` is pointed at the baseline.
  const SolverBuild &timed = *build;
  print_costs(counter, ic, timed);
  if (&timed != &baseline::this_build) {
    // The cost functions take no build but read the global, so it has to be switched before
    // iteration_cost runs in the next line, and it is set back afterwards.
    build = &baseline::this_build;
    print_costs(counter, iteration_cost(counter), baseline::this_build);
    build = &timed;
  }

  // ---- Goals ---------------------------------------------------------------
  std::printf("Goals\n");
  for (std::size_t c = first_peer; c < nc; c++)
    if (contenders[c].name == "GLPK simplex, presolve off")
      std::printf("  comfortable: GLPK simplex (presolve off) / polyfeas solve(context) = %.1fx  (goal >= 15x: %s)\n",
                  summary[c].median[0] / summary[0].median[0],
                  summary[c].median[0] / summary[0].median[0] >= 15 ? "met" : "not met");
  // The two bases are contenders 0 and 1, the direct solve and the mexFunction call; each is
  // compared with every peer on every family.
  for (int base = 0; base < 2; base++) {
    int behind = 0;
    for (std::size_t c = first_peer; c < nc; c++)
      for (int f = 0; f < bench::n_families; f++)
        if (summary[c].median[f] <= summary[base].median[f]) {
          std::printf("  %s is not ahead of %s on %s\n", contenders[base].name.c_str(), contenders[c].name.c_str(),
                      bench::family_name(static_cast<Family>(f)));
          // A tie counts as behind, since the test above is <=. One pair of peer and family is
          // enough to turn the answer into no.
          behind++;
        }
    std::printf("  %s ahead of every peer on every family (median): %s\n", contenders[base].name.c_str(),
                behind == 0 ? "yes" : "no");
  }
  if (nc == first_peer) std::printf("  (no peers in this build: GLPK and Clp were not found)\n");
  return 0;
}
