// The fixed structure of the KKT system, derived at compile time from one list:
// the entries of the matrix in natural order and where each value comes from.
//
// From that list follow the pivot order (minimum degree with fill counted, ties
// to the lowest natural index), the pattern of the factor, the storage layouts
// of work.KKT (by column, diagonal first, then by row) and work.L (by row, then
// by column), and the operand lists of every kernel. The kernels of this
// folder expand their straight-line code from these tables; nothing here is
// read at run time by the kernels themselves. Positions (row, col) are pivot positions with
// row >= col unless a name says "natural".
#pragma once

#include <array>
#include <cstdint>

#include "context.h"

namespace polyfeas::kkt {

inline constexpr int n = n_kkt;

constexpr int x_index(int j) { return j; }
constexpr int s_index(int i) { return s_offset + i; }
constexpr int z_index(int i) { return z_offset + i; }

enum class Kind : std::uint8_t { primal, slack, dual };

constexpr Kind kind_of(int natural) {
  if (natural < s_offset) return Kind::primal;
  if (natural < z_offset) return Kind::slack;
  return Kind::dual;
}

// ---- The source of truth: the entries of K ------------------------------

// Where fill_KKT takes a stored value from.
enum class Source : std::uint8_t { z_over_s, one, zz_diag, A };

struct Entry {
  int row;  // natural indices; one orientation of each symmetric pair
  int col;
  Source source;
  int source_index;  // element of z_over_s or of params.A; 0 for the constants
};

// The entries in the order in which the matrix is described: the s diagonal,
// the s-z couplings, the z diagonal, the z-x couplings (by inequality, then by
// primal entry). The debug check sums its squares in this order, and the
// product accumulates each row in it.
constexpr std::array<Entry, n_kkt_values> make_entries() {
  std::array<Entry, n_kkt_values> list{};
  int next = 0;
  for (int i = 0; i < n_ineq; ++i) list[next++] = {s_index(i), s_index(i), Source::z_over_s, i};
  for (int i = 0; i < n_ineq; ++i) list[next++] = {z_index(i), s_index(i), Source::one, 0};
  for (int i = 0; i < n_ineq; ++i) list[next++] = {z_index(i), z_index(i), Source::zz_diag, 0};
  for (int i = 0; i < n_ineq; ++i)
    for (int j = 0; j < n_primal; ++j)
      list[next++] = {z_index(i), x_index(j), Source::A, i + n_ineq * j};
  return list;
}
inline constexpr std::array<Entry, n_kkt_values> entries = make_entries();

// ---- Pivot order and fill ------------------------------------------------

using BoolMatrix = std::array<std::array<bool, n>, n>;

constexpr BoolMatrix natural_graph() {
  BoolMatrix graph{};
  for (const Entry &e : entries) {
    if (e.row == e.col) continue;
    graph[e.row][e.col] = true;
    graph[e.col][e.row] = true;
  }
  return graph;
}

struct Elimination {
  std::array<int, n> order{};  // natural index of each pivot position
  BoolMatrix filled{};         // natural graph plus every edge the elimination adds
};

// Minimum degree: eliminate the remaining vertex with the fewest remaining
// neighbours (strict comparison, so ties keep the lowest natural index), and
// join its remaining neighbours pairwise. Degrees are kept up to date instead
// of recounted, which keeps the evaluation well inside the compilers'
// constant-evaluation limits.
constexpr Elimination eliminate_by_minimum_degree() {
  Elimination result;
  BoolMatrix graph = natural_graph();
  std::array<int, n> degree{};
  std::array<bool, n> eliminated{};
  for (int v = 0; v < n; ++v)
    for (int w = 0; w < n; ++w) degree[v] += graph[v][w] ? 1 : 0;

  for (int position = 0; position < n; ++position) {
    int pivot = -1;
    for (int v = 0; v < n; ++v)
      if (!eliminated[v] && (pivot < 0 || degree[v] < degree[pivot])) pivot = v;
    eliminated[pivot] = true;
    result.order[position] = pivot;

    std::array<int, n> neighbours{};
    int count = 0;
    for (int v = 0; v < n; ++v) {
      if (eliminated[v] || !graph[pivot][v]) continue;
      neighbours[count++] = v;
      --degree[v];
    }
    for (int a = 0; a < count; ++a) {
      for (int b = a + 1; b < count; ++b) {
        const int u = neighbours[a], w = neighbours[b];
        if (graph[u][w]) continue;
        graph[u][w] = graph[w][u] = true;
        ++degree[u];
        ++degree[w];
      }
    }
  }
  result.filled = graph;
  return result;
}
inline constexpr Elimination elimination = eliminate_by_minimum_degree();

inline constexpr std::array<int, n> pivot_to_natural = elimination.order;

constexpr std::array<int, n> invert(const std::array<int, n> &permutation) {
  std::array<int, n> inverse{};
  for (int p = 0; p < n; ++p) inverse[permutation[p]] = p;
  return inverse;
}
inline constexpr std::array<int, n> natural_to_pivot = invert(pivot_to_natural);

// The factor's sign class: s and x pivots positive, z pivots negative.
constexpr bool positive_pivot(int position) {
  return kind_of(pivot_to_natural[position]) != Kind::dual;
}

// ---- Storage layouts ------------------------------------------------------

struct Position {
  int row;
  int col;
};

using IndexMatrix = std::array<std::array<std::int16_t, n>, n>;  // -1: not stored

constexpr IndexMatrix no_indices() {
  IndexMatrix m{};
  for (auto &row : m) row.fill(-1);
  return m;
}

struct KktLayout {
  std::array<Position, n_kkt_values> position{};
  std::array<int, n_kkt_values> entry{};           // element of `entries` stored there
  std::array<int, n_kkt_values> index_of_entry{};  // the inverse map
  IndexMatrix index_at = no_indices();             // [row][col] -> KKT index
};

constexpr KktLayout make_kkt_layout() {
  KktLayout layout;
  for (int e = 0; e < n_kkt_values; ++e) {
    const int a = natural_to_pivot[entries[e].row];
    const int b = natural_to_pivot[entries[e].col];
    const int row = a > b ? a : b, col = a > b ? b : a;
    layout.index_at[row][col] = static_cast<std::int16_t>(e);  // entry number, for now
  }
  // The diagonal is the smallest row of its column, so column-then-row order
  // puts it first.
  int next = 0;
  for (int col = 0; col < n; ++col) {
    for (int row = col; row < n; ++row) {
      const int e = layout.index_at[row][col];
      if (e < 0) continue;
      layout.position[next] = {row, col};
      layout.entry[next] = e;
      layout.index_of_entry[e] = next;
      layout.index_at[row][col] = static_cast<std::int16_t>(next);
      ++next;
    }
  }
  return layout;
}
inline constexpr KktLayout kkt_layout = make_kkt_layout();

constexpr int count_factor_entries() {
  int count = 0;
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < row; ++col)
      count += elimination.filled[pivot_to_natural[row]][pivot_to_natural[col]] ? 1 : 0;
  return count;
}
static_assert(count_factor_entries() == n_factor_values);

