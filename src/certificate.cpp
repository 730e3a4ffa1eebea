// The proofs of certificate.h.
//
// A rounded sum of n <= 42 rounded products a_k b_k, added in order, is
// within gamma_n * sum |a_k b_k| + 2 n eta of the exact sum (gamma_n =
// n u / (1 - n u), u = 2^-53, eta = 2^-1075 the largest error of a product
// that underflows); and sum |a_k b_k| <= t / (1 - u)^n + n eta / (1 - u) for
// the rounded sum t of the rounded |a_k b_k|. So |error| <= 2^-47 t + 2^-1068
// with room to spare: gamma_42 (1 + gamma_42) < 4.7e-15 < 2^-47 = 7.1e-15,
// and 3 * 42 eta < 2^-1068.
#include "certificate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace polyfeas {
namespace {

constexpr double error_per_magnitude = room_per_magnitude / 2;
constexpr double error_floor = 0x1p-1068;
constexpr double infinity = std::numeric_limits<double>::infinity();

// The neighbours of a rounded result, as std::nextafter gives them toward
// +Inf and -Inf (which the library does not inline): one of them lies beyond
// the exact value of the operation, whichever way round to nearest went.
// Stepping the bits of a finite double away from zero gives the next larger
// magnitude, Inf after the largest; toward zero the next smaller one.
double above(double x) {
  if (std::isnan(x) || x == infinity) return x;
  if (x == 0.0) return std::numeric_limits<double>::denorm_min();
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}
double below(double x) { return -above(-x); }

// A rounded sum of products and the rounded sum of their magnitudes, which
// bounds its error.
struct RoundedSum {
  double value = 0.0;
  double magnitude = 0.0;
};

void add_product(RoundedSum &sum, double a, double b) {
  const double product = a * b;
  sum.value = sum.value + product;
  sum.magnitude = sum.magnitude + std::fabs(product);
}

// An upper bound on |exact sum - sum.value|; Inf where the sums overflowed
// or met a value that is not finite.
double error_bound(const RoundedSum &sum) {
  if (!std::isfinite(sum.value) || !std::isfinite(sum.magnitude)) return infinity;
  return above(above(sum.magnitude * error_per_magnitude) + error_floor);
}

// ---- Exact sums, for the rows that the bound cannot decide -----------------------

// Knuth's TwoSum: s + e == a + b exactly, for any finite a, b whose sum does
// not overflow.
void two_sum(double a, double b, double &s, double &e) {
  s = a + b;
  const double b_virtual = s - a;
  const double a_virtual = s - b_virtual;
  e = (a - a_virtual) + (b - b_virtual);
}

// Dekker's split: hi + lo == a, each with at most 26 significant bits, for
// |a| <= 2^995 (so that the scaled value cannot overflow).
void split(double a, double &hi, double &lo) {
  const double scaled = 134217729.0 * a;  // 2^27 + 1
  hi = scaled - (scaled - a);
  lo = a - hi;
}

constexpr double largest_exact_factor = 0x1p995;
// Products at least this large (or exactly zero) have an error term that is
// itself a double: no bit of it falls below the subnormal range.
constexpr double smallest_exact_product = 0x1p-960;
// Below this, a sum of up to 84 terms and its partial sums cannot overflow.
constexpr double largest_exact_term = 0x1p1000;

// Dekker's TwoProduct without a fused multiply-add: p + e == a * b exactly;
// false where that cannot be guaranteed.
bool two_product(double a, double b, double &p, double &e) {
  p = a * b;
  e = 0.0;
  if (a == 0.0 || b == 0.0) return true;
  if (!(std::fabs(a) <= largest_exact_factor && std::fabs(b) <= largest_exact_factor))
    return false;
  if (!(std::fabs(p) >= smallest_exact_product && std::fabs(p) < largest_exact_term))
    return false;
  double a_hi, a_lo, b_hi, b_lo;
  split(a, a_hi, a_lo);
  split(b, b_hi, b_lo);
  e = (((a_hi * b_hi - p) + a_hi * b_lo) + a_lo * b_hi) + a_lo * b_lo;
  return true;
}

// A sum of doubles kept exactly as a nonoverlapping expansion, smallest
// component first (Shewchuk's Grow-Expansion, which needs round to nearest
// with ties to even: the default).
template <int capacity>
struct ExactSum {
  double component[capacity];
  int count = 0;

