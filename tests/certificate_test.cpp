// The proofs of proofs/feasibility.h and proofs/infeasibility.h on cases whose exact answer is known by
// construction: rows that rounding decides wrongly, rows that only an exact
// sum decides, and values that no proof may rest on. The exact checker of
// tests/certificates holds the proofs of solved problems to exact arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "proofs/feasibility.h"
#include "proofs/infeasibility.h"

using namespace polyfeas;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// One row under test, row 0; every other row is 0 <= 1.
struct RowCase {
  const char *name;
  std::vector<double> row;     // A(0, 0..)
  std::vector<double> lambda;  // lambda(0..), the rest 0
  double b0;
  bool proven;
};

std::ostream &operator<<(std::ostream &out, const RowCase &c) { return out << c.name; }

const RowCase row_cases[] = {
    {"comfortable", {1, 2}, {0.25, 0.5}, 3, true},
    {"on the boundary after cancellation", {0x1p60, -0x1p60, 1}, {1, 1, 0x1p-70}, 0x1p-70, true},
    {"above the boundary after cancellation", {0x1p60, -0x1p60, 1}, {1, 1, 0x1p-70}, 0x1p-71, false},
    {"violation that rounding hides", {1, 1}, {1, 0x1p-60}, 1, false},
    {"boundary one step above the exact row", {1, 1}, {1, 0x1p-60}, 0x1.0000000000001p0, true},
    // 0.1*3 + 0.2*7 + 0.3*11 of the doubles is 5 - 2^-55 exactly, 5 as rounded.
    {"on the rounded sum, above the exact one", {0.1, 0.2, 0.3}, {3, 7, 11}, 5, true},
    {"one step below the rounded sum", {0.1, 0.2, 0.3}, {3, 7, 11}, 0x1.3ffffffffffffp2, false},
    {"violation that underflow hides", {1e-200}, {1e-200}, 0, false},
    {"underflow below a boundary that the bound covers", {1e-200}, {1e-200}, 1e-300, true},
    {"a product that overflows", {1e300}, {1e300}, std::numeric_limits<double>::max(), false},
    {"a right-hand side of Inf", {1}, {1}, inf, false},
    {"a NaN right-hand side", {1}, {1}, nan_value, false},
    {"a NaN in lambda", {1, 1}, {1, nan_value}, 3, false},
    {"an infinite lambda", {1}, {inf}, inf, false},
    {"zero against zero", {0, 0}, {0, 0}, -0.0, true},
};

class FeasibilityProof : public testing::TestWithParam<RowCase> {};

TEST_P(FeasibilityProof, DecidesTheRowAsExactArithmeticDoes) {
  const RowCase &c = GetParam();
  std::vector<double> A(n_ineq * n_primal, 0.0), b(n_ineq, 1.0), lambda(n_primal, 0.0);
  for (std::size_t j = 0; j < c.row.size(); ++j) A[n_ineq * j] = c.row[j];
  for (std::size_t j = 0; j < c.lambda.size(); ++j) lambda[j] = c.lambda[j];
  b[0] = c.b0;
  EXPECT_EQ(feasibility_proven(A.data(), b.data(), lambda.data(),
                               rounded_rows(A.data(), lambda.data())),
            c.proven);
}

