// The fixed problem set of the benchmarks: three families of 42x8 problems
// drawn from one seeded generator, so every run and every machine sees the
// same numbers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core.h"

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

// ---- The families of proven answers -------------------------------------------
//
// Each family draws its problems from a seed of its own (proof_seed plus its
// index), 300 problems unless asked otherwise, so that a family can be added
// without changing the others; another base seed gives fresh problems for
// tuning. b = A*x0 + U(0.1, 1) with A, x0 ~ N(0, 1) unless said otherwise.
inline constexpr std::uint64_t proof_seed = 0x70726f7665ULL;  // "prove"
inline constexpr int proof_problems_per_family = 300;

struct ProofFamily {
  std::string name;
  std::string description;
  bool infeasible;  // what every problem of the family is
  std::vector<Problem> problems;
};

// comfortable; tight 1e-9 (every other row with margin U(0.5, 1.5)*1e-9 at
// x0); margins 1e-12 (the same with 1e-12); pair (rows 41 and 42 a*x <= c and
// -a*x <= -c - 1, a ~ N(0, 1), c ~ U(-1, 1)); infeasible by 1e-6 and by 1e-9
// (the pair with -c - 1e-6, -c - 1e-9); comfortable and pair with each row of
// A and its entry of b times 10^U(-6, 6).
std::vector<ProofFamily> make_proof_families(int per_family = proof_problems_per_family,
                                             std::uint64_t seed = proof_seed);

// Binary file of little-endian doubles: per problem the family number, then
// the 336 entries of A (column-major), then the 42 entries of b.
bool write_problem_file(const std::string &path, const std::vector<Problem> &set);

// max_i (A*x - b)_i for an 8-vector x.
double max_violation(const Problem &p, const double *x);

}  // namespace bench