  void add(double x) {
    if (x == 0.0) return;  // nothing to add, and no component to carry
    for (int k = 0; k < count; ++k) two_sum(x, component[k], x, component[k]);
    component[count++] = x;
  }

  // The sign of the exact sum: that of its largest nonzero component, which
  // outweighs all the others together.
  int sign() const {
    for (int k = count - 1; k >= 0; --k)
      if (component[k] != 0.0) return component[k] > 0.0 ? 1 : -1;
    return 0;
  }
};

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

// Whether column j of A'y, plus offset, is exactly zero, summed exactly;
// false where that cannot be done safely.
bool column_is_exactly_zero(const double *A, const double *y, int j, double offset = 0.0) {
  ExactSum<2 * n_ineq + 1> sum;
  sum.add(offset);
  for (int i = 0; i < n_ineq; ++i) {
    double p, e;
    if (!two_product(A[i + n_ineq * j], y[i], p, e)) return false;
    sum.add(p);
    sum.add(e);
  }
  for (int k = 0; k < sum.count; ++k)
    if (!std::isfinite(sum.component[k])) return false;
  return sum.sign() == 0;
}

// y = z / sum(z); false where z has an entry that is negative or not
// finite, or sums to nothing.
bool scaled_duals(const double *z, double *y) {
  double total = 0.0;
  for (int i = 0; i < n_ineq; ++i) {
    if (!(z[i] >= 0.0 && z[i] < infinity)) return false;
    total = total + z[i];
  }
  if (!(total > 0.0 && total < infinity)) return false;
  for (int i = 0; i < n_ineq; ++i) y[i] = z[i] / total + 0.0;  // + 0.0: no -0
  return true;
}

// A lower bound on -b'y / norm(A'y) for y >= 0; 0 where b'y < 0 is not proven.
double proven_radius(const double *A, const double *b, const double *y) {
  RoundedSum weighted_b;
  for (int i = 0; i < n_ineq; ++i) add_product(weighted_b, b[i], y[i]);
  const double b_error = error_bound(weighted_b);
  if (!(b_error < infinity)) return 0.0;
  const double b_upper = above(weighted_b.value + b_error);
  if (!(b_upper < 0.0)) return 0.0;
  const double gap_lower = -b_upper;  // -b'y >= gap_lower > 0

  // Columns side by side: each its own sum in ascending rows.
  RoundedSum column[n_primal];
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < n_primal; ++j) add_product(column[j], A[i + n_ineq * j], y[i]);
  bool rounded_to_zero = true;
  double norm_squared_upper = 0.0;
  for (int j = 0; j < n_primal; ++j) {
    const double error = error_bound(column[j]);
    if (!(error < infinity)) return 0.0;
    if (column[j].value != 0.0) rounded_to_zero = false;
    const double entry_upper = above(std::fabs(column[j].value) + error);
    norm_squared_upper = above(norm_squared_upper + above(entry_upper * entry_upper));
  }
  // An exactly zero A'y rounds to zero; that it is exactly zero takes exact sums.
  if (rounded_to_zero) {
    bool exactly_zero = true;
    for (int j = 0; j < n_primal && exactly_zero; ++j)
      exactly_zero = column_is_exactly_zero(A, y, j);
    if (exactly_zero) return infinity;
  }
  if (!(norm_squared_upper < infinity)) return 0.0;
  const double norm_upper = above(std::sqrt(norm_squared_upper));
  const double radius = below(gap_lower / norm_upper);
  return radius > 0.0 ? radius : 0.0;
}

