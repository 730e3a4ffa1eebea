/*
 * Takes medians, reads the machine's description from Linux's /proc with "unknown" as the
 * fallback, and flattens problems into contiguous batches through ProblemBatch::add.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace bench {

double median_of(std::vector<double> values) {
  // With no values, n / 2 - 1 below would wrap around and index out of bounds.
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two: 1, 2, 4, 9 gives 3.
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
      // Skips the colon and the space after it.
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  return "unknown";
}

void ProblemBatch::add(const Problem &p) {
  // A, b and count grow together, since A_of and b_of find problem k by stride alone.
  A.insert(A.end(), p.A, p.A + std::size(p.A));
  b.insert(b.end(), p.b, p.b + std::size(p.b));
  count++;
}

ProblemBatch family_batch(const std::vector<Problem> &set, Family family, int copies) {
  ProblemBatch batch;
  // Repeats the whole family in turn, so two copies of p, q give p, q, p, q.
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
