#include "problem_set.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace bench {

const char *family_name(Family f) {
  switch (f) {
    case Family::Comfortable: return "comfortable";
    case Family::Tight: return "tight";
    case Family::Infeasible: return "infeasible";
  }
  return "?";
}

Generator::Generator(std::uint64_t seed) : engine_(seed) {}

double Generator::uniform() {
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

double Generator::uniform(double lower, double upper) {
  return lower + (upper - lower) * uniform();
}

double Generator::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  double u1;
  do u1 = uniform(); while (u1 <= 0.0);
  const double u2 = uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double theta = 6.283185307179586 * u2;
  spare_ = r * std::sin(theta);
  have_spare_ = true;
  return r * std::cos(theta);
}

int Generator::index(int n) {
  return static_cast<int>(engine_() % static_cast<std::uint64_t>(n));
}

namespace {

// A ~ N(0,1), x0 ~ N(0,1), b = A*x0 + U(0.1, 1).
void comfortable(Generator &g, Problem &p) {
  for (double &a : p.A) a = g.normal();
  double x0[n_primal];
  for (double &x : x0) x = g.normal();
  for (int i = 0; i < n_ineq; i++) {
    double row = 0.0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * x0[j];
    p.b[i] = row + g.uniform(0.1, 1.0);
  }
}

// Like comfortable, but tight_rows distinct rows get a margin of
// U(0.5, 2)*1e-9 at x0. With 21 random normals in 8 dimensions, the polytope
// is usually a sliver of width ~1e-9 around x0.
void tight(Generator &g, Problem &p) {
  for (double &a : p.A) a = g.normal();
  double x0[n_primal];
  for (double &x : x0) x = g.normal();
  bool is_tight[n_ineq] = {};
  for (int k = 0; k < tight_rows;) {
    const int r = g.index(n_ineq);
    if (!is_tight[r]) {
      is_tight[r] = true;
      k++;
    }
  }
  for (int i = 0; i < n_ineq; i++) {
    double row = 0.0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * x0[j];
    const double margin = g.uniform(0.1, 1.0);
    const double small = g.uniform(0.5, 2.0) * 1e-9;
    p.b[i] = row + (is_tight[i] ? small : margin);
  }
}

// Like comfortable, then row r2 = -row r1 and b[r1] + b[r2] = -U(0.1, 1):
// a.x <= b1 and -a.x <= b2 cannot both hold.
void infeasible(Generator &g, Problem &p) {
  comfortable(g, p);
  const int r1 = g.index(n_ineq);
  int r2 = g.index(n_ineq - 1);
  if (r2 >= r1) r2++;
  for (int j = 0; j < n_primal; j++) p.A[r2 + n_ineq * j] = -p.A[r1 + n_ineq * j];
  p.b[r2] = -p.b[r1] - g.uniform(0.1, 1.0);
}

}  // namespace

std::vector<Problem> make_problem_set(int per_family, std::uint64_t seed) {
  std::vector<Problem> set(static_cast<std::size_t>(per_family) * n_families);
  Generator g(seed);
  std::size_t k = 0;
  for (int f = 0; f < n_families; f++) {
    for (int n = 0; n < per_family; n++, k++) {
      Problem &p = set[k];
      p.family = static_cast<Family>(f);
      switch (p.family) {
        case Family::Comfortable: comfortable(g, p); break;
        case Family::Tight: tight(g, p); break;
        case Family::Infeasible: infeasible(g, p); break;
      }
    }
  }
  return set;
}

bool write_problem_file(const std::string &path, const std::vector<Problem> &set) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const Problem &p : set) {
    const double fam = static_cast<double>(static_cast<int>(p.family));
    ok = ok && std::fwrite(&fam, sizeof fam, 1, f) == 1;
    ok = ok && std::fwrite(p.A, sizeof(double), n_ineq * n_primal, f) == n_ineq * n_primal;
    ok = ok && std::fwrite(p.b, sizeof(double), n_ineq, f) == n_ineq;
  }
  return std::fclose(f) == 0 && ok;
}

double max_violation(const Problem &p, const double *x) {
  double worst = -INFINITY;
  for (int i = 0; i < n_ineq; i++) {
    double row = 0.0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * x[j];
    const double v = row - p.b[i];
    if (v > worst) worst = v;
  }
  return worst;
}

}  // namespace bench