// ---- A better certificate from the same duals ------------------------------------

// The interior-point duals of an infeasible problem weigh the contradictory
// rows most, but the regularized KKT solves leave a residual A'z of about
// kkt_reg times z, which caps the radius that z proves near 1/kkt_reg. One
// step of affine scaling toward A'y = 0 removes most of it while keeping
// y >= 0: y_i (1 - a_i'w) with (A' D A) w = A'y, D = diag(y), so that each
// entry moves in proportion to itself. The step is plain rounded arithmetic:
// the proof of whichever certificate is kept is formed afterwards.
// Only the first `columns` columns of A take part (those of a smaller
// problem: the others are zero, and A' D A would be singular).
bool affine_scaling_step(const double *A, const double *y, double *stepped,
                         const double *offset = nullptr, int columns = n_primal) {
  // Toward A'y = -offset where one is given: the residual is offset + A'y.
  double residual[n_primal] = {};
  if (offset != nullptr) std::copy(offset, offset + columns, residual);
  double normal[n_primal][n_primal] = {};  // A' D A, lower triangle
  for (int i = 0; i < n_ineq; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double weighted = A[i + n_ineq * j] * y[i];
      residual[j] = residual[j] + weighted;
      for (int k = 0; k <= j; ++k) normal[j][k] = normal[j][k] + weighted * A[i + n_ineq * k];
    }
  }
  // Cholesky, in place; a pivot that is not positive leaves y as it is.
  for (int j = 0; j < columns; ++j) {
    double pivot = normal[j][j];
    for (int k = 0; k < j; ++k) pivot = pivot - normal[j][k] * normal[j][k];
    if (!(pivot > 0.0 && pivot < infinity)) return false;
    normal[j][j] = std::sqrt(pivot);
    for (int l = j + 1; l < columns; ++l) {
      double entry = normal[l][j];
      for (int k = 0; k < j; ++k) entry = entry - normal[l][k] * normal[j][k];
      normal[l][j] = entry / normal[j][j];
    }
  }
  double w[n_primal];
  for (int j = 0; j < columns; ++j) {
    double entry = residual[j];
    for (int k = 0; k < j; ++k) entry = entry - normal[j][k] * w[k];
    w[j] = entry / normal[j][j];
  }
  for (int j = columns - 1; j >= 0; --j) {
    double entry = w[j];
    for (int k = j + 1; k < columns; ++k) entry = entry - normal[k][j] * w[k];
    w[j] = entry / normal[j][j];
  }
  for (int i = 0; i < n_ineq; ++i) {
    double moved = 0.0;
    for (int j = 0; j < columns; ++j) moved = moved + A[i + n_ineq * j] * w[j];
    const double entry = y[i] * (1.0 - moved);
    if (std::isnan(entry)) return false;
    stepped[i] = entry > 0.0 ? entry : 0.0;
  }
  return true;
}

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

