#include "proofs/purification.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace polyfeas {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// ---- Purified certificates: few rows, A'y nearly or exactly zero -----------------

// A contradiction among few rows (a row and its opposite, say) is often
// proven exactly by a y on those rows alone, while the duals of the iterate
// spread their mass over others and leave A'y a little off zero. Keeping
// the `count` rows of most dual mass, y is projected onto the y's of those
// rows with A'y = 0 (by Gram-Schmidt, twice, on the columns of A there);
// entries driven below zero are dropped. False where nothing is left.
bool projected_on_rows(const double *A, const double *y, const int *rows, int count,
                       double *projected) {
  constexpr int most_rows = 10;
  // Each row on the scale of its largest entry (times a power of two, which
  // is exact), and its entry of y on the inverse scale: the same A'y, but a
  // projection that rows on other scales do not swamp.
  double row_scale[most_rows];
  for (int k = 0; k < count; ++k) {
    double largest = 0.0;
    for (int j = 0; j < n_primal; ++j)
      largest = std::fmax(largest, std::fabs(A[rows[k] + n_ineq * j]));
    row_scale[k] =
        largest > 0.0 && largest < infinity ? std::ldexp(1.0, -std::ilogb(largest)) : 1.0;
  }
  double basis[n_primal][most_rows];
  int basis_size = 0;
  for (int j = 0; j < n_primal; ++j) {
    double *column = basis[basis_size];
    double norm_squared = 0.0;
    for (int k = 0; k < count; ++k) {
      column[k] = A[rows[k] + n_ineq * j] * row_scale[k];
      norm_squared = norm_squared + column[k] * column[k];
    }
    if (!(norm_squared > 0.0 && norm_squared < infinity)) continue;
    for (int pass = 0; pass < 2; ++pass) {
      for (int q = 0; q < basis_size; ++q) {
        double along = 0.0;
        for (int k = 0; k < count; ++k) along = along + basis[q][k] * column[k];
        for (int k = 0; k < count; ++k) column[k] = column[k] - along * basis[q][k];
      }
    }
    double left = 0.0;
    for (int k = 0; k < count; ++k) left = left + column[k] * column[k];
    if (!(left > 1e-24 * norm_squared)) continue;  // within rounding of the columns before
    const double norm = std::sqrt(left);
    for (int k = 0; k < count; ++k) column[k] = column[k] / norm;
    ++basis_size;
  }
  double entry[most_rows];
  for (int k = 0; k < count; ++k) entry[k] = y[rows[k]] / row_scale[k];
  for (int pass = 0; pass < 2; ++pass) {
    for (int q = 0; q < basis_size; ++q) {
      double along = 0.0;
      for (int k = 0; k < count; ++k) along = along + basis[q][k] * entry[k];
      for (int k = 0; k < count; ++k) entry[k] = entry[k] - along * basis[q][k];
    }
  }
  for (int i = 0; i < n_ineq; ++i) projected[i] = 0.0;
  bool any = false;
  for (int k = 0; k < count; ++k) {
    const double weight = entry[k] * row_scale[k];
    if (!(weight > 0.0 && weight < infinity)) continue;
    projected[rows[k]] = weight;
    any = true;
  }
  return any;
}

// y with each entry rounded to a multiple of 2^-30 times its largest: a
// certificate of simple ratios (1:1 for a row and its opposite) that the
// projection found to within rounding becomes exact.
void snapped(const double *y, double *out) {
  double largest = 0.0;
  for (int i = 0; i < n_ineq; ++i) largest = y[i] > largest ? y[i] : largest;
  const double unit = std::ldexp(1.0, std::ilogb(largest) - 30);
  for (int i = 0; i < n_ineq; ++i) out[i] = std::nearbyint(y[i] / unit) * unit;
}

// y in the ratios of its entries to the smallest positive one, each ratio
// rounded to a multiple of 2^-20, then times 1 / (their sum) rounded to 26
// bits: rows a and -1.5 a, whose certificate weighs them 3:2, keep that
// ratio exactly (A'y = 0 exactly), where a division of each entry by the
// sum would round 0.6 and 0.4 apart. The sum is 1 within 2^-25. False where
// y has no positive entry, or the ratios do not stay finite.
bool in_exact_ratios(const double *y, double *out) {
  double smallest = infinity;
  for (int i = 0; i < n_ineq; ++i)
    if (y[i] > 0.0 && y[i] < smallest) smallest = y[i];
  if (!(smallest < infinity)) return false;
  double total = 0.0;
  for (int i = 0; i < n_ineq; ++i) {
    out[i] = y[i] > 0.0 ? std::nearbyint(std::ldexp(y[i] / smallest, 20)) : 0.0;
    total = total + out[i];
  }
  if (!(total < 0x1p1000)) return false;
  const double inverse = 1.0 / total;
  const int shift = 25 - std::ilogb(inverse);
  const double unit = std::ldexp(std::nearbyint(std::ldexp(inverse, shift)), -shift);
  for (int i = 0; i < n_ineq; ++i) out[i] = out[i] * unit;
  return true;
}

