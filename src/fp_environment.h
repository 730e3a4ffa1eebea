// Every solve computes with IEEE defaults (round to nearest, no flush to
// zero), whatever the caller's process or a library loaded into it has
// switched on, and gives the caller its own environment back.
#pragma once

#include <cfenv>

// On x86-64 with the GNU C library every operation of a solve, the maths
// library's included, goes through SSE, and only the x87 control word's
// rounding reaches it besides (printf rounds its digits by it): MXCSR and
// that word are the environment, saved and set in a few cycles, where the
// whole of it costs hundreds.
#if defined(__x86_64__) && defined(__GLIBC__)
#define POLYFEAS_ENVIRONMENT_IS_CONTROL_WORDS 1
#include <xmmintrin.h>
#endif

namespace polyfeas {

class DefaultFloatingPointEnvironment {
 public:
  DefaultFloatingPointEnvironment() {
#if defined(POLYFEAS_ENVIRONMENT_IS_CONTROL_WORDS)
    caller_mxcsr_ = _mm_getcsr();
    asm volatile("fnstcw %0" : "=m"(caller_x87_));
    _mm_setcsr(default_mxcsr);
    set_x87(default_x87);
#else
    std::fegetenv(&caller_);
    std::fesetenv(FE_DFL_ENV);
#endif
  }
  ~DefaultFloatingPointEnvironment() { restore(); }
  DefaultFloatingPointEnvironment(const DefaultFloatingPointEnvironment &) = delete;
  DefaultFloatingPointEnvironment &operator=(const DefaultFloatingPointEnvironment &) = delete;

  // Early, for an exit that leaves without running destructors.
  void restore() {
    if (restored_) return;
#if defined(POLYFEAS_ENVIRONMENT_IS_CONTROL_WORDS)
    _mm_setcsr(caller_mxcsr_);
    set_x87(caller_x87_);
#else
    std::fesetenv(&caller_);
#endif
    restored_ = true;
  }

 private:
#if defined(POLYFEAS_ENVIRONMENT_IS_CONTROL_WORDS)
  // FE_DFL_ENV's: every exception masked, none raised, round to nearest, no
  // flush to zero; the x87 unit at double extended precision.
  static constexpr unsigned default_mxcsr = 0x1f80;
  static constexpr unsigned short default_x87 = 0x037f;
  static void set_x87(unsigned short control) { asm volatile("fldcw %0" : : "m"(control)); }
  unsigned caller_mxcsr_;
  unsigned short caller_x87_;
#else
  std::fenv_t caller_;
#endif
  bool restored_ = false;
};

}  // namespace polyfeas
