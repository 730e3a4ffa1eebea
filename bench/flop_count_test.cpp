// The floor's count of the KKT kernels (flop_count.h, from the tables of the
// pattern) against the operations that the kernels themselves perform: their
// reference forms run over a value type that counts every operation on it.
#include <gtest/gtest.h>

#include <ostream>

#include "flop_count.h"
#include "kkt/factor.h"
#include "kkt/product.h"
#include "kkt/solve.h"

namespace bench {

void PrintTo(const Flops &f, std::ostream *out) {
  *out << f.multiplies << " multiplies, " << f.adds << " adds, " << f.divisions << " divisions, "
       << f.square_roots << " square roots";
}

}  // namespace bench

namespace {

// The operations of the kernels run since the last reset.
bench::Flops performed;

// A double that counts the arithmetic done on it.
struct Counted {
  double value;
};

Counted operator*(Counted a, Counted b) {
  ++performed.multiplies;
  return {a.value * b.value};
}
Counted operator+(Counted a, Counted b) {
  ++performed.adds;
  return {a.value + b.value};
}
Counted operator-(Counted a, Counted b) {
  ++performed.adds;
  return {a.value - b.value};
}
Counted operator/(Counted a, Counted b) {
  ++performed.divisions;
  return {a.value / b.value};
}
Counted operator-(Counted a) { return {-a.value}; }  // a sign, no rounding
bool operator<(Counted a, Counted b) { return a.value < b.value; }
bool operator>(Counted a, Counted b) { return a.value > b.value; }

// The lane helpers for it, as for one double.
template <>
inline Counted constant<Counted>(double x) {
  return {x};
}
Counted when(bool condition, Counted if_set, Counted if_clear) {
  return condition ? if_set : if_clear;
}

using CountedWorkspace = polyfeas::BasicWorkspace<Counted>;

// A workspace of values that every kernel can take: a positive KKT matrix
// whose factor keeps its pivots away from zero.
CountedWorkspace &workspace() {
  static CountedWorkspace work = [] {
    CountedWorkspace w{};
    for (Counted &v : w.KKT) v = {0.01};
    for (int p = 0; p < polyfeas::n_kkt; ++p) {
      const int diagonal = polyfeas::kkt::kkt_layout.index_at[p][p];
      if (diagonal >= 0) w.KKT[diagonal] = {4.0};
    }
    return w;
  }();
  return work;
}

template <class Kernel>
bench::Flops operations_of(Kernel kernel) {
  performed = {};
  kernel(workspace());
  return performed;
}

TEST(FlopCount, FactorizationAsTheKernelPerformsIt) {
  EXPECT_EQ(operations_of([](CountedWorkspace &w) { factor_every_pivot(w, Counted{1e-7}); }),
            bench::flops::factorization);
}

TEST(FlopCount, SolveAsTheKernelPerformsIt) {
  Counted target[polyfeas::n_kkt], var[polyfeas::n_kkt];
  for (Counted &t : target) t = {1.0};
  factor_every_pivot(workspace(), Counted{1e-7});
  EXPECT_EQ(operations_of([&](CountedWorkspace &w) { solve_every_row(w, target, var); }),
            bench::flops::ldl_solve);
}

TEST(FlopCount, ProductAsTheKernelPerformsIt) {
  Counted source[polyfeas::n_kkt], result[polyfeas::n_kkt];
  for (Counted &s : source) s = {1.0};
  EXPECT_EQ(
      operations_of([&](CountedWorkspace &w) { multiply_every_row(w, result, source); }),
      bench::flops::kkt_product);
}

}  // namespace
