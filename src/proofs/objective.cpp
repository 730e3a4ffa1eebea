#include "proofs/objective.h"

#include <algorithm>
#include <cmath>

#include "proofs/infeasibility.h"
#include "proofs/rounding.h"

namespace polyfeas {
namespace {

using namespace rounding;

// The bound that one y >= 0 proves. Each entry of c + A'y is the sum of c_j
// and 42 products, 43 terms: gamma_43 (1 + gamma_43) < 4.8e-15 still lies
// below the 2^-47 of error_bound.
ObjectiveBound objective_bound_of(const double *A, const double *b, const double *c,
                                  const double *y, double radius) {
  const ObjectiveBound nothing{-infinity, radius};
  const double b_upper = weighted_b_upper(b, y);
  if (!(b_upper < infinity)) return nothing;
  const ColumnsNormBound norm = columns_norm_upper(A, y, c);
  if (norm.rounded_to_zero && columns_exactly_zero(A, y, c)) return {-b_upper, infinity};
  if (!(norm.squared_upper < infinity) || !(radius < infinity)) return nothing;
  const double slack_upper = above(above(std::sqrt(norm.squared_upper)) * radius);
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

// The dual function at y >= 0, bounded below: y'(A x_ref - b) - 1/2 |A'y|^2.
double nearest_bound_of(const double *A, const double *b, const double *x_ref, const double *y) {
  const double offsets = weighted_offsets_lower(A, b, x_ref, y);
  const double norm_squared = columns_norm_upper(A, y).squared_upper;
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
  const ColumnsNormBound norm = columns_norm_upper(A, y, nullptr, columns);
  if (norm.rounded_to_zero && columns_exactly_zero(A, y, nullptr, columns))
    return {above(b_upper / weights_lower), infinity};
  if (!(norm.squared_upper < infinity) || !(radius < infinity)) return nothing;
  const double numerator = above(b_upper + above(above(std::sqrt(norm.squared_upper)) * radius));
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

}  // namespace polyfeas
