// What every plug-in's gateway needs of its host beyond the MEX operations it
// calls itself: the identifier form of the error exit, and the host's check
// for a pending interrupt (Ctrl-C).
//
// Each host has its own interrupt check:
//   Octave (its own mex.h defines HAVE_OCTAVE): the interrupt state that its
//     SIGINT handler raises, read without calling octave_quit(), which would
//     throw Octave's C++ exception through the plug-in's frames;
//   MATLAB, and our host layer, which stands in for it: libut's
//     utIsInterruptPending, looked up in the process at run time, so that the
//     plug-in still loads where it is absent (and then never stops).
#pragma once

#include <cstdlib>

#include "fp_environment.h"
#include "mex.h"

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace polyfeas::gateway {

// The identifier of the error that an interrupt ends a call with, whichever
// plug-in it stopped.
inline constexpr const char *interrupted_identifier = "polyfeas:interrupted";

// The host's error exit, with an identifier callers can tell the error by and
// the message as it stands (never read as a format). The exit may unwind or
// jump straight back to the host, so the caller's environment is put back
// before it is taken.
[[noreturn]] inline void fail(DefaultFloatingPointEnvironment &environment, const char *identifier,
                              const char *message) {
  environment.restore();
  mexErrMsgIdAndTxt(identifier, "%s", message);
  std::abort();  // not every host declares its error exit as never returning
}

#if defined(HAVE_OCTAVE)

// Above 0 while an interrupt waits; the signal handler writes it from
// another thread, so it is read afresh every time.
inline bool interrupt_pending(void * /*user*/ = nullptr) {
  return *static_cast<volatile sig_atomic_t *>(&octave_interrupt_state) > 0;
}

inline void take_interrupt() { octave_interrupt_state = 0; }

#else

struct InterruptQueries {
  bool (*is_pending)() = nullptr;
  bool (*set_pending)(bool) = nullptr;
};

inline void *host_function(const char *name) {
#if defined(_WIN32)
  const HMODULE ut = GetModuleHandleA("libut.dll");
  return ut ? reinterpret_cast<void *>(GetProcAddress(ut, name)) : nullptr;
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

inline const InterruptQueries &interrupt_queries() {
  static const InterruptQueries queries{
      reinterpret_cast<bool (*)()>(host_function("utIsInterruptPending")),
      reinterpret_cast<bool (*)(bool)>(host_function("utSetInterruptPending"))};
  return queries;
}

inline bool interrupt_pending(void * /*user*/ = nullptr) {
  const InterruptQueries &queries = interrupt_queries();
  return queries.is_pending != nullptr && queries.is_pending();
}

inline void take_interrupt() {
  if (const InterruptQueries &queries = interrupt_queries(); queries.set_pending != nullptr)
    queries.set_pending(false);
}

#endif

// Ends the call because of a pending interrupt. The interrupt is taken, so
// that it becomes this error alone: a catch block, or the next statement,
// runs as after any other error.
[[noreturn]] inline void leave_interrupted(DefaultFloatingPointEnvironment &environment) {
  take_interrupt();
  fail(environment, interrupted_identifier, "interrupted.");
}

}  // namespace polyfeas::gateway
