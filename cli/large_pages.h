// Large buffers on large pages where the system offers them: on a machine
// where each first touch of a small page costs tens of microseconds (a
// virtual machine's page tables), a block's tens of megabytes take longer to
// touch than to fill. Advice only: without it the buffer is the same.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cli {

inline void prefer_large_pages(void *start, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t page = std::uintptr_t{2} << 20;  // x86-64's and aarch64's usual
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace cli
