// What the fuzz harnesses share: reading decisions from the fuzz input, the
// numbers every numeric path must survive, and the floating-point mode a
// calling process may have set.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fuzz_input {

// ---- reading the fuzz input -------------------------------------------------

class Reader {
 public:
  Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A choice among n alternatives.
  unsigned pick(unsigned n) { return byte() % n; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; k++) v |= static_cast<std::uint64_t>(byte()) << (8 * k);
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// ---- numbers ----------------------------------------------------------------

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The extremes every numeric path must survive, and a few ordinary values.
inline double extreme_number(Reader &in) {
  switch (in.pick(28)) {
    case 0: return 1.0;
    case 1: return 0.0;
    case 2: return -0.0;
    case 3: return nan_value;
    case 4: return inf;
    case 5: return -inf;
    case 6: return std::numeric_limits<double>::denorm_min();
    case 7: return -std::numeric_limits<double>::denorm_min();
    case 8: return std::numeric_limits<double>::min();
    case 9: return std::numeric_limits<double>::max();
    case 10: return -std::numeric_limits<double>::max();
    case 11: return 1e300;
    case 12: return -1e300;
    case 13: return 1e-300;
    case 14: return -1.0;
    case 15: return 0.5;
    case 16: return -0.5;
    case 17: return 2147483647.0;
    case 18: return 2147483648.0;
    case 19: return -2147483649.0;
    case 20: return 2147483647.5;
    case 21: return 1e12;
    case 22: return -1e12;
    case 23: return 1e-8;
    case 24: return static_cast<double>(static_cast<int>(in.byte()) - 8);  // small integers
    case 25: return (static_cast<int>(in.byte()) - 128) / 16.0;
    case 26: {  // any bit pattern: signalling NaNs, payloads, every exponent
      const std::uint64_t bits = in.u64();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    default: return std::ldexp(1.0, static_cast<int>(in.byte()) * 9 - 1100);  // powers of two
  }
}

// ---- the floating-point mode of the calling process -------------------------

struct FpMode {
  int rounding = FE_TONEAREST;
  unsigned ftz_daz = 0;  // MXCSR bits 15 (flush to zero) and 6 (denormals are zero)
};

constexpr unsigned mxcsr_ftz_daz = 0x8040;

inline unsigned current_ftz_daz() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr() & mxcsr_ftz_daz;
#else
  return 0;
#endif
}

inline void set_mode(const FpMode &mode) {
  std::fesetenv(FE_DFL_ENV);
  std::fesetround(mode.rounding);
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr((_mm_getcsr() & ~mxcsr_ftz_daz) | mode.ftz_daz);
#endif
}

inline FpMode fp_mode(Reader &in) {
  FpMode mode;
  const unsigned choice = in.pick(16);
  static constexpr int roundings[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  if (choice >= 10 && choice < 13) mode.rounding = roundings[choice - 10];
  if (choice >= 13) mode.ftz_daz = choice == 13 ? 0x8000 : choice == 14 ? 0x0040 : mxcsr_ftz_daz;
  return mode;
}

}  // namespace fuzz_input
