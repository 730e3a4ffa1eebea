// Problems smaller than 42x8 through polyfeas_solve_sized and
// polyfeas_solve_batch_sized: each result has the bits of polyfeas_solve on
// the problem padded by hand, and speaks of the caller's rows and columns
// alone; sizes out of range are refused and nothing is written. The exact
// checker (certificates/check_claims.py) proves their claims.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "random.h"
#include "result_fields.h"

namespace {

constexpr int rows = POLYFEAS_ROWS, cols = POLYFEAS_COLS;

struct Shape {
  std::size_t m;
  std::size_t n;
};

// Every size the interfaces are tested with.
constexpr Shape shapes[] = {{1, 1}, {1, 8}, {42, 1}, {10, 8}, {30, 5}, {42, 3}};

// An m x n problem stored with leading dimension lda; rows m .. lda - 1 of A
// hold NaN, which a solve must never read.
struct SizedProblem {
  Shape shape;
  std::size_t lda;
  std::vector<double> A;
  std::vector<double> b;
};

// b = A*x0 + margin, or, for `infeasible`, a row and its negation that
// contradict each other (for one row: 0*x <= -1).
SizedProblem sized_problem(Shape shape, std::size_t lda, bool infeasible, std::uint64_t seed) {
  testing_random::Random random(seed);
  SizedProblem p{shape, lda, std::vector<double>(lda * shape.n, NAN), std::vector<double>(shape.m)};
  for (std::size_t j = 0; j < shape.n; ++j)
    for (std::size_t i = 0; i < shape.m; ++i) p.A[i + lda * j] = random.normal();
  std::vector<double> x0(shape.n);
  for (double &entry : x0) entry = random.normal();
  for (std::size_t i = 0; i < shape.m; ++i) {
    double row = 0.0;
    for (std::size_t j = 0; j < shape.n; ++j) row += p.A[i + lda * j] * x0[j];
    p.b[i] = row + random.uniform(0.1, 1.0);
  }
  if (infeasible && shape.m == 1) {
    for (std::size_t j = 0; j < shape.n; ++j) p.A[lda * j] = 0.0;
    p.b[0] = -1.0;
  } else if (infeasible) {
    for (std::size_t j = 0; j < shape.n; ++j) p.A[1 + lda * j] = -p.A[lda * j];
    p.b[1] = -p.b[0] - 0.5;
  }
  return p;
}

// The problem padded by hand: rows 0*x <= 1 and zero columns.
std::vector<double> padded_A(const SizedProblem &p) {
  std::vector<double> A(rows * cols, 0.0);
  for (std::size_t j = 0; j < p.shape.n; ++j)
    for (std::size_t i = 0; i < p.shape.m; ++i) A[i + rows * j] = p.A[i + p.lda * j];
  return A;
}

std::vector<double> padded_b(const SizedProblem &p) {
  std::vector<double> b(rows, 1.0);
  for (std::size_t i = 0; i < p.shape.m; ++i) b[i] = p.b[i];
  return b;
}

template <class T>
bool same_bits(const T &x, const T &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// The largest entry of A*lambda - b over the caller's rows, each row summed
// over the padded problem's columns in order.
double caller_max_violation(const std::vector<double> &A, const std::vector<double> &b,
                            const double *lambda, std::size_t m) {
  double largest = -INFINITY;
  for (std::size_t i = 0; i < m; ++i) {
    double row = A[i] * lambda[0];
    for (int j = 1; j < cols; ++j) row = row + A[i + rows * j] * lambda[j];
    if (row - b[i] > largest) largest = row - b[i];
  }
  return largest;
}

polyfeas_settings settings_with_stop(int stop) {
  polyfeas_settings s;
  polyfeas_default_settings(&s);
  s.stop_when_infeasible = stop;
  return s;
}

std::string label(Shape shape, bool infeasible, int stop) {
  return std::to_string(shape.m) + "x" + std::to_string(shape.n) +
         (infeasible ? " infeasible" : " feasible") + ", stop " + std::to_string(stop);
}

// The fields of the padded problem's result that a sized result keeps: the
// iterate's bits. The padded problem runs as many iterations, without the
// early stop, which a sized solve decides on the caller's rows.
void expect_the_padded_iterate(const SizedProblem &p, const polyfeas_settings &settings,
                               const polyfeas_result &sized, const std::string &where) {
  polyfeas_settings padded_settings = settings;
  padded_settings.stop_when_infeasible = 0;
  if (settings.stop_when_infeasible) padded_settings.max_iters = sized.steps;
  polyfeas_result padded;
  const std::vector<double> A = padded_A(p), b = padded_b(p);
  ASSERT_EQ(polyfeas_solve(A.data(), b.data(), &padded_settings, &padded), POLYFEAS_OK) << where;
  for (std::size_t j = 0; j < p.shape.n; ++j)
    EXPECT_TRUE(same_bits(sized.lambda[j], padded.lambda[j])) << where << ", lambda " << j;
  EXPECT_TRUE(same_bits(sized.optval, padded.optval)) << where;
  EXPECT_TRUE(same_bits(sized.gap, padded.gap)) << where;
  EXPECT_EQ(sized.steps, padded.steps) << where;
  EXPECT_EQ(sized.converged, padded.converged) << where;
  EXPECT_TRUE(same_bits(sized.max_violation,
                        caller_max_violation(A, b, sized.lambda, p.shape.m)))
      << where;
  if (p.shape.m == rows && p.shape.n == cols && !settings.stop_when_infeasible)
    EXPECT_TRUE(testing_results::same_fields(sized, padded)) << where << ": every field";
}

void expect_nothing_beyond_the_callers_problem(Shape shape, const polyfeas_result &r,
                                               const std::string &where) {
  for (std::size_t j = shape.n; j < cols; ++j)
    EXPECT_TRUE(same_bits(r.lambda[j], 0.0)) << where << ", lambda " << j;
  for (std::size_t i = shape.m; i < rows; ++i)
    EXPECT_TRUE(same_bits(r.certificate[i], 0.0)) << where << ", certificate " << i;
}

TEST(SizedSolve, ResultsHaveThePaddedProblemsBitsAndSpeakOfTheCallersRows) {
  std::uint64_t seed = 25;
  for (const Shape shape : shapes) {
    for (const bool infeasible : {false, true}) {
      for (const int stop : {0, 1}) {
        const std::string where = label(shape, infeasible, stop);
        const SizedProblem p = sized_problem(shape, shape.m + 3, infeasible, ++seed);
        const polyfeas_settings settings = settings_with_stop(stop);
        polyfeas_result sized;
        ASSERT_EQ(polyfeas_solve_sized(shape.m, shape.n, p.A.data(), p.lda, p.b.data(), &settings,
                                       &sized),
                  POLYFEAS_OK)
            << where;
        expect_the_padded_iterate(p, settings, sized, where);
        expect_nothing_beyond_the_callers_problem(shape, sized, where);
        EXPECT_EQ(sized.verdict, infeasible ? POLYFEAS_INFEASIBLE : POLYFEAS_FEASIBLE) << where;
        if (infeasible && stop) EXPECT_EQ(sized.converged, 0) << where << ": stopped early";
      }
    }
  }
}

// More problems than a chunk, on two threads: each result has the bits of
// its problem solved alone.
TEST(SizedBatch, EveryResultHasTheBitsOfItsSizedSolveAlone) {
  constexpr std::size_t count = 70;
  for (const Shape shape : shapes) {
    for (const int stop : {0, 1}) {
      std::vector<double> A, b;
      std::vector<SizedProblem> problems;
      for (std::size_t k = 0; k < count; ++k) {
        problems.push_back(sized_problem(shape, shape.m, k % 3 == 0, 1000 + k));
        A.insert(A.end(), problems.back().A.begin(), problems.back().A.end());
        b.insert(b.end(), problems.back().b.begin(), problems.back().b.end());
      }
      const polyfeas_settings settings = settings_with_stop(stop);
      std::vector<polyfeas_result> results(count);
      ASSERT_EQ(polyfeas_solve_batch_sized(count, shape.m, shape.n, A.data(), b.data(), &settings,
                                           results.data(), 2),
                POLYFEAS_OK);
      for (std::size_t k = 0; k < count; ++k) {
        polyfeas_result alone;
        ASSERT_EQ(polyfeas_solve_sized(shape.m, shape.n, problems[k].A.data(), shape.m,
                                       problems[k].b.data(), &settings, &alone),
                  POLYFEAS_OK);
        EXPECT_TRUE(testing_results::same_fields(results[k], alone))
            << label(shape, k % 3 == 0, stop) << ", problem " << k;
      }
    }
  }
}

struct Refusal {
  std::size_t m, n, lda;
};

TEST(SizedSolve, SizesOutOfRangeAreRefusedAndNothingIsWritten) {
  const Refusal refusals[] = {{0, 8, 42}, {43, 8, 43}, {42, 0, 42}, {42, 9, 42},
                              {10, 8, 9}, {1, 1, SIZE_MAX}};
  const std::vector<double> A(rows * (cols + 1) + 1, 1.0), b(rows + 1, 1.0);
  for (const Refusal refusal : refusals) {
    const std::string where = std::to_string(refusal.m) + "x" + std::to_string(refusal.n) +
                              ", lda " + std::to_string(refusal.lda);
    polyfeas_result untouched, result;
    std::memset(&untouched, 0x5a, sizeof untouched);
    result = untouched;
    EXPECT_EQ(polyfeas_solve_sized(refusal.m, refusal.n, A.data(), refusal.lda, b.data(), nullptr,
                                   &result),
              POLYFEAS_BAD_ARGUMENT)
        << where;
    if (refusal.lda != refusal.m) continue;
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}}) {
      EXPECT_EQ(polyfeas_solve_batch_sized(count, refusal.m, refusal.n, A.data(), b.data(),
                                           nullptr, &result, 0),
                POLYFEAS_BAD_ARGUMENT)
          << where << ", batch of " << count;
    }
    EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0) << where;
  }
}

}  // namespace
