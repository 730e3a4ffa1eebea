// KKT linear algebra: assembly, regularized LDL^T factorization, solve,
// product and the debug checks, for the one pattern of kkt_structure.h.
//
// Every kernel is straight-line code. It is expanded at compile time from the
// constant tables of kkt_structure.h by for_each_index, a fold over the comma
// operator: the calls are sequenced left to right, so the order of the
// floating-point operations is exactly the order of the tables, and every
// array index is a constant expression. The fold helpers are always inlined
// and the kernels flattened, so each kernel is one function body in which the
// compiler can keep a value in a register from its store to its next use.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

#include "kkt_structure.h"
#include "mex.h"
#include "polyfeas.h"

namespace {

// Calls body.operator()<First + I>() for each I of the sequence, in order.
template <int First, class Body, std::size_t... I>
[[gnu::always_inline]] inline void call_in_order(Body &body, std::index_sequence<I...>) {
  (body.template operator()<First + static_cast<int>(I)>(), ...);
}

// Clang limits a fold to 256 operands, so long runs are folded in chunks.
inline constexpr int fold_chunk = 128;

constexpr std::size_t chunk_length(int count, std::size_t chunk) {
  return static_cast<std::size_t>(std::min(fold_chunk, count - static_cast<int>(chunk) * fold_chunk));
}

template <int Count, class Body, std::size_t... Chunk>
[[gnu::always_inline]] inline void call_chunks_in_order(Body &body,
                                                         std::index_sequence<Chunk...>) {
  (call_in_order<static_cast<int>(Chunk) * fold_chunk>(
       body, std::make_index_sequence<chunk_length(Count, Chunk)>{}),
   ...);
}

// Calls body.operator()<I>() for I = 0, 1, ..., Count - 1, in this order.
template <int Count, class Body>
[[gnu::always_inline]] inline void for_each_index(Body &&body) {
  constexpr int chunks = (Count + fold_chunk - 1) / fold_chunk;
  call_chunks_in_order<Count>(body, std::make_index_sequence<static_cast<std::size_t>(chunks)>{});
}

constexpr const kkt::FactorLayout &factor = kkt::factor_layout;

// A compiler-only fence; it emits no instruction and changes no arithmetic.
// Across it the compiler reads values back from the workspace (a cache hit)
// instead of keeping hundreds of them live in registers, which it would have
// to spill to the stack: between pivots of the factorization and between the
// phases of the solve this makes g++'s code about 40% faster.
inline void reload_from_workspace() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// ---- fill_KKT -------------------------------------------------------------

template <int index>
inline void store_kkt_value() {
  constexpr kkt::Entry entry = kkt::entries[kkt::kkt_layout.entry[index]];
  if constexpr (entry.source == kkt::Source::z_over_s) {
    work.KKT[index] = work.z_over_s[entry.source_index];
  } else if constexpr (entry.source == kkt::Source::one) {
    work.KKT[index] = 1.0;
  } else if constexpr (entry.source == kkt::Source::zz_diag) {
    work.KKT[index] = work.zz_diag;
  } else {
    work.KKT[index] = params.A[entry.source_index];
  }
}

// ---- ldl_factor -------------------------------------------------------------

// A pivot of the wrong sign is replaced by +-reg; one of the right sign, zero
// or NaN is moved away from zero by reg. The comparisons are false for NaN.
template <bool positive_class>
inline double regularized(double pivot, double reg) {
  if constexpr (positive_class) {
    return pivot < 0.0 ? reg : pivot + reg;
  } else {
    return pivot > 0.0 ? -reg : pivot - reg;
  }
}

// L[k, i] * d[i] for every column i of row k, kept in ldl_tmp[i] for the
// pivot and for the column below it.
template <int k>
inline void form_row_products() {
  for_each_index<kkt::factor_row_size(k)>([]<int e>() {
    constexpr int l = factor.row_begin[k] + e;
    constexpr int i = factor.position[l].col;
    work.ldl_tmp[i] = work.L[l] * work.d[i];
  });
}

// The stored diagonal minus the products of row k, one at a time; the x
// pivots have no stored diagonal and start from 0.0.
template <int k>
inline double pivot_value() {
  constexpr int diagonal = kkt::kkt_layout.index_at[k][k];
  double value = 0.0;
  if constexpr (diagonal >= 0) value = work.KKT[diagonal];
  for_each_index<kkt::factor_row_size(k)>([&value]<int e>() {
    constexpr int l = factor.row_begin[k] + e;
    constexpr int i = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[i];
  });
  return value;
}

// L[r, k] before scaling: the stored value minus the products over the
// columns rows r and k share. A fill position has no stored value and starts
// from its negated first product.
template <int l>
inline double column_entry_numerator() {
  constexpr kkt::Position at = factor.position[l];
  constexpr int stored = kkt::kkt_layout.index_at[at.row][at.col];
  constexpr int first = kkt::shared_columns.begin[l];
  constexpr int count = kkt::shared_columns.begin[l + 1] - first;
  static_assert(stored >= 0 || count > 0, "a fill entry comes from a shared column");
  constexpr int skipped = stored >= 0 ? 0 : 1;

  double value;
  if constexpr (stored >= 0) {
    value = work.KKT[stored];
  } else {
    constexpr kkt::FactorTerm term = kkt::shared_columns.terms[first];
    value = -(work.L[term.l] * work.ldl_tmp[term.col]);
  }
  for_each_index<count - skipped>([&value]<int e>() {
    constexpr kkt::FactorTerm term = kkt::shared_columns.terms[first + skipped + e];
    value = value - work.L[term.l] * work.ldl_tmp[term.col];
  });
  return value;
}

template <int k>
inline void factor_pivot(double reg) {
  form_row_products<k>();
  const double value = pivot_value<k>();
  work.ldl_tmp[k] = value;
  const double pivot = regularized<kkt::positive_pivot(k)>(value, reg);
  work.d[k] = pivot;
  const double recip = 1.0 / pivot;
  work.d_recip[k] = recip;
  for_each_index<kkt::factor_col_size(k)>([recip]<int e>() {
    constexpr int l = factor.by_col[factor.col_begin[k] + e];
    work.L[l] = column_entry_numerator<l>() * recip;
  });
}

// ---- ldl_solve --------------------------------------------------------------

// Row p of L y = target (permuted), subtracting each product in turn.
template <int p>
inline void forward_row(const double *target) {
  constexpr int natural = kkt::pivot_to_natural[p];
  double value = target[natural];
  for_each_index<kkt::factor_row_size(p)>([&value]<int e>() {
    constexpr int l = factor.row_begin[p] + e;
    constexpr int j = factor.position[l].col;
    value = value - work.L[l] * work.ldl_tmp[j];
  });
  work.ldl_tmp[p] = value;
}

// Row p of L^T x = y: the column's products summed left to right, then
// subtracted once. Only called for columns with at least one entry.
template <int p>
inline void backward_row() {
  constexpr int begin = factor.col_begin[p];
  constexpr int count = kkt::factor_col_size(p);
  static_assert(count > 0);
  constexpr int first = factor.by_col[begin];
  constexpr int first_row = factor.position[first].row;
  double sum = work.L[first] * work.ldl_tmp[first_row];
  for_each_index<count - 1>([&sum]<int e>() {
    constexpr int l = factor.by_col[begin + 1 + e];
    constexpr int r = factor.position[l].row;
    sum = sum + work.L[l] * work.ldl_tmp[r];
  });
  work.ldl_tmp[p] = work.ldl_tmp[p] - sum;
}

// ---- matrix_multiply ---------------------------------------------------------

template <int row>
inline void product_row(double *result, const double *source) {
  constexpr int begin = kkt::product_rows.begin[row];
  constexpr int count = kkt::product_rows.begin[row + 1] - begin;
  static_assert(count > 0);
  constexpr kkt::ProductTerm first = kkt::product_rows.terms[begin];
  double sum = work.KKT[first.kkt] * source[first.partner];
  for_each_index<count - 1>([&sum, source]<int e>() {
    constexpr kkt::ProductTerm term = kkt::product_rows.terms[begin + 1 + e];
    sum = sum + work.KKT[term.kkt] * source[term.partner];
  });
  result[row] = sum;
}

// ---- check_factorization -----------------------------------------------------

template <int term_index>
inline double check_term() {
  constexpr kkt::CheckTerm term = kkt::check_terms.terms[term_index];
  if constexpr (term.l_row < 0) {
    return work.d[term.m];  // the diagonal position itself
  } else if constexpr (term.l_col < 0) {
    return work.L[term.l_row] * work.d[term.m];
  } else {
    return work.L[term.l_row] * work.d[term.m] * work.L[term.l_col];
  }
}

// M = L * diag(d) * L^T at the position of `entry`, over ascending m.
template <int entry>
inline double reconstructed_value() {
  constexpr int begin = kkt::check_terms.begin[entry];
  constexpr int count = kkt::check_terms.begin[entry + 1] - begin;
  static_assert(count > 0);
  double sum = check_term<begin>();
  for_each_index<count - 1>([&sum]<int e>() { sum = sum + check_term<begin + 1 + e>(); });
  return sum;
}

// The debug reports stay out of the flattened kernels.
[[gnu::noinline]] void report_factorization() {
  mexPrintf("Squared Frobenius for factorization is %.8g.\n", check_factorization());
}

[[gnu::noinline]] void report_solution(const double *target, const double *var) {
  mexPrintf("Squared norm for solution is %.8g.\n", check_residual(target, var));
}

}  // namespace

