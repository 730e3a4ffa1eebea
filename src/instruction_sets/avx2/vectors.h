// AVX2: SSE2's 16 registers, widened to four doubles.
#pragma once

#include "instruction_sets/sse2/vectors.h"

namespace {
namespace instruction_set {

struct avx2 : sse2 {
  static constexpr bool gathers_signs(int width) { return width == 4 || sse2::gathers_signs(width); }
  template <class Mask>
  [[gnu::always_inline]] static bool any_lane(Mask mask) {
    if constexpr (sizeof(Mask) == 32)
      return _mm256_movemask_pd((__m256d)mask) != 0;
    else
      return sse2::any_lane(mask);
  }
};

}  // namespace instruction_set
}  // namespace
