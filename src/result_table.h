// Every field of a result, described once: the library's polyfeas_result
// holds them in this order, and the answer of a solve (result.h), the
// batch plug-in's status, the tool's result lines and records and Python's
// results are all made from this table.
//
// X(member, kind, extent, part, help): kind `real` (a double), `integer`
// (an int32_t), `verdict` or `stop_reason` (an int32_t code that front ends
// may show by its name); extent `one`, `columns` (an entry per column of
// the problem, of the 8 held) or `rows` (an entry per row, of the 42 held);
// part `answer` for a field that the solve itself answers, `proof` for one
// that the library forms from the answer and the caller's rows, `objective`
// for one that it forms of a problem's objective (a problem of the plug-in
// polyfeas has none).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "shape.h"

#define POLYFEAS_RESULT_FIELDS(X)                                                                  \
  X(lambda, real, columns, answer, "the point returned")                                          \
  X(optval, real, one, answer, "the objective at lambda: always -0.0 for finite data")            \
  X(gap, real, one, answer, "the duality gap at the point returned")                              \
  X(steps, integer, one, answer, "iterations run")                                                \
  X(converged, integer, one, answer, "1: the stopping test passed; else 0 (see stop_reason)")     \
  X(max_violation, real, one, proof,                                                              \
    "the largest entry of A*lambda - b (each row summed over the columns in order, the rows in "  \
    "order; NaN where a row is NaN)")                                                             \
  X(certified_feasible, integer, one, proof, "1: A*lambda <= b holds in every row exactly; else 0") \
  X(certificate, real, rows, proof,                                                               \
    "y >= 0 (sum 1 within 2^-25) that proves infeasible_radius; all zeros where nothing is proven") \
  X(infeasible_radius, real, one, proof,                                                          \
    "r: no x with norm(x) < r satisfies A*x <= b (as y'*A*x <= y'*b < 0); Inf where A'*y is "     \
    "exactly 0, 0 where nothing is proven")                                                       \
  X(verdict, verdict, one, proof, "what was proven: optimal, feasible, infeasible or unknown")     \
  X(stop_reason, stop_reason, one, answer,                                                        \
    "why the solve stopped: converged, feasible, infeasible, max_iters or numerical")             \
  X(objective, real, one, objective,                                                              \
    "c'*lambda (the products added in ascending columns); 0 without an objective")                \
  X(objective_bound, real, one, objective,                                                        \
    "a proven lower bound on c'*x for every x with A*x <= b and norm(x) <= "                      \
    "objective_bound_radius (as c'*x >= -b'*y - norm(c + A'*y)*norm(x), y >= 0); -Inf where "     \
    "nothing is proven, 0 without an objective")                                                  \
  X(objective_bound_radius, real, one, objective,                                                 \
    "the R that objective_bound holds for: the setting objective_radius, or Inf where c + A'*y "  \
    "is exactly 0 (and without an objective)")

namespace polyfeas {

enum class ResultKind { real, integer, verdict, stop_reason };
enum class ResultExtent { one, columns, rows };
enum class ResultPart { answer, proof, objective };

template <ResultKind kind>
using result_value_type = std::conditional_t<kind == ResultKind::real, double, std::int32_t>;

// The type of a field's member: a value, or an array of the full shape's
// columns or rows.
template <ResultKind kind, ResultExtent extent>
using result_member_type = std::conditional_t<
    extent == ResultExtent::one, result_value_type<kind>,
    result_value_type<kind>[extent == ResultExtent::columns ? n_primal : n_ineq]>;

struct ResultField {
  const char *name;
  ResultKind kind;
  ResultExtent extent;
  ResultPart part;
  const char *help;
};

// The description of a line of the table.
#define POLYFEAS_RESULT_FIELD_OF(member, kind, extent, part, help) \
  ResultField{#member, ResultKind::kind, ResultExtent::extent, ResultPart::part, help}

// The fields that every front end shows, in the table's order: every part's.
constexpr bool shown_by_front_ends(ResultPart) { return true; }

#define POLYFEAS_DESCRIBE_RESULT_FIELD(member, kind, extent, part, help) \
  POLYFEAS_DESCRIBE_RESULT_FIELD_##part(member, kind, extent, part, help)
#define POLYFEAS_DESCRIBE_RESULT_FIELD_answer(...) POLYFEAS_RESULT_FIELD_OF(__VA_ARGS__),
#define POLYFEAS_DESCRIBE_RESULT_FIELD_proof(...) POLYFEAS_RESULT_FIELD_OF(__VA_ARGS__),
#define POLYFEAS_DESCRIBE_RESULT_FIELD_objective(...) POLYFEAS_RESULT_FIELD_OF(__VA_ARGS__),
inline constexpr ResultField result_fields[] = {POLYFEAS_RESULT_FIELDS(POLYFEAS_DESCRIBE_RESULT_FIELD)};
#undef POLYFEAS_DESCRIBE_RESULT_FIELD
#undef POLYFEAS_DESCRIBE_RESULT_FIELD_answer
#undef POLYFEAS_DESCRIBE_RESULT_FIELD_proof
#undef POLYFEAS_DESCRIBE_RESULT_FIELD_objective

// Calls visit(field, records.member...) for every field of the table that
// `parts` select (none given: those that the front ends show), in the table's order: the
// field's description, and its member of each record (a polyfeas_result,
// or any record with the table's members, such as an answer with its part).
template <ResultPart... parts, class Visit, class... Records>
void visit_result_fields(Visit &&visit, Records &...records) {
  constexpr auto selected = [](ResultPart part) {
    return sizeof...(parts) == 0 ? shown_by_front_ends(part) : ((part == parts) || ...);
  };
#define POLYFEAS_VISIT_RESULT_FIELD(member, kind, extent, part, help) \
  if constexpr (selected(ResultPart::part))                           \
    visit(POLYFEAS_RESULT_FIELD_OF(member, kind, extent, part, help), records.member...);
  POLYFEAS_RESULT_FIELDS(POLYFEAS_VISIT_RESULT_FIELD)
#undef POLYFEAS_VISIT_RESULT_FIELD
}

// Calls visit(field, &Record::member) for every field of the table that the
// front ends show, in its order: for what reads one field of many records.
template <class Record, class Visit>
void visit_result_members(Visit &&visit) {
#define POLYFEAS_VISIT_RESULT_MEMBER(member, kind, extent, part, help) \
  if constexpr (shown_by_front_ends(ResultPart::part))                \
    visit(POLYFEAS_RESULT_FIELD_OF(member, kind, extent, part, help), &Record::member);
  POLYFEAS_RESULT_FIELDS(POLYFEAS_VISIT_RESULT_MEMBER)
#undef POLYFEAS_VISIT_RESULT_MEMBER
}

// to = from, for a value or an array of the table.
template <class T>
void assign_member(T &to, const T &from) {
  if constexpr (std::is_array_v<T>)
    std::copy(std::begin(from), std::end(from), std::begin(to));
  else
    to = from;
}

// The entries of a field that a problem of rows x cols speaks of.
constexpr int used_entries(const ResultField &field, int rows, int cols) {
  switch (field.extent) {
    case ResultExtent::one:
      return 1;
    case ResultExtent::columns:
      return cols;
    case ResultExtent::rows:
      return rows;
  }
  return 1;
}

}  // namespace polyfeas