// Whether one entry of z >= 0 holds at least a quarter of their sum, as
// rounded; the batches' lanes ask the same (iteration.h).
bool mass_is_concentrated(const double *z) {
  double total = 0.0, largest = 0.0;
  for (int i = 0; i < n_ineq; ++i) {
    total = total + z[i];
    largest = z[i] > largest ? z[i] : largest;
  }
  return largest * 4.0 >= total;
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

// The best proof among the purified y's on the 2, 3, ... most_rows (at most
// 10: a contradiction among 8 columns takes at most 9 rows) rows of most mass,
// each as snapped and as projected, until one meets the goal; best_so_far
// where none improves on it.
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

// ---- Objective bounds by weak duality ---------------------------------------------

// An upper bound on b'y; Inf where the sum is not finite.
double weighted_b_upper(const double *b, const double *y) {
  RoundedSum weighted_b;
  for (int i = 0; i < n_ineq; ++i) add_product(weighted_b, b[i], y[i]);
  const double error = error_bound(weighted_b);
  if (!(error < infinity)) return infinity;
  return above(weighted_b.value + error);
}

// The bound that one y >= 0 proves. Each entry of c + A'y is the sum of c_j
// and 42 products, 43 terms: gamma_43 (1 + gamma_43) < 4.8e-15 still lies
// below the 2^-47 of error_bound.
ObjectiveBound objective_bound_of(const double *A, const double *b, const double *c,
                                  const double *y, double radius) {
  const ObjectiveBound nothing{-infinity, radius};
  const double b_upper = weighted_b_upper(b, y);
  if (!(b_upper < infinity)) return nothing;
  RoundedSum column[n_primal];
  for (int j = 0; j < n_primal; ++j) add_product(column[j], c[j], 1.0);
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < n_primal; ++j) add_product(column[j], A[i + n_ineq * j], y[i]);
  bool rounded_to_zero = true;
  double norm_squared_upper = 0.0;
  for (int j = 0; j < n_primal; ++j) {
    const double error = error_bound(column[j]);
    if (!(error < infinity)) return nothing;
    if (column[j].value != 0.0) rounded_to_zero = false;
    const double entry_upper = above(std::fabs(column[j].value) + error);
    norm_squared_upper = above(norm_squared_upper + above(entry_upper * entry_upper));
  }
  if (rounded_to_zero) {
    bool exactly_zero = true;
    for (int j = 0; j < n_primal && exactly_zero; ++j)
      exactly_zero = column_is_exactly_zero(A, y, j, c[j]);
    if (exactly_zero) return {-b_upper, infinity};
  }
  if (!(norm_squared_upper < infinity) || !(radius < infinity)) return nothing;
  const double slack_upper = above(above(std::sqrt(norm_squared_upper)) * radius);
  const double bound = below(-b_upper - slack_upper);
  return std::isnan(bound) ? nothing : ObjectiveBound{bound, radius};
}

// z >= 0 on rows 0 .. rows - 1 and 0 on the others; false where an entry is
// negative or not finite.
bool nonnegative_duals(const double *z, int rows, double *y) {
  for (int i = 0; i < n_ineq; ++i) {
    const double entry = i < rows ? z[i] : 0.0;
    if (!(entry >= 0.0 && entry < infinity)) return false;
    y[i] = entry + 0.0;  // + 0.0: no -0
  }
  return true;
}

}  // namespace

ObjectiveBound objective_bound(const double *A, const double *b, const double *c,
                               const double *z, double radius, int rows) {
  double y[n_ineq];
  if (!nonnegative_duals(z, rows, y)) return {-infinity, radius};
  ObjectiveBound best = objective_bound_of(A, b, c, y, radius);
  // Two steps: the first removes most of the residual, the second most of
  // what the clipping of entries at 0 and the rounding of the first leave.
  for (int step = 0; step < 2 && best.radius < infinity; ++step) {
    double stepped[n_ineq];
    if (!affine_scaling_step(A, y, stepped, c)) break;
    for (int i = rows; i < n_ineq; ++i) stepped[i] = 0.0;
    std::copy(stepped, stepped + n_ineq, y);
    const ObjectiveBound candidate = objective_bound_of(A, b, c, y, radius);
    if (candidate.radius > best.radius ||
        (candidate.radius == best.radius && candidate.bound > best.bound))
      best = candidate;
  }
  return best;
}


// ---- The nearest point and the deepest point ----------------------------------

