// AVX-512 (F, DQ, VL): 32 vector registers of eight doubles, and AVX2's
// instructions at four and two.
#pragma once

#include "instruction_sets/avx2/vectors.h"

namespace {
namespace instruction_set {

struct avx512 : avx2 {
  static constexpr int registers = 32;

  // VPMOVQ2M (DQ) gathers eight lanes' sign bits into a mask register.
  static constexpr bool gathers_signs(int width) { return width == 8 || avx2::gathers_signs(width); }
  template <class Mask>
  [[gnu::always_inline]] static bool any_lane(Mask mask) {
    if constexpr (sizeof(Mask) == 64)
      return _mm512_movepi64_mask((__m512i)mask) != 0;
    else
      return avx2::any_lane(mask);
  }
};

}  // namespace instruction_set
}  // namespace
