// The feasibility proofs of problems side by side (proofs/feasibility_lanes.h): each
// lane's rounded rows have the bits of rounded_rows on its problem, and the
// quick case taken in lanes never says a row holds that slack_proven, or the
// exact sum, does not.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "proofs/feasibility.h"
#include "proofs/infeasibility.h"
#include "proofs/feasibility_lanes.h"
#include "random.h"

namespace {

using polyfeas::n_ineq;
using polyfeas::n_primal;

constexpr int width = 2;  // the lanes every build of the tests has
using T = lanes<width>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// One problem's A (column-major), b and lambda.
struct Rows {
  std::vector<double> A = std::vector<double>(n_ineq * n_primal, 0.0);
  std::vector<double> b = std::vector<double>(n_ineq, 0.0);
  std::vector<double> lambda = std::vector<double>(n_primal, 0.0);
};

// Problems in lanes, and the rounded rows formed in lanes.
struct InLanes {
  T A[n_ineq * n_primal];
  T b[n_ineq];
  T lambda[n_primal];
  RoundedLaneRows<T> rows;

  explicit InLanes(const Rows (&problems)[width]) {
    for (int c = 0; c < width; ++c) {
      for (int e = 0; e < n_ineq * n_primal; ++e) A[e][c] = problems[c].A[e];
      for (int i = 0; i < n_ineq; ++i) b[i][c] = problems[c].b[i];
      for (int j = 0; j < n_primal; ++j) lambda[j][c] = problems[c].lambda[j];
    }
    round_lane_rows(A, lambda, rows);
  }
  polyfeas::RoundedRows of_lane(int c) const {
    polyfeas::RoundedRows lane;
    for (int i = 0; i < n_ineq; ++i) {
      lane.value[i] = rows.value[i][c];
      lane.magnitude[i] = rows.magnitude[i][c];
    }
    return lane;
  }
};

TEST(LaneProofs, RoundedRowsHaveTheBitsOfEachProblemsOwn) {
  testing_random::Random random(0x1a9f);
  const double specials[] = {-0.0, 0.0, inf, -inf, nan_value, 5e-324, -1e-310, 1e308, -1e300};
  for (int round = 0; round < 50; ++round) {
    Rows problems[width];
    for (Rows &p : problems) {
      for (double &a : p.A) a = random.normal();
      for (double &x : p.lambda) x = random.normal() * 10;
      // Now and then a value no arithmetic shortcut survives.
      p.A[round % (n_ineq * n_primal)] = specials[round % std::size(specials)];
      p.lambda[round % n_primal] = specials[(round + 3) % std::size(specials)];
    }
    const InLanes lanes(problems);
    for (int c = 0; c < width; ++c) {
      const polyfeas::RoundedRows expected =
          polyfeas::rounded_rows(problems[c].A.data(), problems[c].lambda.data());
      const polyfeas::RoundedRows actual = lanes.of_lane(c);
      EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
          << "round " << round << ", lane " << c;
    }
  }
}

// Every row but the first holds with room: row i is lambda_0 <= 10 + i.
Rows with_room() {
  Rows p;
  for (int i = 0; i < n_ineq; ++i) {
    p.A[i] = 1.0;
    p.b[i] = 10.0 + i;
  }
  p.lambda[0] = 1.0;
  return p;
}

struct FirstRowCase {
  const char *name;
  double a0, a1;       // row 0's entries of columns 0 and 1
  double lambda1;      // lambda_1 (lambda_0 is 1)
  double b0;
  bool quick;          // the quick case takes it
};

const FirstRowCase first_row_cases[] = {
    {"with room", 1.0, 0.0, 0.0, 2.0, true},
    {"rounded onto b, exactly above it", 1.0, 1.0, 0x1p-60, 1.0, false},
    {"below b by less than the room, exactly below", 1.0, 0.0, 0.0, 1.0 + 0x1p-52, false},
    {"b infinite", 1.0, 0.0, 0.0, inf, false},
    {"b NaN", 1.0, 0.0, 0.0, nan_value, false},
    {"A NaN", nan_value, 0.0, 0.0, 2.0, false},
    {"magnitude below the range of the quick case", 0x1p-1010, 0.0, 0.0, 1.0, false},
    {"products that overflow", 1e300, 1e300, 1e300, inf, false},
    {"above b", 1.0, 0.0, 0.0, 0.5, false},
};

TEST(LaneProofs, TheQuickCaseTakesOnlyRowsWithRoomThatSlackProvenProves) {
  for (const FirstRowCase &row : first_row_cases) {
    SCOPED_TRACE(row.name);
    Rows problems[width];
    for (int c = 0; c < width; ++c) problems[c] = with_room();
    // Lane 0 holds the case, the other lanes the problem with room.
    problems[0].A[0] = row.a0;
    problems[0].A[n_ineq] = row.a1;
    problems[0].lambda[1] = row.lambda1;
    problems[0].b[0] = row.b0;
    const InLanes lanes(problems);
    const auto quick = rows_hold_with_room(lanes.b, lanes.rows, n_ineq);
    EXPECT_EQ(quick[0] != 0, row.quick);
    for (int c = 1; c < width; ++c) EXPECT_NE(quick[c], 0) << "lane " << c;
    for (int c = 0; c < width; ++c)
      if (quick[c])
        EXPECT_TRUE(polyfeas::slack_proven(problems[c].A.data(), problems[c].b.data(),
                                           problems[c].lambda.data(), lanes.of_lane(c), 0.0))
            << "lane " << c;
    // Rows from row_count on take no part.
    EXPECT_NE(rows_hold_with_room(lanes.b, lanes.rows, 0)[0], 0);
  }
}

}  // namespace
