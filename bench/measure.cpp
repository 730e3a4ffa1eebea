/*
 * Measures how fast the machine runs plain floating-point work, reads its load and processor name
 * from /proc, takes medians, and packs problems into contiguous batches. The timed loop splits its
 * steps between the calling thread and helpers, and reads the clock before the first helper starts
 * and after the last is joined, so thread start-up counts. Where a /proc file yields nothing
 * usable, the text is "unknown" rather than an error.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

namespace bench {
namespace {

// One thread's share: four independent chains x = x * a + c, each
// multiplication and addition an instruction of its own on a register.
// The chains tend to 1: no overflow, no subnormal numbers.
double register_chains(std::int64_t steps) {
  double x0 = 1.0, x1 = 2.0, x2 = 3.0, x3 = 4.0;
  const double a = 0.999999, c = 1e-6;
  for (std::int64_t k = 0; k < steps; ++k) {
    x0 = x0 * a;
    x1 = x1 * a;
    x2 = x2 * a;
    x3 = x3 * a;
    x0 = x0 + c;
    x1 = x1 + c;
    x2 = x2 + c;
    x3 = x3 + c;
#if defined(__x86_64__)
    // Four scalar registers, not one vector of them.
    asm volatile("" : "+x"(x0), "+x"(x1), "+x"(x2), "+x"(x3));
#endif
  }
  return x0 + x1 + x2 + x3;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double register_loop_seconds(std::int64_t total, int threads) {
  std::vector<double> sums(static_cast<std::size_t>(threads));
  // `threads` must be at least 1. The division rounds down and the calling thread takes the
  // remainder: 10 steps on 4 threads give each helper 2 and the caller 10 - 2 * 3 = 4.
  const std::int64_t share = total / threads;
  const double start = wall_seconds();
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t)
    helpers.emplace_back([&sums, t, share] { sums[t] = register_chains(share); });
  sums[0] = register_chains(total - share * (threads - 1));
  for (std::thread &helper : helpers) helper.join();
  const double seconds = wall_seconds() - start;
  volatile double sink = sums[0];
  (void)sink;
  return seconds;
}

double median_of(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two: 1, 2, 3, 10 gives 0.5 * (2 + 3) = 2.5.
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  return "unknown";
}

void ProblemBatch::add(const Problem &p) {
  // A and b grow together, which keeps problem k at the offsets A_of(k) and b_of(k) compute.
  A.insert(A.end(), p.A, p.A + std::size(p.A));
  b.insert(b.end(), p.b, p.b + std::size(p.b));
  count++;
}

ProblemBatch family_batch(const std::vector<Problem> &set, Family family, int copies) {
  ProblemBatch batch;
  // Copies form the outer loop, so problems p, q twice over come out as p, q, p, q.
  for (int copy = 0; copy < copies; copy++)
    for (const Problem &p : set)
      if (p.family == family) batch.add(p);
  return batch;
}

ProblemBatch batch_of(const std::vector<Problem> &problems, int copies) {
  ProblemBatch batch;
  for (int copy = 0; copy < copies; copy++)
    for (const Problem &p : problems) batch.add(p);
  return batch;
}

}  // namespace bench
