// No instruction set known: what the kernels may count on with any compiler
// (MSVC among them) on any processor.
#pragma once

namespace {
namespace instruction_set {

struct generic {
  static constexpr int registers = 16;

  static constexpr bool gathers_signs(int) { return false; }
  template <class Mask>
  static bool any_lane(Mask) {
    return false;
  }

  template <class Vector>
  static void keep_in_step(Vector &) {}
};

}  // namespace instruction_set
}  // namespace
