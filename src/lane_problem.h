// Problems side by side: the records of widest_lanes problems, one per lane
// of every value, and the problem operators they are solved with. Each
// operator performs in every lane exactly the operations of that lane's
// problem solved alone (matrix_support.cpp), in the same order; the KKT
// kernels over lanes are the lane forms of kkt/.
#pragma once

#include <cstddef>
#include <cstring>

#include "builds.h"
#include "g_products.h"
#include "lanes.h"
#include "context.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {
namespace {

using LaneValue = lanes<widest_lanes>;

// The records of widest_lanes problems, one per lane, with settings in
// common. The workspace keeps no assembled KKT matrix: the kernels read each
// value from its source. A type of its own, so that the operators and
// kernels below are found for it.
struct LaneProblem : BasicProblem<LaneValue, false> {
  std::size_t problem_of_lane[widest_lanes];  // the problem in each lane (lane_batch.cpp)
  // The caller's rows in lanes, for the feasibility proofs, where the params
  // hold them scaled; else null (the proofs read the params).
  BasicParams<LaneValue> *caller_in_lanes = nullptr;
  // 1 in the lanes whose problem has a linear objective, q = c, loaded with
  // the problem (lane_batch.cpp); 0 in the others, whose q is 0.
  LaneValue objective_given;
};

// ---- The problem operators, lane by lane: as those of matrix_support.cpp -----

// Nothing of the problems needs preparing before the iteration starts.
inline void pre_ops(LaneProblem &) {}
// E has no rows: the equality right-hand side is empty.
inline void fillb(LaneProblem &) {}
// E has no rows: callers may pass a position one past the end of a vector.
inline void multbymA(LaneProblem &, LaneValue *, const LaneValue *) {}

inline void zero_primal(LaneValue *result) {
  for (int k = 0; k < n_primal; ++k) result[k] = constant<LaneValue>(0.0);
}
// E' times an empty vector is the zero vector.
inline void multbymAT(LaneProblem &, LaneValue *result, const LaneValue *) { zero_primal(result); }
// P = 0: nothing of the source can show in the result.
inline void multbyP(LaneProblem &, LaneValue *result, const LaneValue *) { zero_primal(result); }
// P = 0: the objective has no quadratic term. q is loaded with each lane's
// problem: c, or 0 where the objective has no linear term.
inline void fillq(LaneProblem &problem) { problem.work.xx_diag = constant<LaneValue>(0.0); }
// A bitwise copy keeps the sign of zero and NaN payloads of b.
inline void fillh(LaneProblem &problem) {
  std::memcpy(problem.work.h, problem.params.b, sizeof problem.work.h);
}

inline void multbymG(LaneProblem &problem, LaneValue *result, const LaneValue *source) {
  minus_g_in_order(problem.params.A, result, source);
}

inline void multbymGT(LaneProblem &problem, LaneValue *result, const LaneValue *source) {
  minus_gt_in_order(problem.params.A, result, source);
}

}  // namespace
}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