[[gnu::flatten]] void fill_KKT() {
  for_each_index<n_kkt_values>([]<int index>() { store_kkt_value<index>(); });
}

[[gnu::flatten]] void ldl_factor() {
  const double reg = settings.kkt_reg;
  for_each_index<n_kkt>([reg]<int k>() {
    factor_pivot<k>(reg);
    reload_from_workspace();
  });
  if (settings.debug) report_factorization();
}

[[gnu::flatten]] void ldl_solve(const double *target, double *var) {
  for_each_index<n_kkt>([target]<int p>() { forward_row<p>(target); });
  reload_from_workspace();
  for_each_index<n_kkt>([]<int p>() { work.ldl_tmp[p] = work.ldl_tmp[p] * work.d_recip[p]; });
  reload_from_workspace();
  // Columns n_kkt - 2 down to 0; the last column has no entries.
  for_each_index<n_kkt - 1>([]<int e>() { backward_row<n_kkt - 2 - e>(); });
  reload_from_workspace();
  for_each_index<n_kkt>([var]<int i>() {
    constexpr int p = kkt::natural_to_pivot[i];
    var[i] = work.ldl_tmp[p];
  });
  if (settings.debug) report_solution(target, var);
}

[[gnu::flatten]] void matrix_multiply(double *result, const double *source) {
  for_each_index<n_kkt>([result, source]<int row>() { product_row<row>(result, source); });
}

[[gnu::flatten]] double check_factorization() {
  double sum = 0.0;
  for_each_index<n_kkt_values>([&sum]<int entry>() {
    constexpr int index = kkt::kkt_layout.index_of_entry[entry];
    const double difference = work.KKT[index] - reconstructed_value<entry>();
    sum = sum + difference * difference;
  });
  return sum;
}

double check_residual(const double *target, const double *var) {
  matrix_multiply(work.ldl_tmp, var);
  double sum = 0.0;
  for (int i = 0; i < n_kkt; ++i) {
    const double difference = target[i] - work.ldl_tmp[i];
    sum = sum + difference * difference;
  }
  return sum;
}
