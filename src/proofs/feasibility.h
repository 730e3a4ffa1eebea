// The proof that a point satisfies every row of A*x <= b, in exact
// arithmetic on the doubles given, whatever the rounding of the solve that
// found it.
//
// Every bound is computed in the default rounding, round to nearest, and
// widened where it must hold: by an a-priori error bound of the rounded sums,
// and by one step outward (nextafter) after each operation whose rounding
// could go the wrong way. The rounding mode is never changed, and no
// operation is fused, so every build and platform gives the same bits.
#pragma once

#include "context.h"

namespace polyfeas {

// The rows of A*lambda as rounded (A column-major as in Params), each the
// first product plus the others in ascending columns, and the rounded sums
// of their products' magnitudes, which bound their errors.
struct RoundedRows {
  double value[n_ineq];
  double magnitude[n_ineq];
};
RoundedRows rounded_rows(const double *A, const double *lambda);

// A rounded row is within room_per_magnitude / 2 times its rounded magnitude
// (plus a floor far below the normal range) of the exact row. A row whose
// value lies below its bound by at least room_per_magnitude times a
// magnitude of room_from or more holds without outward steps: the quick
// case of the proofs below, which problems side by side can test in lanes.
inline constexpr double room_per_magnitude = 0x1p-46;
inline constexpr double room_from = 0x1p-1000;

// Whether A*lambda <= b holds in every row, exactly, for these doubles; `rows`
// are rounded_rows(A, lambda). A row that the rounded evaluation with its
// error bound cannot decide is summed exactly; where that cannot be done
// safely (overflow, underflow, a value that is not finite) the answer is no.
// Only rows 0 .. row_count - 1 are judged.
bool feasibility_proven(const double *A, const double *b, const double *lambda,
                        const RoundedRows &rows, int row_count = n_ineq);

// Whether b_i - A_i*lambda >= margin holds in every row of 0 .. row_count - 1,
// exactly (margin >= 0; 0 is feasibility_proven), decided as it decides.
bool slack_proven(const double *A, const double *b, const double *lambda, const RoundedRows &rows,
                  double margin, int row_count = n_ineq);

}  // namespace polyfeas
