// The compile-time derivation of the KKT structure against the documented
// tables: pivot order, the 462 stored KKT values, the 406 factor entries and
// the operand orders of the kernels. Expected values are written from the
// closed-form index formulas, not from the derivation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kkt/pattern.h"

using namespace polyfeas;

namespace {

using kkt::Position;
using kkt::Source;

TEST(PivotOrder, SlacksThenDualsThenPrimalsThenTheLastDual) {
  std::vector<int> expected;
  for (int i = 0; i < 42; ++i) expected.push_back(8 + i);   // s_0 .. s_41
  for (int i = 0; i < 41; ++i) expected.push_back(50 + i);  // z_0 .. z_40
  for (int j = 0; j < 8; ++j) expected.push_back(j);        // x_0 .. x_7
  expected.push_back(91);                                   // z_41
  ASSERT_EQ(expected.size(), 92u);
  for (int p = 0; p < 92; ++p) {
    EXPECT_EQ(kkt::pivot_to_natural[p], expected[p]) << "pivot position " << p;
    EXPECT_EQ(kkt::natural_to_pivot[expected[p]], p) << "natural index " << expected[p];
  }
}

TEST(PivotOrder, SignClassIsNegativeExactlyForTheDuals) {
  for (int p = 0; p < 92; ++p)
    EXPECT_EQ(kkt::positive_pivot(p), p < 42 || (p >= 83 && p <= 90)) << "pivot position " << p;
}

struct StoredValue {
  int index;
  Position at;
  Source source;
  int source_index;
};

std::vector<StoredValue> documented_kkt_layout() {
  std::vector<StoredValue> table;
  for (int i = 0; i < 42; ++i) table.push_back({2 * i, {i, i}, Source::z_over_s, i});
  for (int i = 0; i < 41; ++i) table.push_back({2 * i + 1, {42 + i, i}, Source::one, 0});
  table.push_back({83, {91, 41}, Source::one, 0});
  for (int i = 0; i < 41; ++i) {
    table.push_back({84 + 9 * i, {42 + i, 42 + i}, Source::zz_diag, 0});
    for (int j = 0; j < 8; ++j)
      table.push_back({85 + 9 * i + j, {83 + j, 42 + i}, Source::A, i + 42 * j});
  }
  for (int j = 0; j < 8; ++j) table.push_back({453 + j, {91, 83 + j}, Source::A, 41 + 42 * j});
  table.push_back({461, {91, 91}, Source::zz_diag, 0});
  return table;
}

TEST(KktLayout, EveryStoredValueHasItsDocumentedPositionAndSource) {
  const std::vector<StoredValue> table = documented_kkt_layout();
  ASSERT_EQ(table.size(), 462u);
  std::vector<bool> seen(462, false);
  for (const StoredValue &v : table) {
    SCOPED_TRACE(testing::Message() << "KKT index " << v.index);
    seen[v.index] = true;
    const Position at = kkt::kkt_layout.position[v.index];
    EXPECT_EQ(at.row, v.at.row);
    EXPECT_EQ(at.col, v.at.col);
    EXPECT_EQ(kkt::kkt_layout.index_at[v.at.row][v.at.col], v.index);
    const kkt::Entry &entry = kkt::entries[kkt::kkt_layout.entry[v.index]];
    EXPECT_EQ(entry.source, v.source);
    EXPECT_EQ(entry.source_index, v.source_index);
    EXPECT_EQ(kkt::kkt_layout.index_of_entry[kkt::kkt_layout.entry[v.index]], v.index);
  }
  for (int index = 0; index < 462; ++index) EXPECT_TRUE(seen[index]) << index;
}

TEST(KktLayout, NothingElseIsStored) {
  int stored = 0;
  for (int r = 0; r < 92; ++r)
    for (int c = 0; c < 92; ++c) stored += kkt::kkt_layout.index_at[r][c] >= 0;
  EXPECT_EQ(stored, 462);
  for (int j = 0; j < 8; ++j)
    for (int m = 0; m <= j; ++m)
      EXPECT_LT(kkt::kkt_layout.index_at[83 + j][83 + m], 0) << "x block " << j << ", " << m;
}

// Row 42+i: column i; row 83+j: columns 42 .. 82+j from start_j; row 91:
// column 41, then 83 .. 90.
std::vector<Position> documented_factor_layout() {
  std::vector<Position> table(406);
  for (int i = 0; i < 41; ++i) table[i] = {42 + i, i};
  const int start[8] = {41, 82, 124, 167, 211, 256, 302, 349};
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(start[j], 41 + 41 * j + j * (j - 1) / 2);
    for (int c = 42; c <= 82 + j; ++c) table[start[j] + c - 42] = {83 + j, c};
  }
  table[397] = {91, 41};
  for (int j = 0; j < 8; ++j) table[398 + j] = {91, 83 + j};
  return table;
}

TEST(FactorLayout, EveryEntryHasItsDocumentedPosition) {
  const std::vector<Position> table = documented_factor_layout();
  for (int l = 0; l < 406; ++l) {
    SCOPED_TRACE(testing::Message() << "L index " << l);
    EXPECT_EQ(kkt::factor_layout.position[l].row, table[l].row);
    EXPECT_EQ(kkt::factor_layout.position[l].col, table[l].col);
    EXPECT_EQ(kkt::factor_layout.index_at[table[l].row][table[l].col], l);
  }
}

