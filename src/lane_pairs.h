// Lane pairs: two doubles side by side, for kernels that compute two
// independent results per instruction.
//
// GCC and Clang compile the element-wise operations on v2d to SSE2 on x86-64
// and to NEON on arm64; each lane is one IEEE operation, so a lane gives the
// bits of the scalar operation it replaces, in the same order.
#pragma once

typedef double v2d __attribute__((vector_size(16)));
typedef long long v2i __attribute__((vector_size(16)));

// Local to each compilation: the baseline and the AVX2 builds of the solver
// include this header, and neither may end up calling the other's copy.
namespace {

// base[a] and base[b] as one pair: one load where they are neighbours.
template <int a, int b>
[[gnu::always_inline]] inline v2d load_pair(const double *base) {
  if constexpr (b == a + 1) {
    v2d v;
    __builtin_memcpy(&v, base + a, sizeof v);
    return v;
  } else {
    return v2d{base[a], base[b]};
  }
}

// The lanes to base[a] and base[b]; a == b stores the first lane only.
template <int a, int b>
[[gnu::always_inline]] inline void store_pair(double *base, v2d v) {
  if constexpr (b == a + 1) {
    __builtin_memcpy(base + a, &v, sizeof v);
  } else if constexpr (a == b) {
    base[a] = v[0];
  } else {
    base[a] = v[0];
    base[b] = v[1];
  }
}

[[gnu::always_inline]] inline v2d both(double x) { return v2d{x, x}; }

// An empty asm that takes v in a vector register and gives it back: it emits
// no instruction and leaves every bit of v as it was. Being volatile, these
// markers keep their order, so a kernel that marks each of several
// independent chains after every step gets them interleaved step by step, as
// written. Left alone, g++ computes such chains one after the other, and the
// processor then waits on the latency of each addition in turn.
[[gnu::always_inline]] inline void keep_in_step(v2d &v) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("" : "+x"(v));
#elif defined(__aarch64__)
  asm volatile("" : "+w"(v));
#else
  (void)v;
#endif
}

}  // namespace