// The proof of a candidate y >= 0 kept as it is.
InfeasibilityProof proof_as_it_is(const double *A, const double *b, const double *candidate) {
  InfeasibilityProof proof{};
  std::copy(candidate, candidate + n_ineq, proof.y);
  proof.radius = proven_radius(A, b, proof.y);
  return proof.radius > 0.0 ? proof : InfeasibilityProof{};
}

// The rows of y's largest entries, largest first (ties by row), at most `most`.
int rows_by_mass(const double *y, int *rows, int most) {
  int count = 0;
  for (int i = 0; i < n_ineq; ++i) {
    if (!(y[i] > 0.0)) continue;
    if (count == most && !(y[i] > y[rows[most - 1]])) continue;
    int k = count < most ? count++ : most - 1;
    for (; k > 0 && y[i] > y[rows[k - 1]]; --k) rows[k] = rows[k - 1];
    rows[k] = i;
  }
  return count;
}

// The proof of a candidate y >= 0, normalized as every certificate is.
InfeasibilityProof proof_of(const double *A, const double *b, const double *candidate) {
  InfeasibilityProof proof{};
  if (!scaled_duals(candidate, proof.y)) return InfeasibilityProof{};
  proof.radius = proven_radius(A, b, proof.y);
  return proof;
}

// The fewest of the rows (in this order, as in projected_on_rows: each on
// the scale of its largest entry) that may be linearly dependent, at least
// 2; count + 1 where none are. Rows that are far from dependent have no y
// with A'y = 0 on them, and the projection onto those leaves only rounding,
// so the sizes below are passed over. A row is taken as dependent on those
// before it where its part outside their span is below 1e-3 of its norm (a
// margin far above the projection's 1e-12), and where it is zero or not
// finite.
int first_dependent_rows(const double *A, const int *rows, int count) {
  double basis[n_primal][n_primal];
  for (int k = 0; k < count; ++k) {
    if (k == n_primal) return k + 1;  // more rows than columns
    double largest = 0.0;
    for (int j = 0; j < n_primal; ++j)
      largest = std::fmax(largest, std::fabs(A[rows[k] + n_ineq * j]));
    if (!(largest > 0.0 && largest < infinity)) return k + 1 > 2 ? k + 1 : 2;
    const double scale = std::ldexp(1.0, -std::ilogb(largest));
    double *row = basis[k];
    double norm_squared = 0.0;
    for (int j = 0; j < n_primal; ++j) {
      row[j] = A[rows[k] + n_ineq * j] * scale;
      norm_squared = norm_squared + row[j] * row[j];
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (int q = 0; q < k; ++q) {
        double along = 0.0;
        for (int j = 0; j < n_primal; ++j) along = along + basis[q][j] * row[j];
        for (int j = 0; j < n_primal; ++j) row[j] = row[j] - along * basis[q][j];
      }
    }
    double left = 0.0;
    for (int j = 0; j < n_primal; ++j) left = left + row[j] * row[j];
    if (!(left > 1e-6 * norm_squared)) return k + 1 > 2 ? k + 1 : 2;
    const double norm = std::sqrt(left);
    for (int j = 0; j < n_primal; ++j) row[j] = row[j] / norm;
  }
  return count + 1;
}

}  // namespace

bool mass_is_concentrated(const double *z) {
  double total = 0.0, largest = 0.0;
  for (int i = 0; i < n_ineq; ++i) {
    total = total + z[i];
    largest = z[i] > largest ? z[i] : largest;
  }
  return largest * 4.0 >= total;
}

InfeasibilityProof purified(const double *A, const double *b, const double *y,
                            const InfeasibilityProof &best_so_far, double radius_goal,
                            int most_rows) {
  int rows[10];
  const int count = rows_by_mass(y, rows, most_rows < 10 ? most_rows : 10);
  InfeasibilityProof best = best_so_far;
  for (int size = first_dependent_rows(A, rows, count); size <= count; ++size) {
    double projected[n_ineq], rounded[n_ineq];
    if (!projected_on_rows(A, y, rows, size, projected)) continue;
    snapped(projected, rounded);
    InfeasibilityProof proof_of_projected{};
    for (const double *candidate : {rounded, projected}) {
      const InfeasibilityProof proof = proof_of(A, b, candidate);
      if (candidate == projected) proof_of_projected = proof;
      if (proof.radius > best.radius) best = proof;
      if (radius_meets_goal(best.radius, radius_goal)) return best;
    }
    // Last, where the projected y proves b'y < 0 but its radius falls
    // short: the same rows in exact ratios, whose A'y may be exactly zero.
    double ratios[n_ineq];
    if (!(proof_of_projected.radius > 0.0) || !in_exact_ratios(projected, ratios)) continue;
    const InfeasibilityProof proof = proof_as_it_is(A, b, ratios);
    if (proof.radius > best.radius) best = proof;
    if (radius_meets_goal(best.radius, radius_goal)) return best;
  }
  return best;
}

}  // namespace polyfeas
