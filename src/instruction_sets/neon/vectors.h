// NEON, the baseline of arm64: 32 vector registers of two doubles.
#pragma once

namespace {
namespace instruction_set {

struct neon {
  static constexpr int registers = 32;

  static constexpr bool gathers_signs(int) { return false; }
  template <class Mask>
  static bool any_lane(Mask) {
    return false;
  }

  template <class Vector>
  [[gnu::always_inline]] static void keep_in_step(Vector &v) {
    asm volatile("" : "+w"(v));
  }
};

}  // namespace instruction_set
}  // namespace
