/*
 * Draws random problems A*x <= b whose answer is known from how they are built, writes them to a
 * file and measures how far a point violates one. A Generator turns a seed into uniforms, normals
 * and row indices; the family functions use it to fill A and b, mostly around a hidden point x0.
 * Results depend on the order of the draws, so adding, removing or reordering one changes the
 * problems that follow.
 */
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
  // The shift keeps 53 bits, which a double holds exactly, so the largest result is (2^53 - 1) /
  // 2^53, just below 1.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

double Generator::uniform(double lower, double upper) {
  return lower + (upper - lower) * uniform();
}

// Each pair of uniforms yields two normals; the second waits in spare_ for the next call. The
// family functions draw an even number of normals per problem (336 + 8 = 344, and 8 more in pair),
// so no spare carries over into the next problem.
double Generator::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  double u1;
  // A zero would make the logarithm infinite, so it is drawn again.
  do u1 = uniform(); while (u1 <= 0.0);
  const double u2 = uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double theta = 6.283185307179586 * u2;
  spare_ = r * std::sin(theta);
  have_spare_ = true;
  return r * std::cos(theta);
}

int Generator::index(int n) {
  // n must be positive, as the remainder by zero is undefined.
  return static_cast<int>(engine_() % static_cast<std::uint64_t>(n));
}

namespace {

// b = A*x0 + margin(i) for A, x0 ~ N(0, 1).
template <class Margin>
void around_a_point(Generator &g, Problem &p, Margin margin) {
  for (double &a : p.A) a = g.normal();
  double x0[n_primal];
  for (double &x : x0) x = g.normal();
  for (int i = 0; i < n_ineq; i++) {
    double row = 0.0;
    for (int j = 0; j < n_primal; j++) row += p.A[i + n_ineq * j] * x0[j];
    // The slack of row i at x0 is margin(i), up to rounding, so positive margins make the problem
    // feasible. margin is called once per row in rising order, after A and x0 are drawn.
    p.b[i] = row + margin(i);
  }
}

// A ~ N(0,1), x0 ~ N(0,1), b = A*x0 + U(0.1, 1).
void comfortable(Generator &g, Problem &p) {
  around_a_point(g, p, [&g](int) { return g.uniform(0.1, 1.0); });
}

// Like comfortable, but tight_rows distinct rows get a margin of
// U(0.5, 2)*1e-9 at x0. With 21 random normals in 8 dimensions, the polytope
// is usually a sliver of width ~1e-9 around x0.
void tight(Generator &g, Problem &p) {
  for (double &a : p.A) a = g.normal();
  double x0[n_primal];
  for (double &x : x0) x = g.normal();
  bool is_tight[n_ineq] = {};
  // k advances only when a new row is marked, so repeated draws cost a turn but never reduce the
  // number of tight rows. The loop can end because tight_rows, 21, is below 42.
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
    // Both margins are drawn for every row and one is dropped, so the number of draws here does
    // not depend on which rows are tight.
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
  // Skips over r1, so that r2 is one of the other 41 rows: with r1 = 10, a draw of 9 stays 9 and a
  // draw of 10 becomes 11.
  if (r2 >= r1) r2++;
  for (int j = 0; j < n_primal; j++) p.A[r2 + n_ineq * j] = -p.A[r1 + n_ineq * j];
  // With b[r1] = 2 and a draw of 0.5, b[r2] is -2.5: the rows ask for a.x <= 2 and a.x >= 2.5.
  p.b[r2] = -p.b[r1] - g.uniform(0.1, 1.0);
}

// ---- The families of proven answers ----------------------------------------------


// Every other row with a margin of U(0.5, 1.5) * size at x0.
void thin(Generator &g, Problem &p, double size) {
  around_a_point(g, p, [&g, size](int i) {
    return i % 2 == 0 ? g.uniform(0.5, 1.5) * size : g.uniform(0.1, 1.0);
  });
}

// Comfortable, with the last two rows a*x <= c and -a*x <= -c - width.
void pair(Generator &g, Problem &p, double width) {
  // Fills all 42 rows first; the last two are then overwritten and the other 40 stay satisfiable.
  // With c = 0.25 and width = 1 the pair asks for a*x <= 0.25 and a*x >= 1.25.
  comfortable(g, p);
  const double c = g.uniform(-1.0, 1.0);
  for (int j = 0; j < n_primal; j++) {
    const double a = g.normal();
    p.A[n_ineq - 2 + n_ineq * j] = a;
    p.A[n_ineq - 1 + n_ineq * j] = -a;
  }
  p.b[n_ineq - 2] = c;
  p.b[n_ineq - 1] = -c - width;
}

// Each row of A and its entry of b times 10^U(-6, 6).
void rescaled(Generator &g, Problem &p) {
  for (int i = 0; i < n_ineq; i++) {
    // A positive factor on both sides of a row keeps its solutions, up to rounding, so the
    // family's known answer still holds. The two rows of a pair get separate factors and are no
    // longer exact negatives.
    const double scale = std::pow(10.0, g.uniform(-6.0, 6.0));
    for (int j = 0; j < n_primal; j++) p.A[i + n_ineq * j] *= scale;
    p.b[i] *= scale;
  }
}

struct ProofFamilyRecipe {
  const char *name;
  const char *description;
  bool infeasible;
  void (*make)(Generator &, Problem &);
};

// A recipe's position is added to the base seed, so new families belong at the end; inserting one
// earlier would change the problems of those after it.
const ProofFamilyRecipe proof_recipes[] = {
    {"comfortable", "b = A*x0 + U(0.1, 1)", false, comfortable},
    {"tight 1e-9", "every other margin U(0.5, 1.5)*1e-9", false,
     [](Generator &g, Problem &p) { thin(g, p, 1e-9); }},
    {"margins 1e-12", "every other margin U(0.5, 1.5)*1e-12", false,
     [](Generator &g, Problem &p) { thin(g, p, 1e-12); }},
    {"pair", "rows 41, 42: a*x <= c, -a*x <= -c - 1", true,
     [](Generator &g, Problem &p) { pair(g, p, 1.0); }},
    {"infeasible 1e-6", "the pair with -c - 1e-6", true,
     [](Generator &g, Problem &p) { pair(g, p, 1e-6); }},
    {"infeasible 1e-9", "the pair with -c - 1e-9", true,
     [](Generator &g, Problem &p) { pair(g, p, 1e-9); }},
    {"scales 1e+-6", "comfortable, rows times 10^U(-6, 6)", false,
     [](Generator &g, Problem &p) {
       comfortable(g, p);
       rescaled(g, p);
     }},
    {"pair 1e+-6", "the pair, rows times 10^U(-6, 6)", true,
     [](Generator &g, Problem &p) {
       pair(g, p, 1.0);
       rescaled(g, p);
     }},
};

}  // namespace