namespace {

// A lower bound on y'(A x_ref - b): each row a_i'x_ref - b_i bounded below
// (9 terms), then the weighted sum of those bounds (42 terms); -Inf where a
// sum is not finite.
double weighted_offsets_lower(const double *A, const double *b, const double *x_ref,
                              const double *y) {
  RoundedSum weighted;
  for (int i = 0; i < n_ineq; ++i) {
    if (y[i] == 0.0) continue;
    RoundedSum row;
    for (int j = 0; j < n_primal; ++j) add_product(row, A[i + n_ineq * j], x_ref[j]);
    add_product(row, b[i], -1.0);
    const double error = error_bound(row);
    if (!(error < infinity)) return -infinity;
    add_product(weighted, y[i], below(row.value - error));
  }
  const double error = error_bound(weighted);
  if (!(error < infinity)) return -infinity;
  return below(weighted.value - error);
}

// An upper bound on |A'y|^2, and the rounded A'y; Inf where a sum is not
// finite. Only the first `columns` columns are taken.
double columns_norm_squared_upper(const double *A, const double *y, int columns,
                                  bool *rounded_to_zero = nullptr) {
  double norm_squared_upper = 0.0;
  bool zero = true;
  for (int j = 0; j < columns; ++j) {
    RoundedSum column;
    for (int i = 0; i < n_ineq; ++i) add_product(column, A[i + n_ineq * j], y[i]);
    const double error = error_bound(column);
    if (!(error < infinity)) return infinity;
    if (column.value != 0.0) zero = false;
    const double entry_upper = above(std::fabs(column.value) + error);
    norm_squared_upper = above(norm_squared_upper + above(entry_upper * entry_upper));
  }
  if (rounded_to_zero != nullptr) *rounded_to_zero = zero;
  return norm_squared_upper;
}

// The dual function at y >= 0, bounded below: y'(A x_ref - b) - 1/2 |A'y|^2.
double nearest_bound_of(const double *A, const double *b, const double *x_ref, const double *y) {
  const double offsets = weighted_offsets_lower(A, b, x_ref, y);
  const double norm_squared = columns_norm_squared_upper(A, y, n_primal);
  const double bound = below(offsets - 0.5 * norm_squared);  // the halving is exact
  return std::isnan(bound) ? -infinity : bound;
}

// Bounds on |a_i| (over the first `columns` columns): below and above.
struct NormBounds {
  double lower;
  double upper;
};

NormBounds row_norm_bounds(const double *A, int i, int columns) {
  RoundedSum squares;
  for (int j = 0; j < columns; ++j) add_product(squares, A[i + n_ineq * j], A[i + n_ineq * j]);
  const double error = error_bound(squares);
  if (!(error < infinity)) return {0.0, infinity};
  const double low = below(squares.value - error);
  return {low > 0.0 ? below(std::sqrt(low)) : 0.0, above(std::sqrt(above(squares.value + error)))};
}

// A lower bound on the slack b_i - a_i'lambda; -Inf where it is not finite.
double slack_lower(const double *A, const double *b, const double *lambda, int i) {
  RoundedSum row;
  add_product(row, b[i], 1.0);
  for (int j = 0; j < n_primal; ++j) add_product(row, A[i + n_ineq * j], -lambda[j]);
  const double error = error_bound(row);
  if (!(error < infinity)) return -infinity;
  return below(row.value - error);
}

// Whether slack^2 >= r^2 |a_i|^2 exactly (slack, r >= 0): r^2 and each
// a_ij^2 as exact pairs, their products as four exact pairs; false where
// a product cannot be formed exactly.
bool ball_fits_row_exactly(const double *A, int i, double slack, double r) {
  ExactSum<2 + 16 * n_primal> sum;
  double p, e;
  if (!two_product(slack, slack, p, e)) return false;
  sum.add(p);
  sum.add(e);
  double r_hi, r_lo;
  if (!two_product(r, r, r_hi, r_lo)) return false;
  for (int j = 0; j < n_primal; ++j) {
    const double a = A[i + n_ineq * j];
    double a_hi, a_lo;
    if (!two_product(a, a, a_hi, a_lo)) return false;
    for (const double x : {r_hi, r_lo})
      for (const double y : {a_hi, a_lo}) {
        if (!two_product(x, y, p, e)) return false;
        sum.add(-p);
        sum.add(-e);
      }
  }
  for (int k = 0; k < sum.count; ++k)
    if (!std::isfinite(sum.component[k])) return false;
  return sum.sign() >= 0;
}

// Whether a ball of radius r about lambda lies inside rows 0 .. rows - 1,
// whose slacks are at least `slacks` and norms at most `norms`: the squares
// compared with outward steps first, which decide most rows, and exactly
// where those leave no room.
bool ball_fits(const double *A, const double *slacks, const NormBounds *norms, int rows,
               double r) {
  const double r_squared_upper = above(r * r);
  for (int i = 0; i < rows; ++i) {
    const double slack = slacks[i];
    if (!(slack >= 0.0)) return false;
    const double norm_upper = norms[i].upper;
    if (below(slack * slack) >= above(r_squared_upper * above(norm_upper * norm_upper))) continue;
    if (!ball_fits_row_exactly(A, i, slack, r)) return false;
  }
  return true;
}

// The bound r <= (b'y + |A'y| R) / sum y_i |a_i| of one y >= 0 (zero
// beyond the rows of `norms`).
ObjectiveBound deepest_bound_of(const double *A, const double *b, const NormBounds *norms,
                                const double *y, int columns, double radius) {
  const ObjectiveBound nothing{infinity, radius};
  const double b_upper = weighted_b_upper(b, y);
  if (!(b_upper < infinity)) return nothing;
  RoundedSum weights;
  for (int i = 0; i < n_ineq; ++i)
    if (y[i] != 0.0) add_product(weights, y[i], norms[i].lower);
  const double weights_error = error_bound(weights);
  if (!(weights_error < infinity)) return nothing;
  const double weights_lower = below(weights.value - weights_error);
  if (!(weights_lower > 0.0)) return nothing;
  bool rounded_to_zero = false;
  const double norm_squared = columns_norm_squared_upper(A, y, columns, &rounded_to_zero);
  if (rounded_to_zero) {
    bool exactly_zero = true;
    for (int j = 0; j < columns && exactly_zero; ++j)
      exactly_zero = column_is_exactly_zero(A, y, j);
    if (exactly_zero) return {above(b_upper / weights_lower), infinity};
  }
  if (!(norm_squared < infinity) || !(radius < infinity)) return nothing;
  const double numerator = above(b_upper + above(above(std::sqrt(norm_squared)) * radius));
  const double bound = above(numerator / weights_lower);
  return std::isnan(bound) ? nothing : ObjectiveBound{bound, radius};
}

}  // namespace

