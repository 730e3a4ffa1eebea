// What a solve answers for one problem, and why it stopped.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>
#include "result_table.h"
#include "shape.h"

namespace polyfeas {

// Why a solve stopped, described once: X(name, NAME, code, help), NAME that
// of the C library's POLYFEAS_STOP_NAME, whose value is code. The names are
// those the front ends show.
#define POLYFEAS_STOP_REASONS(X)                                                       \
  X(converged, CONVERGED, 0, "the stopping test passed")                               \
  X(feasible, FEASIBLE, 1, "an iterate proven feasible, with the margin asked")        \
  X(infeasible, INFEASIBLE, 2, "duals proven to meet the radius goal")                 \
  X(max_iters, MAX_ITERS, 3, "the iteration limit, or the caller's interrupt")         \
  X(numerical, NUMERICAL, 4,                                                           \
    "with an early stop on, the next iterate was not finite: the last finite one is kept")

enum StopReason : std::int32_t {
#define POLYFEAS_STOP_REASON_CODE(name, NAME, code, help) stopped_##name = code,
  POLYFEAS_STOP_REASONS(POLYFEAS_STOP_REASON_CODE)
#undef POLYFEAS_STOP_REASON_CODE
};

// The name of every stop reason, indexed by its code.
inline constexpr const char *stop_reason_names[] = {
#define POLYFEAS_STOP_REASON_NAME(name, NAME, code, help) #name,
    POLYFEAS_STOP_REASONS(POLYFEAS_STOP_REASON_NAME)
#undef POLYFEAS_STOP_REASON_NAME
};
#define POLYFEAS_STOP_REASON_AT_ITS_INDEX(name, NAME, code, help)                    \
  static_assert(code < std::size(stop_reason_names) &&                               \
                    std::string_view(stop_reason_names[code]) == #name,              \
                "stop reasons are listed in the order of their codes");
POLYFEAS_STOP_REASONS(POLYFEAS_STOP_REASON_AT_ITS_INDEX)
#undef POLYFEAS_STOP_REASON_AT_ITS_INDEX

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
