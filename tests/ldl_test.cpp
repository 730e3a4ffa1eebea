// The KKT kernels of src/kkt/ three ways: against plain loop versions kept here
// that perform the same operations in the same order (so every result must
// agree bit for bit), against dense linear algebra (truth that does not depend
// on the order), and against the rules for regularization, assembly and the
// debug reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "builds_fixture.h"
#include "context_fixture.h"
#include "core.h"
#include "host.h"
#include "kkt/factor.h"
#include "kkt/pattern.h"
#include "kkt/product.h"
#include "kkt/solve.h"
#include "random.h"

using namespace polyfeas;

namespace {

using testing_random::Random;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Bit patterns tell 0.0 from -0.0, which compare equal as doubles, and let two NaNs be compared by
// payload, which == cannot do.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// ---- Inputs -------------------------------------------------------------------

struct Inputs {
  std::array<double, n_ineq * n_primal> A{};
  std::array<double, n_ineq> z_over_s{};
  double zz_diag = 0.0;
  double xx_diag = 0.0;  // P's diagonal: 1 for a nearest point
};

// What a nearest point's context points to; the kernels read only whether
// there is one.
constexpr double some_point[n_primal] = {};

// Well conditioned: A ~ N(0, 1), scalings in [0.5, 2].
Inputs well_conditioned(Random &random, double zz_diag) {
  // The A entries are drawn before the scalings, so the values depend on the state of random at
  // the call as well as on its seed.
  Inputs in;
  for (double &a : in.A) a = random.normal();
  for (double &w : in.z_over_s) w = random.uniform(0.5, 2.0);
  in.zz_diag = zz_diag;
  return in;
}

void assemble(const Inputs &in, const SolverBuild &build = baseline::this_build) {
  std::copy(in.A.begin(), in.A.end(), params.A);
  std::copy(in.z_over_s.begin(), in.z_over_s.end(), work.z_over_s);
  work.zz_diag = in.zz_diag;
  work.xx_diag = in.xx_diag;
  context.nearest = in.xx_diag != 0.0 ? some_point : nullptr;
  build.fill_KKT(context);
}

// Puts the fixture's context back to a problem without a quadratic term.
struct WithoutQuadraticAfterwards {
  ~WithoutQuadraticAfterwards() {
    work.xx_diag = 0.0;
    context.nearest = nullptr;
  }
};

// Fills an output or scratch array before a kernel runs, so that a kernel which reads a slot
// before writing it, or leaves one unwritten, shows up as a mismatch instead of passing on
// leftovers from the previous trial.
void scribble(Random &random, double *array, int n) {
  for (int i = 0; i < n; ++i) array[i] = random.garbage();
}

// Magnitudes spread over six decades make the rounding of a sum depend on the order of its terms,
// so a reordered kernel gives other bits. Zeros of both signs and then non-finite values replace
// entries with the given probabilities; the second replacement wins where both strike.
std::vector<double> random_vector(Random &random, double zeros = 0.0, double non_finite = 0.0) {
  std::vector<double> v(n_kkt);
  for (double &x : v) {
    const double scale = random.log_uniform(1e-3, 1e3);
    x = random.normal() * scale;
    if (random.chance(zeros)) x = random.chance(0.5) ? 0.0 : -0.0;
    if (random.chance(non_finite)) x = random.chance(0.5) ? nan_value : (random.chance(0.5) ? inf : -inf);
  }
  return v;
}

// ---- Loop versions of the kernels -------------------------------------------------
// Over the derived pattern through its two index maps only, with the
// documented order of operations.
namespace loops {

// K is symmetric and looked up in its lower triangle, so the larger index is taken as the row and
// callers may pass the pair in either order. A negative result means the position is not stored.
int kkt_at(int r, int c) { return kkt::kkt_layout.index_at[std::max(r, c)][std::min(r, c)]; }
// Takes pivot indices with r > c and does no swapping. A negative result means that L has no entry
// there; the unit diagonal is not looked up through this map but handled by the callers.
int l_at(int r, int c) { return kkt::factor_layout.index_at[r][c]; }
// In pivot order the s pivots are 0 to 41 and the x pivots 83 to 90; both should come out
// positive. The z pivots, 42 to 82 and 91, should come out negative.
bool positive_class(int k) { return k < 42 || (k >= 83 && k <= 90); }

// L is indexed by the factor layout, the other arrays by pivot. tmp is kept because the test
// compares the kernel's scratch array too, so the last value written to each slot counts.
struct Factor {
  std::array<double, n_factor_values> L{};
  std::array<double, n_kkt> d{}, d_recip{}, tmp{};
};

// Works column by column: row k of L scaled by d gives tmp, tmp gives the pivot, and the same tmp
// then updates the entries below the pivot. The products are subtracted one at a time with i
// ascending; subtracting their sum instead would round differently.
Factor factor(const double *K, double reg) {
  Factor f;
  for (int k = 0; k < n_kkt; ++k) {
    for (int i = 0; i < k; ++i)
      if (l_at(k, i) >= 0) f.tmp[i] = f.L[l_at(k, i)] * f.d[i];
    // The x diagonals are not stored in K, so those pivots start from 0.0 and the products are
    // subtracted from that. The entries below the pivot treat a missing value differently.
    double v = kkt_at(k, k) >= 0 ? K[kkt_at(k, k)] : 0.0;
    for (int i = 0; i < k; ++i)
      if (l_at(k, i) >= 0) v = v - f.L[l_at(k, i)] * f.tmp[i];
    f.tmp[k] = v;
    // A pivot of the wrong sign is replaced by the signed regularization, the others are shifted
    // by it. With reg 0.25, an s pivot of 2.0 becomes 2.25 and one of -3.0 becomes 0.25, while a z
    // pivot of 3.0 becomes -0.25. Both comparisons are false for NaN and for either zero, so these
    // take the shifting branch and a NaN stays NaN.
    if (positive_class(k)) f.d[k] = v < 0.0 ? reg : v + reg;
    else f.d[k] = v > 0.0 ? -reg : v - reg;
    f.d_recip[k] = 1.0 / f.d[k];
    for (int r = k + 1; r < n_kkt; ++r) {
      if (l_at(r, k) < 0) continue;
      // A fill entry, present in L but not in K, starts with its first product negated and not
      // with 0.0 minus it. For a product of +0.0 the first gives -0.0 and the second +0.0, and the
      // bitwise comparison sees that.
      bool started = kkt_at(r, k) >= 0;
      double value = started ? K[kkt_at(r, k)] : 0.0;
      for (int i = 0; i < k; ++i) {
        if (l_at(k, i) < 0 || l_at(r, i) < 0) continue;
        const double product = f.L[l_at(r, i)] * f.tmp[i];
        value = started ? value - product : -product;
        started = true;
      }
      // Multiplies by the reciprocal, which is rounded once already; dividing by d[k] could differ
      // in the last bit.
      f.L[l_at(r, k)] = value * f.d_recip[k];
    }
  }
  return f;
}

// Solves L diag(d) L^T var = target with target and var in natural order and tmp in pivot order.
// The target is permuted as the forward pass reads it, and var is written only at the end, so tmp
// still holds the solution in pivot order on return, which the test compares as well.
void solve(const double *L, const double *d_recip, const double *target, double *var,
           double *tmp) {
  for (int p = 0; p < n_kkt; ++p) {
    double value = target[kkt::pivot_to_natural[p]];
    for (int j = 0; j < p; ++j)
      if (l_at(p, j) >= 0) value = value - L[l_at(p, j)] * tmp[j];
    tmp[p] = value;
  }
  for (int p = 0; p < n_kkt; ++p) tmp[p] = tmp[p] * d_recip[p];
  // The backward pass sums the products of column p first and subtracts the sum once, unlike the
  // forward pass, which subtracts each product in turn. It must run from the last pivot down,
  // since row p needs the finished tmp of the rows below it.
  for (int p = n_kkt - 1; p >= 0; --p) {
    bool any = false;
    double sum = 0.0;
    for (int r = p + 1; r < n_kkt; ++r) {
      if (l_at(r, p) < 0) continue;
      const double product = L[l_at(r, p)] * tmp[r];
      // The first product is taken as it is, because 0.0 + -0.0 is +0.0 and would lose the sign of
      // a negative zero.
      sum = any ? sum + product : product;
      any = true;
    }
    if (any) tmp[p] = tmp[p] - sum;
  }
  for (int i = 0; i < n_kkt; ++i) var[i] = tmp[kkt::natural_to_pivot[i]];
}

// K(a, b) for natural indices.
double K_at(const double *K, int a, int b) {
  // Valid only for stored positions, as a missing one would give a negative index. The callers
  // therefore list just the partners that the block structure of K has.
  return K[kkt_at(kkt::natural_to_pivot[a], kkt::natural_to_pivot[b])];
}

// Forms K times source row by row in natural order. The order of each partner list is the order of
// summation and so part of what is tested: an x row runs over the z entries, an s row takes s then
// z, and a z row takes s, z and then the eight x entries.
void multiply(const double *K, const double *source, double *result) {
  auto accumulate = [&](int row, const std::vector<int> &partners) {
    // As in the solve, the sum starts from the first product and not from 0.0, so that a row of
    // negative zeros keeps its sign.
    double sum = K_at(K, row, partners[0]) * source[partners[0]];
    for (std::size_t t = 1; t < partners.size(); ++t)
      sum = sum + K_at(K, row, partners[t]) * source[partners[t]];
    result[row] = sum;
  };
  for (int k = 0; k < n_primal; ++k) {
    std::vector<int> partners;
    for (int i = 0; i < n_ineq; ++i) partners.push_back(kkt::z_index(i));
    accumulate(kkt::x_index(k), partners);
  }
  for (int i = 0; i < n_ineq; ++i) accumulate(kkt::s_index(i), {kkt::s_index(i), kkt::z_index(i)});
  for (int i = 0; i < n_ineq; ++i) {
    std::vector<int> partners = {kkt::s_index(i), kkt::z_index(i)};
    for (int k = 0; k < n_primal; ++k) partners.push_back(kkt::x_index(k));
    accumulate(kkt::z_index(i), partners);
  }
}

// M = L diag(d) L^T at each stored position, over ascending m, products left
// to right; the squares in the order of kkt::entries.
double check_factorization(const double *K, const double *L, const double *d) {
  // Says whether row has an entry in column m of L, counting the unit diagonal, which is not
  // stored.
  auto has = [](int row, int m) { return m == row || l_at(row, m) >= 0; };
  double sum = 0.0;
  for (int e = 0; e < n_kkt_values; ++e) {
    // Entries are visited in the order of kkt::entries and not by storage index, because the order
    // of the additions to sum decides its last bits. Positions that K does not store, the x
    // diagonals and the fill among them, are not compared.
    const int index = kkt::kkt_layout.index_of_entry[e];
    const auto [r, c] = kkt::kkt_layout.position[index];
    double m_value = 0.0;
    bool first = true;
    for (int m = 0; m <= c; ++m) {
      if (!has(r, m) || !has(c, m)) continue;
      // Multiplications by the unit diagonal are left out. As m <= c <= r, the case m == r arises
      // only for a diagonal entry and gives d[m] alone; m == c gives L(r, c) * d(c); otherwise the
      // product of three is formed from left to right.
      const double term = m == r   ? d[m]
                          : m == c ? L[l_at(r, m)] * d[m]
                                   : L[l_at(r, m)] * d[m] * L[l_at(c, m)];
      m_value = first ? term : m_value + term;
      first = false;
    }
    const double difference = K[index] - m_value;
    sum = sum + difference * difference;
  }
  return sum;
}

// Takes the product K var ready made, so that the test can also compare that product with what the
// kernel leaves in ldl_tmp.
double check_residual(const double *target, const double *product) {
  double sum = 0.0;
  for (int i = 0; i < n_kkt; ++i) sum = sum + (target[i] - product[i]) * (target[i] - product[i]);
  return sum;
}

}  // namespace loops

// Equal bits, except that a NaN matches any NaN: which NaN an operation on two
// NaNs returns follows the operand order, which the compiler may swap.
testing::AssertionResult same_values(const char *what, const double *expected,
                                     const double *actual, int n) {
  // Stops at the first mismatch and reports the bits in hex, since two values one unit in the last
  // place apart, or a NaN and its payload, can look the same in decimal.
  for (int i = 0; i < n; ++i) {
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    if (bits(expected[i]) != bits(actual[i]))
      return testing::AssertionFailure() << what << "[" << i << "]: expected " << expected[i]
                                         << " (0x" << std::hex << bits(expected[i]) << "), got "
                                         << std::dec << actual[i] << " (0x" << std::hex
                                         << bits(actual[i]) << ")";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult same_value(const char *what, double expected, double actual) {
  return same_values(what, &expected, &actual, 1);
}

// ---- Straight-line kernels against the loops, bit for bit ----------------------------

struct Scenario {
  // The name is used three ways: it labels the test, seeds its random stream and is printed on
  // failure. It must be unique in the table and made of characters that gtest accepts in a test
  // name.
  const char *name;
  double kkt_reg;
  double zz_diag;
  double z_over_s_low, z_over_s_high;  // log-uniform magnitudes
  double negative_z_over_s;            // share of slacks with a negative scaling
  double zero_A;                       // share of A entries that are 0.0 or -0.0
  bool rank_deficient;                 // columns 0, 1 are 0.0, column 7 = column 2, row 41 0.0
  double non_finite;                   // share of inputs that are NaN or +-inf
};

const Scenario scenarios[] = {
    {"Iteration", 1e-7, 0.0, 1e-3, 1e3, 0.0, 0.0, false, 0.0},
    {"StartingSystem", 1e-7, -1.0, 1.0, 1.0, 0.0, 0.0, false, 0.0},
    {"LateIteration", 1e-7, 0.0, 1e-10, 1e10, 0.0, 0.0, false, 0.0},
    {"ZerosInA", 1e-7, 0.0, 0.1, 10.0, 0.0, 0.4, false, 0.0},
    {"RankDeficientA", 1e-7, 0.0, 0.1, 10.0, 0.0, 0.0, true, 0.0},
    // zz_diag = 2 makes most z pivots positive, negative scalings the s ones.
    {"WrongSignPivots", 1e-7, 2.0, 0.1, 10.0, 0.3, 0.1, false, 0.0},
    // Every difference the check adds is rounding, so each of its products counts.
    {"NoRegularizationRightSigns", 0.0, -1.0, 0.5, 2.0, 0.0, 0.0, false, 0.0},
    {"NoRegularization", 0.0, 0.5, 0.1, 10.0, 0.2, 0.2, true, 0.0},
    // Zero columns make x pivots exactly 0.0, where the sign of the zero shows.
    {"NegativeZeroRegularization", -0.0, 0.0, 0.1, 10.0, 0.0, 0.2, true, 0.0},
    {"NegativeRegularization", -1e-3, 0.0, 1e-4, 1.0, 0.1, 0.0, false, 0.0},
    // z pivots replaced by -kkt_reg > 0 make the products of the zero columns
    // +0.0, where a fill entry's negated first product and 0.0 minus it differ.
    {"PositiveDualPivots", -0.5, 3.0, 0.9, 1.1, 0.0, 0.0, true, 0.0},
    {"NanRegularization", nan_value, 0.0, 0.1, 10.0, 0.0, 0.0, false, 0.0},
    {"InfiniteRegularization", inf, 0.0, 0.1, 10.0, 0.0, 0.0, false, 0.0},
    {"NonFiniteValues", 1e-7, 0.0, 0.1, 10.0, 0.0, 0.1, false, 0.01},
};

Inputs scenario_inputs(const Scenario &s, Random &random) {
  Inputs in;
  auto non_finite = [&](double &x) {
    if (random.chance(s.non_finite))
      x = random.chance(0.5) ? nan_value : (random.chance(0.5) ? inf : -inf);
  };
  for (double &a : in.A) {
    a = random.normal();
    if (random.chance(s.zero_A)) a = random.chance(0.5) ? 0.0 : -0.0;
    non_finite(a);
  }
  if (s.rank_deficient) {
    for (int i = 0; i < n_ineq; ++i) in.A[i] = in.A[i + n_ineq] = 0.0;
    // Two equal columns leave A short of full rank even without the zero columns.
    for (int i = 0; i < n_ineq; ++i) in.A[i + n_ineq * 7] = in.A[i + n_ineq * 2];
    for (int j = 0; j < n_primal; ++j) in.A[41 + n_ineq * j] = 0.0;
  }
  for (double &w : in.z_over_s) {
    w = random.log_uniform(s.z_over_s_low, s.z_over_s_high);
    if (random.chance(s.negative_z_over_s)) w = -w;
    non_finite(w);
  }
  in.zz_diag = s.zz_diag;
  return in;
}

// Each scenario runs the kernels of every build of the solver, so the AVX
// builds are held to the same bits as the loops (and so as the baseline).
void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

// build stays null when the processor cannot run the requested instruction set. SetUp skips the
// test then, and gtest does not run the body, so the body may dereference it.
class AgainstLoops : public testing::TestWithParam<std::tuple<Scenario, InstructionSet>> {
 protected:
  void SetUp() override {
    // With debug set, ldl_solve runs its residual check, which overwrites ldl_tmp, and the
    // comparisons of that array after a solve would fail.
    settings.debug = 0;
    const SolverBuild *runnable = runnable_build(std::get<1>(GetParam()));
    if (!runnable) GTEST_SKIP() << skipped_without(std::get<1>(GetParam()));
    build = runnable;
  }
  const SolverBuild *build = nullptr;
};

TEST_P(AgainstLoops, EveryKernelMatchesBitForBit) {
  const Scenario &s = std::get<0>(GetParam());
  const SolverBuild &kernels = *build;
  std::uint64_t seed = 0x5eed;
  // The seed depends on the scenario's name and not on the instruction set, so every build gets
  // the same inputs and a failure in one build can be compared with the others.
  for (const char *c = s.name; *c; ++c) seed = seed * 131 + static_cast<unsigned char>(*c);
  Random random(seed);
  settings.kkt_reg = s.kkt_reg;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    assemble(scenario_inputs(s, random), kernels);

    // Everything the factorization writes is filled with garbage first; only KKT and kkt_reg may
    // influence the results.
    scribble(random, work.L, n_factor_values);
    scribble(random, work.d, n_kkt);
    scribble(random, work.d_recip, n_kkt);
    scribble(random, work.ldl_tmp, n_kkt);
    kernels.ldl_factor(context);
    const loops::Factor f = loops::factor(work.KKT, s.kkt_reg);
    ASSERT_TRUE(same_values("L", f.L.data(), work.L, n_factor_values));
    ASSERT_TRUE(same_values("d", f.d.data(), work.d, n_kkt));
    ASSERT_TRUE(same_values("d_recip", f.d_recip.data(), work.d_recip, n_kkt));
    ASSERT_TRUE(same_values("ldl_tmp", f.tmp.data(), work.ldl_tmp, n_kkt));
    // The reference works on the loop version's own L and d, which the assertions above have just
    // matched to the kernel's, so a failure here lies in the check and not in the factorization.
    ASSERT_TRUE(same_value("check_factorization",
                           loops::check_factorization(work.KKT, f.L.data(), f.d.data()),
                           kernels.check_factorization(context)));

    // Three right-hand sides share one factor, so a solve that changed L or d_recip would show up
    // in the next one.
    for (int rhs = 0; rhs < 3; ++rhs) {
      const std::vector<double> target = random_vector(random, 0.1, s.non_finite);
      std::vector<double> var(n_kkt), expected_var(n_kkt), expected_tmp(n_kkt);
      scribble(random, var.data(), n_kkt);
      scribble(random, work.ldl_tmp, n_kkt);
      kernels.ldl_solve(context, target.data(), var.data());
      loops::solve(f.L.data(), f.d_recip.data(), target.data(), expected_var.data(),
                   expected_tmp.data());
      ASSERT_TRUE(same_values("var", expected_var.data(), var.data(), n_kkt));
      ASSERT_TRUE(same_values("ldl_tmp after solve", expected_tmp.data(), work.ldl_tmp, n_kkt));

      const std::vector<double> source = random_vector(random, 0.1, s.non_finite);
      std::vector<double> result(n_kkt), expected_result(n_kkt);
      scribble(random, result.data(), n_kkt);
      kernels.matrix_multiply(context, result.data(), source.data());
      loops::multiply(work.KKT, source.data(), expected_result.data());
      ASSERT_TRUE(same_values("product", expected_result.data(), result.data(), n_kkt));

      // Reuses expected_result for K times the var just solved for. check_residual forms this same
      // product in ldl_tmp, so the comparison of ldl_tmp has to come directly after that call.
      loops::multiply(work.KKT, var.data(), expected_result.data());
      ASSERT_TRUE(same_value("check_residual",
                             loops::check_residual(target.data(), expected_result.data()),
                             kernels.check_residual(context, target.data(), var.data())));
      ASSERT_TRUE(same_values("ldl_tmp after check", expected_result.data(), work.ldl_tmp, n_kkt));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgainstLoops,
                         testing::Combine(testing::ValuesIn(scenarios),
                                          testing::ValuesIn(instruction_sets)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  name_of(std::get<1>(info.param));
                         });

// ---- The lane kernels, lane by lane ------------------------------------------------
// Problems side by side, each lane from its own inputs of one scenario: every
// lane of the lane factorization, solve and product has the bits of the
// one-problem kernels on its problem alone, at the widths of every build,
// whatever the lane workspace held before.

template <int Width>
struct LaneRecords {
  using T = lanes<Width>;
  // The workspace of the solver with a group of Width doubles in place of each double: element
  // [i][c] belongs to problem c. A is kept beside it because the workspace refers to A and does
  // not hold it.
  BasicWorkspace<T, false> work{};
  T A[n_ineq * n_primal]{};
};

template <int Width, class Array>
void scribble_lanes(Random &random, Array &array) {
  for (auto &value : array)
    for (int c = 0; c < Width; ++c) value[c] = random.garbage();
}

// Loads Width problems into the lanes, runs the three lane kernels once on all of them, and only
// then solves each problem alone in the global workspace with the baseline kernels. In the
// comparisons, work is the global workspace and lane_work the lanes.
template <int Width>
void lanes_match_their_problems_alone(const Scenario &s, Random &random) {
  using T = lanes<Width>;
  const auto records = std::make_unique<LaneRecords<Width>>();
  auto &lane_work = records->work;
  Inputs in[Width];
  for (int c = 0; c < Width; ++c) {
    in[c] = scenario_inputs(s, random);
    for (int e = 0; e < n_ineq * n_primal; ++e) records->A[e][c] = in[c].A[e];
    for (int i = 0; i < n_ineq; ++i) lane_work.z_over_s[i][c] = in[c].z_over_s[i];
    lane_work.zz_diag[c] = in[c].zz_diag;
  }
  // Nothing here assembles a KKT: the lane factorization is given A, z_over_s and zz_diag. records
  // has to live until the last lane kernel has returned, since A is read through it.
  lane_work.A = records->A;
  scribble_lanes<Width>(random, lane_work.L);
  scribble_lanes<Width>(random, lane_work.d);
  scribble_lanes<Width>(random, lane_work.d_recip);
  scribble_lanes<Width>(random, lane_work.ldl_tmp);
  for (auto &row : lane_work.chain_partial) scribble_lanes<Width>(random, row);
  // The regularization is the same constant in every lane, but each lane chooses for itself
  // between shifting and replacing a pivot. One scenario can therefore put both cases side by side
  // in one vector.
  factor_by_runs(lane_work, constant<T>(s.kkt_reg));

  std::vector<double> target[Width], source[Width];
  T lane_target[n_kkt], lane_var[n_kkt], lane_source[n_kkt], lane_result[n_kkt];
  for (int c = 0; c < Width; ++c) {
    target[c] = random_vector(random, 0.1, s.non_finite);
    source[c] = random_vector(random, 0.1, s.non_finite);
    for (int j = 0; j < n_kkt; ++j) {
      lane_target[j][c] = target[c][j];
      lane_source[j][c] = source[c][j];
    }
  }
  scribble_lanes<Width>(random, lane_var);
  scribble_lanes<Width>(random, lane_result);
  solve_by_runs(lane_work, lane_target, lane_var);
  multiply_by_runs(lane_work, lane_result, lane_source);

  // Gathers lane c of an array into plain doubles, so that same_values can compare it with the
  // one-problem result.
  auto lane_values = [](const T *array, int n, int c) {
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) values[i] = array[i][c];
    return values;
  };
  for (int c = 0; c < Width; ++c) {
    SCOPED_TRACE(testing::Message() << "lane " << c << " of " << Width);
    // Overwrites the global problem and factor, so the three comparisons for lane c must finish
    // before the next lane is assembled.
    assemble(in[c]);
    baseline::this_build.ldl_factor(context);
    ASSERT_TRUE(same_values("L", work.L, lane_values(lane_work.L, n_factor_values, c).data(),
                            n_factor_values));
    ASSERT_TRUE(same_values("d_recip", work.d_recip,
                            lane_values(lane_work.d_recip, n_kkt, c).data(), n_kkt));
    std::vector<double> var(n_kkt), result(n_kkt);
    baseline::this_build.ldl_solve(context, target[c].data(), var.data());
    ASSERT_TRUE(same_values("var", var.data(), lane_values(lane_var, n_kkt, c).data(), n_kkt));
    baseline::this_build.matrix_multiply(context, result.data(), source[c].data());
    ASSERT_TRUE(same_values("product", result.data(), lane_values(lane_result, n_kkt, c).data(),
                            n_kkt));
  }
}

class LaneKernels : public testing::TestWithParam<Scenario> {};

// The widths draw from one random stream in turn, so each gets inputs of its own. Adding or
// removing a width changes the inputs of those after it and of the later trials.
TEST_P(LaneKernels, EveryLaneHasTheBitsOfItsProblemAlone) {
  const Scenario &s = GetParam();
  settings.debug = 0;
  settings.kkt_reg = s.kkt_reg;
  Random random(0x1a9e5);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    lanes_match_their_problems_alone<2>(s, random);
    lanes_match_their_problems_alone<4>(s, random);
    lanes_match_their_problems_alone<8>(s, random);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LaneKernels, testing::ValuesIn(scenarios),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- fill_KKT -------------------------------------------------------------------------

// Every value lands at its documented index with its bits intact (NaN
// payloads and -0.0 included), whatever KKT held before.
TEST(FillKkt, CopiesEverySourceToItsIndex) {
  Random random(7);
  Inputs in;
  for (double &a : in.A) a = random.normal();
  for (double &w : in.z_over_s) w = random.uniform(0.5, 2.0);
  // Values that an ordinary comparison would pass over or misjudge: -0.0 equals 0.0 and a NaN
  // equals nothing, hence the comparison by bits. Arithmetic on the signalling NaN would typically
  // quiet it, so even a harmless-looking operation in place of a copy would change its bits.
  in.A[3 + 42 * 5] = -0.0;
  in.A[41 + 42 * 7] = std::bit_cast<double>(0x7ff8000000abcdefULL);
  in.z_over_s[13] = std::bit_cast<double>(0xfff0000000000001ULL);  // a signalling NaN
  in.zz_diag = -1.0;
  // The second round starts from different garbage, so an index that fill_KKT misses cannot pass
  // by luck or by keeping the value of the first round.
  for (int round = 0; round < 2; ++round) {
    scribble(random, work.KKT, n_kkt_values);
    assemble(in);
    // Each slack has two values, its scaling at 2i and its coupling at 2i + 1, up to 83. Rows 0 to
    // 40 follow with nine values each, zz_diag and then eight of A: row 40 has 444 and 445 to 452.
    // Row 41 comes last with A at 453 to 460 and its diagonal at 461, so the loop covers the
    // indices 0 to 461.
    for (int i = 0; i < 42; ++i) {
      EXPECT_EQ(bits(work.KKT[2 * i]), bits(in.z_over_s[i])) << i;
      EXPECT_EQ(bits(work.KKT[i <= 40 ? 2 * i + 1 : 83]), bits(1.0)) << i;
      EXPECT_EQ(bits(work.KKT[i <= 40 ? 84 + 9 * i : 461]), bits(-1.0)) << i;
      for (int j = 0; j < 8; ++j)
        EXPECT_EQ(bits(work.KKT[i <= 40 ? 85 + 9 * i + j : 453 + j]), bits(in.A[i + 42 * j]))
            << i << ", " << j;
    }
  }
}

// ---- Regularization ------------------------------------------------------------------

struct PivotCase {
  const char *name;
  double value;     // the pivot before regularization
  double positive;  // d of an s pivot with that value
  double negative;  // d of a z pivot with that value
};

// kkt_reg = 0.25 keeps every expected sum exact.
const PivotCase pivot_cases[] = {
    {"RightSignIsShifted", 2.0, 2.25, -0.25},
    {"NegativeIsReplaced", -3.0, 0.25, -3.25},
    {"PositiveIsReplaced", 3.0, 3.25, -0.25},
    {"ZeroIsShifted", 0.0, 0.25, -0.25},
    {"NegativeZeroCountsAsZero", -0.0, 0.25, -0.25},
    {"NanStaysNan", nan_value, nan_value, nan_value},
};

void PrintTo(const PivotCase &c, std::ostream *os) { *os << c.name; }

class Regularization : public testing::TestWithParam<PivotCase> {};

// The s pivots are their stored diagonals. With the s-z couplings and A zero,
// every z pivot is zz_diag minus products that are exactly zero.
TEST_P(Regularization, SetsEachPivotByItsSignClass) {
  const PivotCase &c = GetParam();
  Inputs in;
  in.z_over_s.fill(c.value);
  in.zz_diag = c.value;
  assemble(in);
  // Must follow assemble, which writes 1.0 to these places. With the couplings gone no s pivot
  // reaches a z pivot, so for a finite value one number tests both sign classes: 2.0 gives 2.25 as
  // an s pivot and -0.25 as a z pivot.
  for (int i = 0; i < 42; ++i) work.KKT[i <= 40 ? 2 * i + 1 : 83] = 0.0;
  settings.kkt_reg = 0.25;
  settings.debug = 0;
  ldl_factor(context);
  // The first, a middle and the last s pivot. The z pivots below are sampled the same way, with 91
  // added because it stands apart from the others, after the x pivots.
  for (const int k : {0, 17, 41}) {
    EXPECT_TRUE(same_value("d", c.positive, work.d[k])) << "s pivot " << k;
    EXPECT_TRUE(same_value("d_recip", 1.0 / c.positive, work.d_recip[k])) << "s pivot " << k;
  }
  for (const int k : {42, 60, 82, 91}) {
    EXPECT_TRUE(same_value("d", c.negative, work.d[k])) << "z pivot " << k;
    EXPECT_TRUE(same_value("d_recip", 1.0 / c.negative, work.d_recip[k])) << "z pivot " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Regularization, testing::ValuesIn(pivot_cases),
                         [](const testing::TestParamInfo<PivotCase> &info) {
                           return std::string(info.param.name);
                         });

// ---- Dense truth -------------------------------------------------------------------------

using DenseMatrix = std::vector<std::vector<long double>>;

// K in natural order from its block form [0 0 A'; 0 diag(z_over_s) I; A I zz_diag I].
DenseMatrix dense_kkt(const Inputs &in) {
  DenseMatrix K(n_kkt, std::vector<long double>(n_kkt, 0.0L));
  for (int i = 0; i < n_ineq; ++i) {
    const int s = n_primal + i, z = n_primal + n_ineq + i;
    K[s][s] = in.z_over_s[i];
    K[z][s] = K[s][z] = 1.0L;
    K[z][z] = in.zz_diag;
    for (int j = 0; j < n_primal; ++j) K[z][j] = K[j][z] = in.A[i + n_ineq * j];
  }
  for (int j = 0; j < n_primal; ++j) K[j][j] = in.xx_diag;
  return K;
}

// Gaussian elimination with partial pivoting, in long double.
std::vector<long double> dense_solve(DenseMatrix M, std::vector<long double> b) {
  // M and b are taken by value because the elimination overwrites them. M must be nonsingular; a
  // column without a usable pivot would lead to a division by zero.
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    // Row exchanges are needed here because K has zeros on its diagonal, in the x block and, with
    // zz_diag 0.0, in the z block. The kernels keep a fixed pivot order instead.
    int pivot = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(M[r][k]) > std::fabs(M[pivot][k])) pivot = r;
    std::swap(M[k], M[pivot]);
    std::swap(b[k], b[pivot]);
    for (int r = k + 1; r < n; ++r) {
      const long double factor = M[r][k] / M[k][k];
      for (int c = k; c < n; ++c) M[r][c] -= factor * M[k][c];
      b[r] -= factor * b[k];
    }
  }
  std::vector<long double> x(n);
  for (int k = n - 1; k >= 0; --k) {
    long double sum = b[k];
    for (int c = k + 1; c < n; ++c) sum -= M[k][c] * x[c];
    x[k] = sum / M[k][k];
  }
  return x;
}

// max |expected - actual| over max |expected|.
double relative_error(const std::vector<long double> &expected, const double *actual) {
  // The error is measured against the largest entry of the whole vector, so small entries are not
  // held to their own relative accuracy. expected needs at least one nonzero entry.
  long double largest = 0, error = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    largest = std::max(largest, std::fabs(expected[i]));
    error = std::max(error, std::fabs(expected[i] - actual[i]));
  }
  return static_cast<double>(error / largest);
}

struct ReconstructionCase {
  const char *name;
  double kkt_reg;
  double zz_diag;
  int negated_slack;  // this z_over_s is made -3.0 (-1: none)
  double expected;    // check_factorization, to a relative 1e-6
  double xx_diag = 0.0;
};

const ReconstructionCase reconstruction_cases[] = {
    // 42 s and 42 z diagonals, each off by kkt_reg; x diagonals are not compared.
    {"IterationDiagonalsOffByTheRegularization", 1e-7, 0.0, -1, 84 * 1e-14},
    {"StartingSystemDiagonalsOffByTheRegularization", 1e-7, -1.0, -1, 84 * 1e-14},
    // The replaced s pivot contributes its whole correction, kkt_reg - (-3).
    {"ReplacedPivotCountsItsWholeCorrection", 1e-7, 0.0, 5, 83 * 1e-14 + (3 + 1e-7) * (3 + 1e-7)},
    // With P = I the 8 x diagonals are compared too, each off by kkt_reg.
    {"QuadraticTermsDiagonalsComparedToo", 1e-7, 0.0, -1, 92 * 1e-14, 1.0},
};

void PrintTo(const ReconstructionCase &c, std::ostream *os) { *os << c.name; }

class Reconstruction : public testing::TestWithParam<ReconstructionCase> {};

TEST_P(Reconstruction, FactorReproducesTheStoredValues) {
  const ReconstructionCase &c = GetParam();
  const WithoutQuadraticAfterwards restore;
  Random random(11);
  Inputs in = well_conditioned(random, c.zz_diag);
  in.xx_diag = c.xx_diag;
  if (c.negated_slack >= 0) in.z_over_s[c.negated_slack] = -3.0;
  assemble(in);
  settings.kkt_reg = c.kkt_reg;
  settings.debug = 0;
  ldl_factor(context);
  EXPECT_NEAR(check_factorization(context), c.expected, c.expected * 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Reconstruction, testing::ValuesIn(reconstruction_cases),
                         [](const testing::TestParamInfo<ReconstructionCase> &info) {
                           return std::string(info.param.name);
                         });

// Without regularization the factor is that of K itself, so the solve answers
// the stored system.
TEST(DenseTruth, UnregularizedSolveMatchesADenseSolveOfK) {
  Random random(13);
  settings.kkt_reg = 0.0;
  settings.debug = 0;
  const WithoutQuadraticAfterwards restore;
  // The starting system and an iteration's, without and with P = I.
  for (const auto [zz_diag, xx_diag] :
       {std::pair{0.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 1.0}, std::pair{-1.0, 1.0}}) {
    Inputs in = well_conditioned(random, zz_diag);
    in.xx_diag = xx_diag;
    assemble(in);
    ldl_factor(context);
    EXPECT_LT(check_factorization(context), 1e-24);
    const std::vector<double> target = random_vector(random);
    std::vector<double> var(n_kkt);
    ldl_solve(context, target.data(), var.data());
    const auto expected = dense_solve(dense_kkt(in), {target.begin(), target.end()});
    EXPECT_LT(relative_error(expected, var.data()), 1e-10)
        << "zz_diag " << zz_diag << ", xx_diag " << xx_diag;
  }
}

// The solve alone, on an arbitrary factor with the pattern of L:
// (L diag(1/d_recip) L^T) y = target in pivot order.
TEST(DenseTruth, SolveMatchesADenseSolveOfItsFactor) {
  Random random(17);
  // Writes L and d_recip straight into the workspace with no assembly or factorization before the
  // solve. The small entries of L and the reciprocals bounded away from zero are meant to keep the
  // system well conditioned for the comparison below.
  for (double &l : work.L) l = random.uniform(-0.3, 0.3);
  for (double &r : work.d_recip) {
    const double sign = random.chance(0.5) ? 1.0 : -1.0;
    r = sign * random.uniform(0.5, 2.0);
  }
  DenseMatrix L(n_kkt, std::vector<long double>(n_kkt, 0.0L));
  for (int k = 0; k < n_kkt; ++k) L[k][k] = 1.0L;
  for (int l = 0; l < n_factor_values; ++l)
    L[kkt::factor_layout.position[l].row][kkt::factor_layout.position[l].col] = work.L[l];
  DenseMatrix M(n_kkt, std::vector<long double>(n_kkt, 0.0L));
  // Multiplies the factor out in long double. The division by d_recip applies d, since the solve
  // is given only the reciprocals.
  for (int r = 0; r < n_kkt; ++r)
    for (int c = 0; c < n_kkt; ++c)
      for (int m = 0; m < n_kkt; ++m) M[r][c] += L[r][m] * L[c][m] / work.d_recip[m];

  settings.debug = 0;
  const std::vector<double> target = random_vector(random);
  std::vector<double> var(n_kkt);
  ldl_solve(context, target.data(), var.data());
  // The factor is in pivot order while target and var are in natural order, so the target is
  // permuted before the dense solve and the answer is permuted back after it.
  std::vector<long double> permuted(n_kkt);
  for (int p = 0; p < n_kkt; ++p) permuted[p] = target[kkt::pivot_to_natural[p]];
  const auto y = dense_solve(M, permuted);
  std::vector<long double> expected(n_kkt);
  for (int p = 0; p < n_kkt; ++p) expected[kkt::pivot_to_natural[p]] = y[p];
  EXPECT_LT(relative_error(expected, var.data()), 1e-12);
}

TEST(DenseTruth, ProductMatchesTheDenseMatrix) {
  const WithoutQuadraticAfterwards restore;
  for (const double xx_diag : {0.0, 1.0}) {
  SCOPED_TRACE(xx_diag);
  Random random(19);
  Inputs in = well_conditioned(random, -1.0);
  in.xx_diag = xx_diag;
  assemble(in);
  const DenseMatrix K = dense_kkt(in);
  // A unit vector picks out one column exactly.
  for (int col = 0; col < n_kkt; ++col) {
    std::vector<double> unit(n_kkt, 0.0), result(n_kkt);
    unit[col] = 1.0;
    matrix_multiply(context, result.data(), unit.data());
    for (int row = 0; row < n_kkt; ++row)
      ASSERT_EQ(result[row], static_cast<double>(K[row][col])) << row << ", " << col;
  }
  const std::vector<double> source = random_vector(random);
  std::vector<double> result(n_kkt);
  matrix_multiply(context, result.data(), source.data());
  std::vector<long double> expected(n_kkt, 0.0L);
  for (int row = 0; row < n_kkt; ++row)
    for (int col = 0; col < n_kkt; ++col) expected[row] += K[row][col] * source[col];
  EXPECT_LT(relative_error(expected, result.data()), 1e-14);
  }
}

// ---- Debug reports -------------------------------------------------------------------------

class ConsoleCapture {
 public:
  // Sends the solver's console output to text_ while the object lives. The context keeps a pointer
  // to text_, so the object must stay where it is; the destructor clears the console before the
  // string goes away.
  ConsoleCapture() {
    context.console = {[](void *text, const char *more) { *static_cast<std::string *>(text) += more; },
                       &text_};
  }
  ~ConsoleCapture() { context.console = {}; }
  // Returns the text so far and empties the buffer, so each call sees only what was printed since
  // the one before.
  std::string take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

std::string formatted(const char *format, double value) {
  char line[128];
  std::snprintf(line, sizeof line, format, value);
  return line;
}

TEST(DebugReports, OneLinePerFactorizationAndSolveOnlyWhenDebugIsSet) {
  Random random(23);
  assemble(well_conditioned(random, 0.0));
  settings.kkt_reg = 1e-7;
  const std::vector<double> target = random_vector(random);
  std::vector<double> var(n_kkt);
  ConsoleCapture console;

  settings.debug = 0;
  ldl_factor(context);
  ldl_solve(context, target.data(), var.data());
  EXPECT_EQ(console.take(), "");

  settings.debug = 1;
  ldl_factor(context);
  // The expected line is built from a fresh call of the check, which reads the factor that
  // ldl_factor has just left in the workspace.
  EXPECT_EQ(console.take(),
            formatted("Squared Frobenius for factorization is %.8g.\n", check_factorization(context)));
  ldl_solve(context, target.data(), var.data());
  // The check leaves its product K var in ldl_tmp.
  std::vector<double> product(n_kkt);
  loops::multiply(work.KKT, var.data(), product.data());
  // This has to come before the next statement, whose own call of check_residual writes ldl_tmp
  // again and would hide what the solve left there.
  EXPECT_TRUE(same_values("ldl_tmp", product.data(), work.ldl_tmp, n_kkt));
  EXPECT_EQ(console.take(), formatted("Squared norm for solution is %.8g.\n",
                                      check_residual(context, target.data(), var.data())));
  // settings is global and outlives the test, so debug is switched off again for the tests that
  // follow.
  settings.debug = 0;
}

}  // namespace
