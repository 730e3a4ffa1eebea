// Core cycles of this thread in user space, from the kernel's performance
// counters where they are available (Linux, perf_event_paranoid <= 2, a
// machine that exposes them), else the time-stamp counter, which ticks at a
// fixed reference rate rather than the core clock.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace bench {

class CycleCounter {
 public:
  CycleCounter() {
#if defined(__linux__)
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd_ >= 0) {
      // A counter that opens but never counts (some virtual machines) is no use.
      std::uint64_t a = read_raw();
      volatile double sink = 0;
      for (int i = 0; i < 100000; i++) sink = sink + 1.0;
      if (read_raw() == a) {
        close(fd_);
        fd_ = -1;
      }
    }
#endif
  }
  ~CycleCounter() {
#if defined(__linux__)
    if (fd_ >= 0) close(fd_);
#endif
  }
  CycleCounter(const CycleCounter &) = delete;
  CycleCounter &operator=(const CycleCounter &) = delete;

  bool core_cycles() const { return fd_ >= 0; }
  bool available() const {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return fd_ >= 0;
#endif
  }
  const char *unit() const { return core_cycles() ? "core cycles" : "TSC ticks"; }

  std::uint64_t now() const {
    if (fd_ >= 0) return read_raw();
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
  }

 private:
  int fd_ = -1;
  std::uint64_t read_raw() const {
    std::uint64_t value = 0;
#if defined(__linux__)
    if (read(fd_, &value, sizeof value) != sizeof value) value = 0;
#endif
    return value;
  }
};

}  // namespace bench
