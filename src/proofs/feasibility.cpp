#include "proofs/feasibility.h"

#include <cmath>

#include "proofs/rounding.h"

namespace polyfeas {
namespace {

using namespace rounding;

// Whether row i of A*lambda - b + margin is exactly <= 0, summed exactly;
// false where that cannot be done safely.
bool row_holds_exactly(const double *A, const double *b, const double *lambda, int i,
                       double margin) {
  if (!(std::fabs(b[i]) < largest_exact_term && margin < largest_exact_term)) return false;
  ExactSum<2 * n_primal + 2> sum;
  sum.add(margin);
  for (int j = 0; j < n_primal; ++j) {
    double p, e;
    if (!two_product(A[i + n_ineq * j], lambda[j], p, e)) return false;
    sum.add(p);
    sum.add(e);
  }
  sum.add(-b[i]);
  for (int k = 0; k < sum.count; ++k)
    if (!std::isfinite(sum.component[k])) return false;
  return sum.sign() <= 0;
}

// What the rounded row with its error bound proves of its inequality: that
// it holds (the exact row is at most value + bound, and that is at most the
// right-hand side), that it fails (value - bound is above it), or neither.
// An infinite right-hand side is not taken as a bound that always holds:
// nothing non-finite is proven.
//
// Most rows have room to spare, and a margin of twice the bound needs no
// outward steps: for a magnitude m >= 2^-1000 the bound is below
// 2^-47 m (1 + 2^-21), and a rounded margin of at least 2^-46 m (a normal
// number) is within a factor 1 - 2^-53 of the exact one.
enum class RowProof { holds, fails, undecided };

RowProof row_proof_by_bound(const RoundedSum &row, double right_hand_side) {
  if (!std::isfinite(right_hand_side)) return RowProof::fails;
  if (row.value <= right_hand_side) {
    const double margin = right_hand_side - row.value;
    if (row.magnitude >= room_from && row.magnitude < infinity &&
        margin >= row.magnitude * room_per_magnitude)
      return RowProof::holds;
    return below(margin) >= error_bound(row) ? RowProof::holds : RowProof::undecided;
  }
  const double bound = error_bound(row);
  if (!(bound < infinity)) return RowProof::fails;  // nothing to be proven of it
  return below(row.value - right_hand_side) > bound ? RowProof::fails : RowProof::undecided;
}

}  // namespace

RoundedRows rounded_rows(const double *A, const double *lambda) {
  // Rows side by side, so that the rows of one column go through the vector
  // lanes together.
  RoundedRows rows;
  for (int i = 0; i < n_ineq; ++i) {
    const double product = A[i] * lambda[0];
    rows.value[i] = product;
    rows.magnitude[i] = std::fabs(product);
  }
  for (int j = 1; j < n_primal; ++j) {
    for (int i = 0; i < n_ineq; ++i) {
      const double product = A[i + n_ineq * j] * lambda[j];
      rows.value[i] = rows.value[i] + product;
      rows.magnitude[i] = rows.magnitude[i] + std::fabs(product);
    }
  }
  return rows;
}

bool feasibility_proven(const double *A, const double *b, const double *lambda,
                        const RoundedRows &rows, int row_count) {
  return slack_proven(A, b, lambda, rows, 0.0, row_count);
}

bool slack_proven(const double *A, const double *b, const double *lambda, const RoundedRows &rows,
                  double margin, int row_count) {
  for (int i = 0; i < row_count; ++i) {
    // Below b_i - margin exactly: a row proven below it has its slack.
    const double right_hand_side = margin == 0.0 ? b[i] : below(b[i] - margin);
    switch (row_proof_by_bound({rows.value[i], rows.magnitude[i]}, right_hand_side)) {
      case RowProof::holds:
        break;
      case RowProof::fails:
        if (margin == 0.0) return false;
        [[fallthrough]];  // failing the rounded-down side proves nothing of the row
      case RowProof::undecided:
        if (!row_holds_exactly(A, b, lambda, i, margin)) return false;
        break;
    }
  }
  return true;
}

}  // namespace polyfeas
