# The floating-point options chosen for each compiler and target, in script
# mode, also for targets that no build here compiles for. Each case runs the
# function in a cmake process of its own, so that a refusal (a fatal error)
# is a result like any other.
#
#   cmake -P tests/platforms/floating_point_flags_test.cmake
cmake_minimum_required(VERSION 3.20)
set(flags_file ${CMAKE_CURRENT_LIST_DIR}/../../cmake/FloatingPointFlags.cmake)

# One case, in the child process: prints the options, or stops as the
# function does.
if(DEFINED CASE_COMPILER)
  include(${flags_file})
  string(REPLACE "|" ";" architectures "${CASE_ARCHITECTURES}")
  polyfeas_floating_point_flags(flags COMPILER_ID "${CASE_COMPILER}" SYSTEM_NAME "${CASE_SYSTEM}"
                                PROCESSOR "${CASE_PROCESSOR}" OSX_ARCHITECTURES ${architectures})
  list(JOIN flags " " shown)
  message("flags: ${shown}")
  return()
endif()

set(no_fast_math "-ffp-contract=off -fno-fast-math -fno-associative-math -fno-reciprocal-math -fsigned-zeros -ftrapping-math")
set(sse2 "${no_fast_math} -msse2 -mfpmath=sse")
set(msvc "/fp:precise /fp:contract-")
set(one_at_a_time "ERROR:build one architecture at a time")
set(unknown "ERROR:no floating-point options are known for")

# name, compiler, system, processor (on macOS the build machine's),
# CMAKE_OSX_ARCHITECTURES ("|" between several), and the options wanted, or
# ERROR: and a part of the message.
set(cases
  "linux_x86_64_gcc,GNU,Linux,x86_64,,${sse2}"
  "linux_x86_64_clang,Clang,Linux,x86_64,,${sse2}"
  "linux_i686_gcc,GNU,Linux,i686,,${sse2}"
  "linux_aarch64_gcc,GNU,Linux,aarch64,,${no_fast_math}"
  "linux_aarch64_clang,Clang,Linux,aarch64,,${no_fast_math}"
  "windows_mingw,GNU,Windows,x86_64,,${sse2}"
  "windows_msvc,MSVC,Windows,AMD64,,${msvc}"
  "darwin_arm64_on_intel,AppleClang,Darwin,x86_64,arm64,${no_fast_math}"
  "darwin_x86_64_on_apple_silicon,AppleClang,Darwin,arm64,x86_64,${sse2}"
  "darwin_arm64_native,AppleClang,Darwin,arm64,,${no_fast_math}"
  "darwin_x86_64_native,AppleClang,Darwin,x86_64,,${sse2}"
  "darwin_universal,AppleClang,Darwin,arm64,arm64|x86_64,${one_at_a_time}"
  "darwin_universal_on_intel,AppleClang,Darwin,x86_64,x86_64|arm64,${one_at_a_time}"
  "intel_oneapi,IntelLLVM,Linux,x86_64,,${unknown} IntelLLVM"
  "intel_classic,Intel,Windows,AMD64,,${unknown} Intel"
  "nvidia_hpc,NVHPC,Linux,aarch64,,${unknown} NVHPC"
  "unidentified,,Linux,x86_64,,${unknown} an unidentified compiler")

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "," ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 compiler)
  list(GET fields 2 system)
  list(GET fields 3 processor)
  list(GET fields 4 architectures)
  list(GET fields 5 wanted)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCASE_COMPILER=${compiler} -DCASE_SYSTEM=${system}
            -DCASE_PROCESSOR=${processor} -DCASE_ARCHITECTURES=${architectures}
            -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The messages are wrapped at the terminal's width: compare them unwrapped.
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  string(STRIP "${err}" err)
  if(wanted MATCHES "^ERROR:(.*)$")
    string(FIND "${err}" "${CMAKE_MATCH_1}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${name}: wanted an error saying '${CMAKE_MATCH_1}', got (exit ${rc}) ${err}")
    endif()
  elseif(NOT rc EQUAL 0 OR NOT err STREQUAL "flags: ${wanted}")
    list(APPEND failures "${name}: wanted '${wanted}', got (exit ${rc}) ${err}")
  endif()
endforeach()

list(LENGTH cases total)
if(failures)
  list(LENGTH failures failed)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "${failed} of ${total} cases wrong:\n  ${shown}")
endif()
message(STATUS "${total} of ${total} compiler and target cases give the options wanted")
