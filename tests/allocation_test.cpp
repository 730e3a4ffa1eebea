// solve allocates nothing: every allocation of this test binary passes
// through counting replacements of the global operator new family and, with
// glibc, of malloc/calloc/realloc/free, and a solve between switching the count
// on and off must add nothing to it. Outside that window the replacements only
// forward, so the other tests of the binary are unaffected.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "context_fixture.h"
#include "core.h"
#include "problems.h"

using namespace polyfeas;

namespace {

// Counts heap allocations made while a callable runs and uses that to check the solver. The
// operator new replacements go through allocate or allocate_aligned, which bump new_calls; the
// malloc family, where it is replaced, bumps malloc_calls. Both counts move only while the shared
// flag counting is set, and count_allocations resets them, sets the flag, runs the callable and
// clears it again. One test proves that the counters see an allocation, without which the zeros
// expected of the solver tests would mean nothing. Those tests load a problem into the global
// params first, outside the window.
std::atomic<bool> counting{false};
std::atomic<long> new_calls{0};
std::atomic<long> malloc_calls{0};

inline void note_new() {
  if (counting.load(std::memory_order_relaxed)) new_calls.fetch_add(1, std::memory_order_relaxed);
}

// A request for 0 bytes becomes 1 because malloc(0) may return null, which the throwing operator
// new would report as bad_alloc.
void *allocate(std::size_t size) {
  note_new();
  if (size == 0) size = 1;
  return std::malloc(size);
}

void *allocate_aligned(std::size_t size, std::align_val_t align) {
  note_new();
  const std::size_t a = static_cast<std::size_t>(align);
  if (size == 0) size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 give 163 / 64 * 64 = 128.
  size = (size + a - 1) / a * a;
#if defined(_WIN32)
  return _aligned_malloc(size, a);
#else
  return std::aligned_alloc(a, size);
#endif
}

// Must mirror allocate_aligned: memory from _aligned_malloc may only go back through
// _aligned_free, while aligned_alloc pairs with plain free.
void release_aligned(void *p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

// ---- operator new / delete -----------------------------------------------
void *operator new(std::size_t size) {
  if (void *p = allocate(size)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
  if (void *p = allocate(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand a null on to the caller where the forms above throw.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new(std::size_t size, std::align_val_t align) {
  if (void *p = allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size, std::align_val_t align) {
  if (void *p = allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t size, std::align_val_t align, const std::nothrow_t &) noexcept {
  return allocate_aligned(size, align);
}
void *operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t &) noexcept {
  return allocate_aligned(size, align);
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { release_aligned(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  release_aligned(p);
}

// ---- malloc family (glibc, no sanitizer) ---------------------------------
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define POLYFEAS_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define POLYFEAS_NO_MALLOC_COUNT 1
#endif
#if defined(__GLIBC__) && !defined(POLYFEAS_NO_MALLOC_COUNT)
// Where this stays undefined, #if reads it as 0 and the malloc half of the counter's own test
// drops out.
#define POLYFEAS_COUNTS_MALLOC 1
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

static inline void note_malloc() {
  if (counting.load(std::memory_order_relaxed)) malloc_calls.fetch_add(1, std::memory_order_relaxed);
}
// allocate calls std::malloc, so with this replacement one plain operator new raises both counts.
void *malloc(std::size_t size) noexcept {
  note_malloc();
  return __libc_malloc(size);
}
void *calloc(std::size_t n, std::size_t size) noexcept {
  note_malloc();
  return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t size) noexcept {
  note_malloc();
  return __libc_realloc(p, size);
}
// Not counted, so releasing inside the window adds nothing.
void free(void *p) noexcept { __libc_free(p); }
}
#endif

namespace {

struct Counts {
  long news;
  long mallocs;
};

// The counters are global, so allocations of other threads during f count too. Calls must not be
// nested: an inner one would zero the counts and switch the flag off for the rest of the outer
// one.
template <class F>
Counts count_allocations(F &&f) {
  new_calls = 0;
  malloc_calls = 0;
  counting = true;
  f();
  counting = false;
  return {new_calls.load(), malloc_calls.load()};
}

void load(const testing_problems::Problem &p) {
  std::memcpy(params.A, p.A.data(), sizeof params.A);
  std::memcpy(params.b, p.b.data(), sizeof params.b);
}

int solve_quietly() {
  set_defaults(context);
  // Has to follow set_defaults, which would otherwise overwrite it.
  settings.verbose = 0;
  return solve(context);
}

}  // namespace

TEST(Allocation, CounterSeesAllocations) {
  // The volatile pointer makes the result observable, so the compiler cannot drop the allocation
  // as unused.
  void *volatile p = nullptr;
  const Counts c = count_allocations([&] { p = ::operator new(64); });
  ::operator delete(p);
  EXPECT_EQ(c.news, 1);
#if POLYFEAS_COUNTS_MALLOC
  EXPECT_GE(c.mallocs, 1);  // operator new is built on malloc
  void *volatile q = nullptr;
  const Counts m = count_allocations([&] { q = std::malloc(64); });
  std::free(q);
  EXPECT_EQ(m.mallocs, 1);
#endif
}

TEST(Allocation, SolveOfAFeasibleProblemAllocatesNothing) {
  load(testing_problems::feasible_problem());
  solve_quietly();  // first call: nothing of the library is initialised lazily later
  int iterations = 0;
  const Counts c = count_allocations([&] { iterations = solve_quietly(); });
  EXPECT_EQ(work.converged, 1);
  // Guards against a solve that returns at once and so allocates nothing trivially.
  EXPECT_GT(iterations, 0);
  EXPECT_EQ(c.news, 0);
  EXPECT_EQ(c.mallocs, 0);
}

TEST(Allocation, SolveOfAnInfeasibleProblemAllocatesNothing) {
  load(testing_problems::infeasible_problem());
  solve_quietly();
  int iterations = 0;
  const Counts c = count_allocations([&] { iterations = solve_quietly(); });
  EXPECT_EQ(work.converged, 0);
  // Without convergence the solve runs to its iteration limit, so the zero counts cover the
  // longest loop.
  EXPECT_EQ(iterations, settings.max_iters);
  EXPECT_EQ(c.news, 0);
  EXPECT_EQ(c.mallocs, 0);
}

TEST(Allocation, SolveWithSimpleStartAndMoreRefinementAllocatesNothing) {
  load(testing_problems::feasible_problem());
  // No solve comes before the window here, so even the first solve of a process must allocate
  // nothing when this test runs by itself.
  const Counts c = count_allocations([] {
    set_defaults(context);
    settings.verbose = 0;
    settings.better_start = 0;
    settings.refine_steps = 3;
    solve(context);
  });
  EXPECT_EQ(c.news, 0);
  EXPECT_EQ(c.mallocs, 0);
}
