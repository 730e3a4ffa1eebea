// SSE2, the baseline of x86 (and all the baseline compiles to there): 16
// vector registers of two doubles.
#pragma once

#include <immintrin.h>

namespace {
namespace instruction_set {

struct sse2 {
  static constexpr int registers = 16;

  // A mask of two lanes: MOVMSKPD gathers its sign bits, which a mask sets
  // with all the others.
  static constexpr bool gathers_signs(int width) { return width == 2; }
  template <class Mask>
  [[gnu::always_inline]] static bool any_lane(Mask mask) {
    return _mm_movemask_pd((__m128d)mask) != 0;
  }

  template <class Vector>
  [[gnu::always_inline]] static void keep_in_step(Vector &v) {
    asm volatile("" : "+x"(v));
  }
};

}  // namespace instruction_set
}  // namespace
