// matrix_multiply for one problem: the rows of K several at a time, one per
// lane, each row's terms in the order of the reference form.
#include "for_each_index.h"
#include "kkt/kkt.h"
#include "kkt/pattern.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

namespace {

constexpr int product_row_size(int row) {
  return kkt::product_rows.begin[row + 1] - kkt::product_rows.begin[row];
}

// Term e of natural rows first_row .. first_row + Width - 1, one per lane;
// where every row takes the same source element it is loaded once for all.
template <int first_row, int Width, int e>
[[gnu::always_inline]] inline lanes<Width> product_term(const Workspace &work,
                                                       const double *source) {
  constexpr auto term = [](int c) {
    return kkt::product_rows.terms[kkt::product_rows.begin[first_row + c] + e];
  };
  constexpr LaneIndex<Width> kkt_index = lane_index<Width>([term](int c) { return term(c).kkt; });
  constexpr LaneIndex<Width> partner = lane_index<Width>([term](int c) { return term(c).partner; });
  return load_lanes<Width, kkt_index>(work.KKT) * load_lanes<Width, partner>(source);
}

constexpr kkt::ProductTerm product_term_at(int row, int e) {
  return kkt::product_rows.terms[kkt::product_rows.begin[row] + e];
}

// Whether terms e .. e + Width - 1 of rows first_row .. first_row + Width - 1
// form a block: in each row the KKT values are neighbours, and each term
// takes one source element in every row. Such a block is read row by row,
// one load per row, and transposed, instead of gathered term by term.
constexpr bool terms_form_block(int first_row, int Width, int e) {
  if (e + Width > product_row_size(first_row)) return false;
  for (int c = 0; c < Width; ++c)
    for (int d = 0; d < Width; ++d) {
      const kkt::ProductTerm t = product_term_at(first_row + c, e + d);
      if (t.kkt != product_term_at(first_row + c, e).kkt + d) return false;
      if (t.partner != product_term_at(first_row, e + d).partner) return false;
    }
  return true;
}

// Terms e onwards of the vectors of product_rows_side_by_side, added in
// order: a block of Width terms where the rows form one, else one term.
template <int first_row, int Width, int count, int e>
[[gnu::always_inline]] inline void product_terms_from(const Workspace &work,
                                                      lanes<Width> (&sum)[count],
                                                      const double *source) {
  constexpr int size = product_row_size(first_row);
  if constexpr (e < size) {
    constexpr bool block = [] {
      for (int c = 0; c < count; ++c)
        if (!terms_form_block(first_row + c * Width, Width, e)) return false;
      return true;
    }();
    if constexpr (block) {
      lanes<Width> term[count][Width];
      for_each_index<count>([&]<int c>() {
        constexpr int row = first_row + c * Width;
        load_transposed<Width, lane_index<Width>([](int lane) {
          return product_term_at(row + lane, e).kkt;
        })>(work.KKT, term[c]);
      });
      for_each_index<Width>([&]<int d>() {
        const lanes<Width> x = splat<Width>(source[product_term_at(first_row, e + d).partner]);
        for_each_index<count>([&]<int c>() {
          const lanes<Width> product = term[c][d] * x;
          if constexpr (e + d == 0) {
            sum[c] = product;
          } else {
            sum[c] = sum[c] + product;
          }
        });
        for_each_index<count>([&]<int c>() { keep_in_step(sum[c]); });
      });
      product_terms_from<first_row, Width, count, e + Width>(work, sum, source);
    } else {
      for_each_index<count>([&]<int c>() {
        const lanes<Width> product = product_term<first_row + c * Width, Width, e>(work, source);
        if constexpr (e == 0) {
          sum[c] = product;
        } else {
          sum[c] = sum[c] + product;
        }
      });
      for_each_index<count>([&]<int c>() { keep_in_step(sum[c]); });
      product_terms_from<first_row, Width, count, e + 1>(work, sum, source);
    }
  }
}

// Rows first_row .. first_row + count * Width - 1, Width rows per vector,
// the vectors side by side, term by term.
template <int first_row, int Width, int count>
[[gnu::always_inline]] inline void product_rows_side_by_side(const Workspace &work, double *result,
                                                             const double *source) {
  lanes<Width> sum[count];
  product_terms_from<first_row, Width, count, 0>(work, sum, source);
  for_each_index<count>([&]<int c>() {
    constexpr int row = first_row + c * Width;
    store_lanes<Width, lane_index<Width>([](int lane) { return row + lane; })>(result, sum[c]);
  });
}

// Whether rows first_row .. first_row + Width - 1 have one length and each of
// their terms takes one load per operand: consecutive or shared indices.
constexpr bool rows_fill_lanes(int first_row, int Width) {
  if (first_row + Width > n_kkt) return false;
  const int size = product_row_size(first_row);
  for (int c = 1; c < Width; ++c)
    if (product_row_size(first_row + c) != size) return false;
  for (int e = 0; e < size; ++e) {
    bool kkt_consecutive = true, partner_consecutive = true, partner_same = true;
    for (int c = 1; c < Width; ++c) {
      const kkt::ProductTerm first = kkt::product_rows.terms[kkt::product_rows.begin[first_row] + e];
      const kkt::ProductTerm t = kkt::product_rows.terms[kkt::product_rows.begin[first_row + c] + e];
      kkt_consecutive = kkt_consecutive && t.kkt == first.kkt + c;
      partner_consecutive = partner_consecutive && t.partner == first.partner + c;
      partner_same = partner_same && t.partner == first.partner;
    }
    if (!kkt_consecutive || !(partner_consecutive || partner_same)) return false;
  }
  return true;
}

// The lanes of the vectors from first_row: the widest whose rows fill them
// or form blocks, else pairs.
constexpr bool rows_form_blocks(int first_row, int Width) {
  if (first_row + Width > n_kkt) return false;
  const int size = product_row_size(first_row);
  for (int c = 1; c < Width; ++c)
    if (product_row_size(first_row + c) != size) return false;
  for (int e = 0; e < size; ++e)
    if (terms_form_block(first_row, Width, e)) return true;
  return false;
}

constexpr int product_width(int first_row) {
  const bool wide = widest_lanes > 2 && (rows_fill_lanes(first_row, widest_lanes) ||
                                         rows_form_blocks(first_row, widest_lanes));
  return wide ? widest_lanes : 2;
}

// Consecutive vectors of one width and row length, at most four per group:
// the long rows overlap, and the accumulators stay in registers.
constexpr int product_group_count(int first_row) {
  const int width = product_width(first_row);
  const int size = product_row_size(first_row);
  int count = 1;
  auto fits = [&](int row) {
    if (row + width > n_kkt || product_width(row) != width) return false;
    for (int c = 0; c < width; ++c)
      if (product_row_size(row + c) != size) return false;
    return true;
  };
  while (count < 4 && fits(first_row + count * width)) ++count;
  return count;
}

template <int first_row>
[[gnu::always_inline]] inline void product_from(const Workspace &work, double *result,
                                                const double *source) {
  if constexpr (first_row < n_kkt) {
    constexpr int width = product_width(first_row);
    constexpr int count = product_group_count(first_row);
    static_assert([] {
      for (int c = 1; c < width; ++c)
        if (product_row_size(first_row + c) != product_row_size(first_row)) return false;
      return true;
    }());
    product_rows_side_by_side<first_row, width, count>(work, result, source);
    product_from<first_row + width * count>(work, result, source);
  }
}
static_assert(n_kkt % 2 == 0);

}  // namespace

// P, where the problem has one, is not stored in K: its terms come last in
// the primal rows, so that a problem without one keeps its bits.
[[gnu::flatten]] void matrix_multiply(Context &context, double *result, const double *source) {
  product_from<0>(context.work, result, source);
  if (context.nearest != nullptr) {
    const double xx_diag = context.work.xx_diag;
    for (int j = 0; j < n_primal; ++j) result[j] = result[j] + xx_diag * source[j];
  }
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
