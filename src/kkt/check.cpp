// The debug checks of the factor and of a solution, and the reports that
// print them.
#include "console.h"
#include "for_each_index.h"
#include "kkt/kkt.h"
#include "kkt/pattern.h"
#include "lanes.h"

namespace polyfeas {
// Measures how well the factor and a solution fit the KKT matrix, each as a sum of squared
// differences, and prints the results. The factor check rebuilds entries from L and d through
// compile-time term tables, so both must already be filled.
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

template <kkt::CheckTerm term>
inline double check_term(const Workspace &work) {
  if constexpr (term.l_row < 0) {
    return work.d[term.m];  // the diagonal position itself
  } else if constexpr (term.l_col < 0) {
    return work.L[term.l_row] * work.d[term.m];
  } else {
    return work.L[term.l_row] * work.d[term.m] * work.L[term.l_col];
  }
}

// M = L * diag(d) * L^T at position `index` of a table of check terms (a
// stored entry of K, or a primal pivot x_j), over ascending m.
template <const auto &table, int index>
inline double reconstructed(const Workspace &work) {
  constexpr int begin = table.begin[index];
  constexpr int count = table.begin[index + 1] - begin;
  static_assert(count > 0);
  double sum = check_term<table.terms[begin]>(work);
  for_each_index<count - 1>([&sum, &work]<int e>() {
    sum = sum + check_term<table.terms[begin + 1 + e]>(work);
  });
  return sum;
}

}  // namespace

[[gnu::flatten]] double check_factorization(Context &context) {
  const Workspace &work = context.work;
  double sum = 0.0;
  for_each_index<n_kkt_values>([&sum, &work]<int entry>() {
    constexpr int index = kkt::kkt_layout.index_of_entry[entry];
    const double difference = work.KKT[index] - reconstructed<kkt::check_terms, entry>(work);
    sum = sum + difference * difference;
  });
  // A quadratic term's diagonal, after the stored values.
  if (context.nearest != nullptr) {
    for_each_index<n_primal>([&sum, &work]<int j>() {
      const double difference = work.xx_diag - reconstructed<kkt::primal_diagonal_check_terms, j>(work);
      sum = sum + difference * difference;
    });
  }
  return sum;
}

double check_residual(Context &context, const double *target, const double *var) {
  Workspace &work = context.work;
  // This overwrites ldl_tmp, so target must not point there: every difference would become zero.
  matrix_multiply(context, work.ldl_tmp, var);
  double sum = 0.0;
  for (int i = 0; i < n_kkt; ++i) {
    const double difference = target[i] - work.ldl_tmp[i];
    sum = sum + difference * difference;
  }
  return sum;
}


void report_factorization(Context &context) {
  print(context.console, "Squared Frobenius for factorization is %.8g.\n",
        check_factorization(context));
}

void report_solution(Context &context, const double *target, const double *var) {
  print(context.console, "Squared norm for solution is %.8g.\n",
        check_residual(context, target, var));
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