double nearest_bound(const double *A, const double *b, const double *x_ref, const double *z,
                     int rows) {
  double y[n_ineq];
  if (!nonnegative_duals(z, rows, y)) return -infinity;
  double best = nearest_bound_of(A, b, x_ref, y);
  // Along y the dual function t y'r - t^2/2 |A'y|^2 is largest at
  // t = y'r / |A'y|^2: the iterate's duals are a little off that scale.
  RoundedSum offsets, norm_squared;
  for (int i = 0; i < n_ineq; ++i) {
    double row = -b[i];
    for (int j = 0; j < n_primal; ++j) row = row + A[i + n_ineq * j] * x_ref[j];
    add_product(offsets, y[i], row);
  }
  for (int j = 0; j < n_primal; ++j) {
    double column = 0.0;
    for (int i = 0; i < n_ineq; ++i) column = column + A[i + n_ineq * j] * y[i];
    add_product(norm_squared, column, column);
  }
  const double scale = offsets.value / norm_squared.value;
  if (scale > 0.0 && scale < infinity) {
    for (double &entry : y) entry = entry * scale;
    if (std::all_of(y, y + n_ineq, [](double v) { return v < infinity; }))
      best = std::fmax(best, nearest_bound_of(A, b, x_ref, y));
  }
  return best;
}

