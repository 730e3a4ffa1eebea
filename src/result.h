// What a solve answers for one problem, and why it stopped.
#pragma once

#include <cstdint>
#include "result_table.h"
#include "shape.h"

namespace polyfeas {

// Why a solve stopped (the C library's POLYFEAS_STOP_ codes).
enum StopReason : std::int32_t {
  stopped_converged = 0,   // the stopping test passed
  stopped_feasible = 1,    // an iterate proven feasible, with the margin asked
  stopped_infeasible = 2,  // duals proven to meet the radius goal
  stopped_max_iters = 3,   // the iteration limit, or the caller's interrupt
};

// What a solve answers for one problem, as the library reports it: the
// answer part of the result table (the point, and a status that describes
// that point), and the duals that its certificate is formed from.
struct Answer {
// The members of the answer part; the proofs' are the library's to form.
#define POLYFEAS_ANSWER_MEMBER(member, kind, extent, part, help) \
  POLYFEAS_ANSWER_MEMBER_##part(member, kind, extent)
#define POLYFEAS_ANSWER_MEMBER_answer(member, kind, extent) \
  result_member_type<ResultKind::kind, ResultExtent::extent> member;
#define POLYFEAS_ANSWER_MEMBER_proof(member, kind, extent)
#define POLYFEAS_ANSWER_MEMBER_objective(member, kind, extent)
  POLYFEAS_RESULT_FIELDS(POLYFEAS_ANSWER_MEMBER)
#undef POLYFEAS_ANSWER_MEMBER
#undef POLYFEAS_ANSWER_MEMBER_answer
#undef POLYFEAS_ANSWER_MEMBER_proof
#undef POLYFEAS_ANSWER_MEMBER_objective
  double z[n_ineq];
};

}  // namespace polyfeas
