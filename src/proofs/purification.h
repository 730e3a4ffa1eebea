// Purified certificates: a contradiction among the few rows that carry the
// duals' mass, proven by a y on those rows alone.
#pragma once

#include "proofs/infeasibility.h"

namespace polyfeas {

// Whether one entry of z >= 0 holds at least a quarter of their sum, as
// rounded; the batches' lanes ask the same (iteration.h).
bool mass_is_concentrated(const double *z);

// The best proof among the purified y's on the 2, 3, ... most_rows (at most
// 10: a contradiction among 8 columns takes at most 9 rows) rows of most
// mass of y, each as snapped and as projected, until one meets the goal;
// best_so_far where none improves on it.
InfeasibilityProof purified(const double *A, const double *b, const double *y,
                            const InfeasibilityProof &best_so_far, double radius_goal,
                            int most_rows);

}  // namespace polyfeas
