# POLYFEAS_SANITIZE: sanitizers for every compiled target of the build, as a
# CMake list in the compiler's own names, e.g.
#
#   cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DPOLYFEAS_SANITIZE="address;undefined"
#
# Empty (the default) builds without any. Every report is fatal
# (-fno-sanitize-recover=all), so a test that trips one fails instead of
# printing a line nobody reads.
#
# The flags only add checks: the options of FloatingPoint.cmake stay in force
# beside them, so a sanitized build computes the same bits. float-divide-by-zero
# is deliberately not requested: the solver relies on IEEE division (1/s for
# s = 0 gives an infinity that the stopping test then rejects).
#
# They go into CMAKE_CXX_FLAGS and the linker flags rather than the directory's
# compile options: the plug-in builds for real hosts (interfaces/) copy the
# directory's compile options into mkoctfile's flags, and a plug-in compiled
# with ASan cannot be loaded into an uninstrumented Octave. Those builds stay
# plain; scripts/octave_memcheck.sh checks them under valgrind instead.
#
# Safe to include more than once (the top-level list and
# -DCMAKE_PROJECT_INCLUDE=.../Sanitizers.cmake may both name it).
include_guard(GLOBAL)

set(POLYFEAS_SANITIZE "" CACHE STRING
    "Sanitizers for every target, e.g. address;undefined (empty: none)")

if(POLYFEAS_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "POLYFEAS_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  list(JOIN POLYFEAS_SANITIZE "," polyfeas_sanitizers)
  # Frame pointers and debug lines make the reports' stacks readable; the
  # optimisation level stays what the build type says.
  set(polyfeas_sanitize_flags
      "-fsanitize=${polyfeas_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer -g")
  string(APPEND CMAKE_CXX_FLAGS " ${polyfeas_sanitize_flags}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -fsanitize=${polyfeas_sanitizers}")
  endforeach()
  message(STATUS "polyfeas: sanitizers ${polyfeas_sanitizers}")
  unset(polyfeas_sanitizers)
  unset(polyfeas_sanitize_flags)
endif()
