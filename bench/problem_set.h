// The fixed problem set of the benchmarks: three families of 42x8 problems
// drawn from one seeded generator, so every run and every machine sees the
// same numbers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "polyfeas.h"

namespace bench {

using namespace polyfeas;

enum class Family : int {
  Comfortable = 0,  // A ~ N(0,1), b = A*x0 + U(0.1, 1)
  Tight = 1,        // as Comfortable, but half the rows have margins ~1e-9
  Infeasible = 2,   // as Comfortable, plus a contradictory pair of rows
};
inline constexpr int n_families = 3;
const char *family_name(Family f);

struct Problem {
  Family family;
  double A[n_ineq * n_primal];  // column-major, (i, j) at i + 42*j
  double b[n_ineq];
};

// The seed of the whole set; recorded here so that the set can be rebuilt.
inline constexpr std::uint64_t problem_seed = 0x706f6c7966656173ULL;  // "polyfeas"
inline constexpr int problems_per_family = 200;
// Rows per tight problem whose margin at x0 is ~1e-9 (the rest keep U(0.1, 1)).
inline constexpr int tight_rows = 21;

// A small generator of our own on top of std::mt19937_64 (whose output
// sequence is fixed by the standard): uniforms from the top 53 bits, normals by
// Box-Muller. No std::*_distribution, whose results differ between libraries.
class Generator {
 public:
  explicit Generator(std::uint64_t seed);
  double uniform();                          // [0, 1)
  double uniform(double lower, double upper);
  double normal();                           // N(0, 1)
  int index(int n);                          // 0 .. n-1
 private:
  std::mt19937_64 engine_;
  bool have_spare_ = false;
  double spare_ = 0.0;
};

// The three families, per_family problems each, in family order.
std::vector<Problem> make_problem_set(int per_family = problems_per_family,
                                      std::uint64_t seed = problem_seed);

// Binary file of little-endian doubles: per problem the family number, then
// the 336 entries of A (column-major), then the 42 entries of b.
bool write_problem_file(const std::string &path, const std::vector<Problem> &set);

// max_i (A*x - b)_i for an 8-vector x.
double max_violation(const Problem &p, const double *x);

}  // namespace bench