std::vector<ProofFamily> make_proof_families(int per_family, std::uint64_t seed) {
  std::vector<ProofFamily> families;
  std::uint64_t index = 0;
  for (const ProofFamilyRecipe &recipe : proof_recipes) {
    Generator g(seed + index++);
    ProofFamily family{recipe.name, recipe.description, recipe.infeasible,
                       std::vector<Problem>(static_cast<std::size_t>(per_family))};
    // The recipes leave p.family at its zero value, Comfortable, so the answer must be taken from
    // ProofFamily::infeasible instead.
    for (Problem &p : family.problems) recipe.make(g, p);
    families.push_back(std::move(family));
  }
  return families;
}

std::vector<Problem> make_problem_set(int per_family, std::uint64_t seed) {
  std::vector<Problem> set(static_cast<std::size_t>(per_family) * n_families);
  // One generator runs through all families, so a different per_family also changes the tight and
  // infeasible problems, not just their number.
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
    // The family is stored as a double so that the file is one run of doubles: 1 + 336 + 42 = 379
    // per problem, or 3032 bytes.
    const double fam = static_cast<double>(static_cast<int>(p.family));
    ok = ok && std::fwrite(&fam, sizeof fam, 1, f) == 1;
    ok = ok && std::fwrite(p.A, sizeof(double), n_ineq * n_primal, f) == n_ineq * n_primal;
    ok = ok && std::fwrite(p.b, sizeof(double), n_ineq, f) == n_ineq;
  }
  // fclose comes first so that the file is closed even after a failed write; its result also
  // counts, because buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}

double max_violation(const Problem &p, const double *x) {
  // Starting below every number lets a point strictly inside give a negative result: rows at -0.5
  // and -0.2 give -0.2.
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