// The pattern is the stored off-diagonal positions plus the 28 positions of
// the strictly lower x block.
TEST(FactorLayout, FillIsTheStrictlyLowerPrimalBlock) {
  int fill = 0;
  for (int r = 0; r < 92; ++r) {
    for (int c = 0; c < r; ++c) {
      const bool in_factor = kkt::factor_layout.index_at[r][c] >= 0;
      const bool stored = kkt::kkt_layout.index_at[r][c] >= 0;
      const bool x_block = r >= 83 && r <= 90 && c >= 83;
      EXPECT_EQ(in_factor, stored || x_block) << "(" << r << ", " << c << ")";
      fill += in_factor && !stored;
    }
  }
  EXPECT_EQ(fill, 28);
}

struct Count {
  int first;
  int last;
  int (*size)(int position);
};

TEST(FactorLayout, EntriesPerRowAndColumn) {
  const Count rows[] = {
      {0, 41, [](int) { return 0; }},
      {42, 82, [](int) { return 1; }},
      {83, 90, [](int r) { return 41 + (r - 83); }},
      {91, 91, [](int) { return 9; }},
  };
  const Count cols[] = {
      {0, 41, [](int) { return 1; }},
      {42, 82, [](int) { return 8; }},
      {83, 90, [](int c) { return 8 - (c - 83); }},
      {91, 91, [](int) { return 0; }},
  };
  for (const Count &range : rows)
    for (int r = range.first; r <= range.last; ++r)
      EXPECT_EQ(kkt::factor_row_size(r), range.size(r)) << "row " << r;
  for (const Count &range : cols)
    for (int c = range.first; c <= range.last; ++c)
      EXPECT_EQ(kkt::factor_col_size(c), range.size(c)) << "column " << c;
  // Column 41's one entry is in row 91, not 83.
  EXPECT_EQ(kkt::factor_layout.position[kkt::factor_layout.by_col[kkt::factor_layout.col_begin[41]]].row, 91);
}

// The product accumulates x rows over z_0 .. z_41, s rows as s then z, and
// z rows as s, z, then x_0 .. x_7.
TEST(KernelOperands, ProductRowsFollowTheDocumentedOrder) {
  auto partners = [](int row) {
    std::vector<int> list;
    for (int t = kkt::product_rows.begin[row]; t < kkt::product_rows.begin[row + 1]; ++t)
      list.push_back(kkt::product_rows.terms[t].partner);
    return list;
  };
  for (int k = 0; k < 8; ++k) {
    std::vector<int> expected;
    for (int i = 0; i < 42; ++i) expected.push_back(50 + i);
    EXPECT_EQ(partners(k), expected) << "x_" << k;
  }
  for (int i = 0; i < 42; ++i) {
    EXPECT_EQ(partners(8 + i), (std::vector<int>{8 + i, 50 + i})) << "s_" << i;
    EXPECT_EQ(partners(50 + i), (std::vector<int>{8 + i, 50 + i, 0, 1, 2, 3, 4, 5, 6, 7}))
        << "z_" << i;
  }
  for (int row = 0; row < 92; ++row) {
    for (int t = kkt::product_rows.begin[row]; t < kkt::product_rows.begin[row + 1]; ++t) {
      const int a = kkt::natural_to_pivot[row];
      const int b = kkt::natural_to_pivot[kkt::product_rows.terms[t].partner];
      EXPECT_EQ(kkt::product_rows.terms[t].kkt, kkt::kkt_layout.index_at[std::max(a, b)][std::min(a, b)]);
    }
  }
}

// check_factorization adds its squares by the order of kkt::entries.
TEST(KernelOperands, CheckVisitsStoredPositionsInTheDocumentedOrder) {
  std::vector<int> expected;
  for (int i = 0; i < 42; ++i) expected.push_back(2 * i);
  for (int i = 0; i < 42; ++i) expected.push_back(2 * i + 1);
  for (int i = 0; i < 41; ++i) expected.push_back(84 + 9 * i);
  expected.push_back(461);
  for (int i = 0; i < 41; ++i)
    for (int k = 0; k < 8; ++k) expected.push_back(85 + 9 * i + k);
  for (int k = 0; k < 8; ++k) expected.push_back(453 + k);
  ASSERT_EQ(expected.size(), 462u);
  for (int e = 0; e < 462; ++e) EXPECT_EQ(kkt::kkt_layout.index_of_entry[e], expected[e]) << e;
}

// The operand lists fix the operation counts of the kernels: 2450
// multiplications in the factorization (406 row products, 406 pivot products,
// the shared-column products, 406 scalings) and 840 in the product.
TEST(KernelOperands, ListsHaveTheDocumentedOperationCounts) {
  EXPECT_EQ(406 + 406 + kkt::n_shared_columns + 406, 2450);
  EXPECT_EQ(kkt::product_rows.size, 840);
  int fill_first_products = 0;
  for (int l = 0; l < 406; ++l) {
    const Position at = kkt::factor_layout.position[l];
    if (kkt::kkt_layout.index_at[at.row][at.col] < 0) ++fill_first_products;
  }
  // Each fill entry negates its first product instead of subtracting it.
  EXPECT_EQ(406 + kkt::n_shared_columns - fill_first_products, 1610);
}

}  // namespace