double inscribed_radius(const double *A, const double *b, const double *lambda, int rows,
                        int columns) {
  double slacks[n_ineq];
  NormBounds norms[n_ineq];
  double candidate = infinity;
  for (int i = 0; i < rows; ++i) {
    slacks[i] = slack_lower(A, b, lambda, i);
    if (!(slacks[i] >= 0.0)) return 0.0;
    norms[i] = row_norm_bounds(A, i, columns);
    if (norms[i].upper == 0.0) continue;  // 0 <= b_i: true for every radius
    candidate = std::fmin(candidate, below(slacks[i] / norms[i].upper));
  }
  if (!(candidate > 0.0 && candidate < infinity)) return 0.0;
  // The bounds above make the candidate fit but for rounding of the
  // squares; one step in, where it does not, and none beyond.
  if (ball_fits(A, slacks, norms, rows, candidate)) return candidate;
  candidate = below(candidate * (1.0 - 0x1p-40));
  return ball_fits(A, slacks, norms, rows, candidate) ? candidate : 0.0;
}

ObjectiveBound deepest_bound(const double *A, const double *b, const double *z, int rows,
                             int columns, double radius) {
  double y[n_ineq];
  if (!nonnegative_duals(z, rows, y)) return {infinity, radius};
  NormBounds norms[n_ineq];
  for (int i = 0; i < n_ineq; ++i) norms[i] = row_norm_bounds(A, i, columns);
  ObjectiveBound best = deepest_bound_of(A, b, norms, y, columns, radius);
  // Steps toward A'y = 0 over the problem's columns, as for an objective.
  for (int step = 0; step < 2 && best.radius < infinity; ++step) {
    double stepped[n_ineq];
    if (!affine_scaling_step(A, y, stepped, nullptr, columns)) break;
    for (int i = rows; i < n_ineq; ++i) stepped[i] = 0.0;
    std::copy(stepped, stepped + n_ineq, y);
    const ObjectiveBound candidate = deepest_bound_of(A, b, norms, y, columns, radius);
    if (candidate.radius > best.radius ||
        (candidate.radius == best.radius && candidate.bound < best.bound))
      best = candidate;
  }
  return best;
}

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

InfeasibilityProof infeasibility_proof(const double *A, const double *b, const double *all_z,
                                       double radius_goal, int rows) {
  double z[n_ineq] = {};
  std::copy(all_z, all_z + rows, z);
  // The duals of a feasible problem have b'z near the gap, s'z >= 0: no
  // proof to be had from them, and none is formed; but where one row holds
  // a quarter of their mass, the few rows that carry it may contradict each
  // other, a contradiction that the other rows' b'z hides.
  double weighted_b = 0.0;
  for (int i = 0; i < n_ineq; ++i) weighted_b = weighted_b + b[i] * z[i];
  if (!(weighted_b < 0.0)) {
    double y[n_ineq];
    if (!mass_is_concentrated(z) || !scaled_duals(z, y)) return InfeasibilityProof{};
    const InfeasibilityProof proof = purified(A, b, y, InfeasibilityProof{}, radius_goal, 3);
    return proof.radius > 0.0 ? proof : InfeasibilityProof{};
  }

  InfeasibilityProof proof{};
  if (!scaled_duals(z, proof.y)) return InfeasibilityProof{};
  proof.radius = proven_radius(A, b, proof.y);
  // Worth a step only where the duals already point at a contradiction, and
  // where the goal is not met without it.
  if (proof.radius > 0.0 && !radius_meets_goal(proof.radius, radius_goal)) {
    double stepped[n_ineq];
    InfeasibilityProof better{};
    if (affine_scaling_step(A, proof.y, stepped) && scaled_duals(stepped, better.y)) {
      better.radius = proven_radius(A, b, better.y);
      if (better.radius > proof.radius) proof = better;
    }
  }
  // Then the rows that carry the duals' mass alone, before giving up.
  if (!radius_meets_goal(proof.radius, radius_goal)) {
    double y[n_ineq];
    if (scaled_duals(z, y)) proof = purified(A, b, y, proof, radius_goal, 10);
  }
  if (!(proof.radius > 0.0)) proof = InfeasibilityProof{};
  return proof;
}

}  // namespace polyfeas