INSTANTIATE_TEST_SUITE_P(Rows, FeasibilityProof, testing::ValuesIn(row_cases),
                         [](const testing::TestParamInfo<RowCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Rows 0 and 1: a.x <= -1 and -a.x <= -1; the rest 0 <= 1.
struct Contradiction {
  std::vector<double> A = std::vector<double>(n_ineq * n_primal, 0.0);
  std::vector<double> b = std::vector<double>(n_ineq, 1.0);
  Contradiction() {
    for (int j = 0; j < n_primal; ++j) {
      A[n_ineq * j] = std::sin(1.0 + j);
      A[1 + n_ineq * j] = -A[n_ineq * j];
      for (int i = 2; i < n_ineq; ++i) A[i + n_ineq * j] = std::cos(3.0 * i + j);
    }
    b[0] = b[1] = -1;
  }
};

TEST(InfeasibilityProof, ExactlyBalancedDualsProveEveryRadius) {
  const Contradiction p;
  std::vector<double> z(n_ineq, 0.0);
  z[0] = z[1] = 3;
  const InfeasibilityProof proof = infeasibility_proof(p.A.data(), p.b.data(), z.data(), 1e6);
  EXPECT_EQ(proof.radius, inf);
  EXPECT_EQ(proof.y[0], 0.5);
  EXPECT_EQ(proof.y[1], 0.5);
}

// Rows a and -1.5 a (a on a grid, so that -1.5 a is exactly a double) that
// contradict each other by 1.5e-9, with interior duals near 3:2: the
// certificate keeps that ratio exactly, where z / sum(z) rounds 0.6 and 0.4
// apart and leaves A'y off zero, so the radius is Inf. Both the duals that
// point at the pair (b'z < 0) and those that hide it (b'z >= 0, one dual
// heavy) are proven.
TEST(InfeasibilityProof, AnUnequalPairIsProvenInItsExactRatio) {
  Contradiction p;
  for (int j = 0; j < n_primal; ++j) {
    p.A[n_ineq * j] = std::nearbyint(p.A[n_ineq * j] * 0x1p20) * 0x1p-20;
    p.A[1 + n_ineq * j] = -1.5 * p.A[n_ineq * j];
  }
  p.b[0] = 0.25;
  p.b[1] = -1.5 * 0.25 - 1.5e-9;
  for (const double others : {1e-12, 1e-3}) {
    std::vector<double> z(n_ineq);
    for (int i = 0; i < n_ineq; ++i) z[i] = others * (1.5 + std::sin(7.0 * i));
    z[0] = 2.1464123;
    z[1] = z[0] / 1.4999999;
    const InfeasibilityProof proof = infeasibility_proof(p.A.data(), p.b.data(), z.data(), 1e6);
    EXPECT_EQ(proof.radius, inf) << others;
    EXPECT_EQ(proof.y[0], 1.5 * proof.y[1]) << others;
    EXPECT_NEAR(proof.y[0] + proof.y[1], 1.0, 0x1p-25) << others;
  }
}

// Duals as an interior-point iterate has them: the pair weighed most, a
// little of every other row, a residual A'z far from 0. The stated radius is
// below -b'y / norm(A'y) of the certificate given.
TEST(InfeasibilityProof, InteriorDualsProveALargeRadiusThatHolds) {
  const Contradiction p;
  std::vector<double> z(n_ineq);
  for (int i = 0; i < n_ineq; ++i) z[i] = 1e-6 * (1.5 + std::sin(7.0 * i));
  z[0] = 1.0;
  z[1] = 1.0 + 1e-4;
  const InfeasibilityProof proof = infeasibility_proof(p.A.data(), p.b.data(), z.data(), 1e6);
  ASSERT_GT(proof.radius, 0.0);
  double weighted_b = 0, sum = 0, norm_squared = 0;
  for (int i = 0; i < n_ineq; ++i) {
    ASSERT_GE(proof.y[i], 0.0);
    weighted_b += p.b[i] * proof.y[i];
    sum += proof.y[i];
  }
  for (int j = 0; j < n_primal; ++j) {
    long double r = 0;
    for (int i = 0; i < n_ineq; ++i)
      r += static_cast<long double>(p.A[i + n_ineq * j]) * proof.y[i];
    norm_squared += static_cast<double>(r * r);
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_LE(proof.radius, -weighted_b / std::sqrt(norm_squared) * (1 + 1e-9));
}

struct DualsCase {
  const char *name;
  void (*change)(std::vector<double> &b, std::vector<double> &z);
};

std::ostream &operator<<(std::ostream &out, const DualsCase &c) { return out << c.name; }

const DualsCase unproving_cases[] = {
    {"all zero", [](std::vector<double> &, std::vector<double> &z) { z.assign(n_ineq, 0.0); }},
    {"a negative entry", [](std::vector<double> &, std::vector<double> &z) { z[5] = -1e-30; }},
    {"a NaN entry", [](std::vector<double> &, std::vector<double> &z) { z[5] = nan_value; }},
    {"an infinite entry", [](std::vector<double> &, std::vector<double> &z) { z[5] = inf; }},
    {"a sum that overflows", [](std::vector<double> &, std::vector<double> &z) { z.assign(n_ineq, 1e307); }},
    {"b'y >= 0", [](std::vector<double> &b, std::vector<double> &) { b[0] = b[1] = 1; }},
    {"b'y = 0 exactly", [](std::vector<double> &b, std::vector<double> &) { b[0] = 1; b[1] = -1; }},
    {"an infinite b", [](std::vector<double> &b, std::vector<double> &) { b[0] = -inf; }},
    {"a NaN in b", [](std::vector<double> &b, std::vector<double> &) { b[7] = nan_value; }},
};

class UnprovingDuals : public testing::TestWithParam<DualsCase> {};

TEST_P(UnprovingDuals, GiveRadiusZeroAndAZeroCertificate) {
  Contradiction p;
  std::vector<double> z(n_ineq, 0.0);
  z[0] = z[1] = 3;
  GetParam().change(p.b, z);
  const InfeasibilityProof proof = infeasibility_proof(p.A.data(), p.b.data(), z.data(), 1e6);
  EXPECT_EQ(proof.radius, 0.0);
  for (int i = 0; i < n_ineq; ++i) EXPECT_EQ(proof.y[i], 0.0) << "y[" << i << "]";
}

INSTANTIATE_TEST_SUITE_P(Duals, UnprovingDuals, testing::ValuesIn(unproving_cases),
                         [](const testing::TestParamInfo<DualsCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