struct FactorLayout {
  std::array<Position, n_factor_values> position{};
  IndexMatrix index_at = no_indices();  // [row][col] -> L index, row > col
  std::array<int, n + 1> row_begin{};   // row r holds L indices row_begin[r] .. row_begin[r+1]-1
  std::array<int, n + 1> col_begin{};   // column c: by_col[col_begin[c] .. col_begin[c+1]-1]
  std::array<int, n_factor_values> by_col{};  // L indices by column, then row
};

constexpr FactorLayout make_factor_layout() {
  FactorLayout layout;
  int next = 0;
  for (int row = 0; row < n; ++row) {
    layout.row_begin[row] = next;
    for (int col = 0; col < row; ++col) {
      if (!elimination.filled[pivot_to_natural[row]][pivot_to_natural[col]]) continue;
      layout.position[next] = {row, col};
      layout.index_at[row][col] = static_cast<std::int16_t>(next);
      ++next;
    }
  }
  layout.row_begin[n] = next;
  next = 0;
  for (int col = 0; col < n; ++col) {
    layout.col_begin[col] = next;
    for (int row = col + 1; row < n; ++row)
      if (layout.index_at[row][col] >= 0) layout.by_col[next++] = layout.index_at[row][col];
  }
  layout.col_begin[n] = next;
  return layout;
}
inline constexpr FactorLayout factor_layout = make_factor_layout();

constexpr int factor_row_size(int row) {
  return factor_layout.row_begin[row + 1] - factor_layout.row_begin[row];
}
constexpr int factor_col_size(int col) {
  return factor_layout.col_begin[col + 1] - factor_layout.col_begin[col];
}

// ---- Operand lists of the kernels -----------------------------------------

// One product L[row, col] * ldl_tmp[col] that an entry of the factor subtracts.
struct FactorTerm {
  int l;    // L index of (row, col)
  int col;  // column, i.e. the element of ldl_tmp
};

// For each entry L[r, k], the columns i < k that rows r and k share, ascending.
template <int Count>
struct SharedColumns {
  std::array<int, n_factor_values + 1> begin{};
  std::array<FactorTerm, Count> terms{};
};

constexpr int count_shared_columns() {
  int count = 0;
  for (const Position &p : factor_layout.position)
    for (int i = 0; i < p.col; ++i)
      count += factor_layout.index_at[p.row][i] >= 0 && factor_layout.index_at[p.col][i] >= 0;
  return count;
}
inline constexpr int n_shared_columns = count_shared_columns();

constexpr SharedColumns<n_shared_columns> make_shared_columns() {
  SharedColumns<n_shared_columns> shared;
  int next = 0;
  for (int l = 0; l < n_factor_values; ++l) {
    const Position p = factor_layout.position[l];
    shared.begin[l] = next;
    for (int i = 0; i < p.col; ++i) {
      const int in_row = factor_layout.index_at[p.row][i];
      if (in_row >= 0 && factor_layout.index_at[p.col][i] >= 0) shared.terms[next++] = {in_row, i};
    }
  }
  shared.begin[n_factor_values] = next;
  return shared;
}
inline constexpr SharedColumns<n_shared_columns> shared_columns = make_shared_columns();

// One product K(row, partner) * source[partner] of the KKT product.
struct ProductTerm {
  int kkt;      // KKT index
  int partner;  // natural index of the source element
};

// The products of each natural row, in the order of `entries`.
struct ProductRows {
  std::array<int, n + 1> begin{};
  std::array<ProductTerm, 2 * n_kkt_values> terms{};  // one per diagonal, two per pair
  int size = 0;
};

constexpr ProductRows make_product_rows() {
  ProductRows rows;
  for (int row = 0; row < n; ++row) {
    rows.begin[row] = rows.size;
    for (int e = 0; e < n_kkt_values; ++e) {
      const Entry &entry = entries[e];
      const int kkt = kkt_layout.index_of_entry[e];
      if (entry.row == row) rows.terms[rows.size++] = {kkt, entry.col};
      else if (entry.col == row) rows.terms[rows.size++] = {kkt, entry.row};
    }
  }
  rows.begin[n] = rows.size;
  return rows;
}
inline constexpr ProductRows product_rows = make_product_rows();

// One product of M = L * diag(d) * L^T at a stored position (r, c): over a
// column m <= c that both rows have (the unit diagonal counts),
// L[r, m] * d[m] * L[c, m], with the unit factors left out.
struct CheckTerm {
  int l_row;  // L index of (r, m), or -1 where m == r
  int l_col;  // L index of (c, m), or -1 where m == c
  int m;
};

template <int Count>
struct CheckTerms {
  std::array<int, n_kkt_values + 1> begin{};  // by element of `entries`
  std::array<CheckTerm, Count> terms{};
};

constexpr int factor_index_or_unit(int row, int m) {
  return row == m ? -1 : factor_layout.index_at[row][m];
}
constexpr bool factor_has(int row, int m) {
  return row == m || factor_layout.index_at[row][m] >= 0;
}

constexpr int count_check_terms() {
  int count = 0;
  for (const Position &p : kkt_layout.position)
    for (int m = 0; m <= p.col; ++m) count += factor_has(p.row, m) && factor_has(p.col, m);
  return count;
}
inline constexpr int n_check_terms = count_check_terms();

constexpr CheckTerms<n_check_terms> make_check_terms() {
  CheckTerms<n_check_terms> check;
  int next = 0;
  for (int e = 0; e < n_kkt_values; ++e) {
    const Position p = kkt_layout.position[kkt_layout.index_of_entry[e]];
    check.begin[e] = next;
    for (int m = 0; m <= p.col; ++m)
      if (factor_has(p.row, m) && factor_has(p.col, m))
        check.terms[next++] = {factor_index_or_unit(p.row, m), factor_index_or_unit(p.col, m), m};
  }
  check.begin[n_kkt_values] = next;
  return check;
}
inline constexpr CheckTerms<n_check_terms> check_terms = make_check_terms();

// The same products at the primal pivots, which K stores no value for: a
// quadratic term P puts its diagonal there.
struct PrimalDiagonalCheckTerms {
  std::array<int, n_primal + 1> begin{};  // by primal entry j, natural x_j
  std::array<CheckTerm, n * n_primal> terms{};
};

constexpr PrimalDiagonalCheckTerms make_primal_diagonal_check_terms() {
  PrimalDiagonalCheckTerms check;
  int next = 0;
  for (int j = 0; j < n_primal; ++j) {
    const int p = natural_to_pivot[x_index(j)];
    check.begin[j] = next;
    for (int m = 0; m <= p; ++m)
      if (factor_has(p, m))
        check.terms[next++] = {factor_index_or_unit(p, m), factor_index_or_unit(p, m), m};
  }
  check.begin[n_primal] = next;
  return check;
}
inline constexpr PrimalDiagonalCheckTerms primal_diagonal_check_terms =
    make_primal_diagonal_check_terms();

}  // namespace polyfeas::kkt

namespace {

// The factor's layout, under the short name every kernel uses.
constexpr const polyfeas::kkt::FactorLayout &factor = polyfeas::kkt::factor_layout;

}  // namespace
