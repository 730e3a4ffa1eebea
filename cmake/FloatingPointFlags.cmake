# polyfeas_floating_point_flags(<out-var>
#     COMPILER_ID <id> SYSTEM_NAME <name> PROCESSOR <processor>
#     [OSX_ARCHITECTURES <architecture>...])
#
# Sets <out-var> to the compiler options that keep the plug-in's arithmetic
# to IEEE double operations in the written order (see FloatingPoint.cmake),
# for a compiler (CMAKE_CXX_COMPILER_ID) building for a target
# (CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR, CMAKE_OSX_ARCHITECTURES). Stops
# with an error where no such options are known: some compilers default to
# fast floating point, and a plug-in built that way gives other bits.
#
# The options themselves are the fp lines of sources.txt. Takes everything as
# arguments, so that it also runs in script mode
# (tests/platforms/floating_point_flags_test.cmake).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)

function(polyfeas_floating_point_flags out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPILER_ID;SYSTEM_NAME;PROCESSOR" "OSX_ARCHITECTURES")
  if(arg_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    polyfeas_compiler_families(compilers ${arg_COMPILER_ID})
    set(targets any)
    polyfeas_target_processor(processor "${arg_SYSTEM_NAME}" "${arg_PROCESSOR}" ${arg_OSX_ARCHITECTURES})
    if(processor MATCHES "^(x86_64h?|AMD64|amd64|EM64T|i[3-6]86|x86)$")
      list(APPEND targets x86)
    endif()
    polyfeas_manifest_flags(flags fp "${compilers}" "${targets}")
  elseif(arg_COMPILER_ID STREQUAL "MSVC")
    polyfeas_manifest_flags(flags fp msvc any)
  else()
    set(compiler "${arg_COMPILER_ID}")
    if(compiler STREQUAL "")
      set(compiler "an unidentified compiler")
    endif()
    message(FATAL_ERROR
      "polyfeas: no floating-point options are known for ${compiler}, and without them "
      "the plug-in may be built with fast floating point and give other bits than every "
      "other build. Build it with GCC, Clang or MSVC (e.g. -DCMAKE_CXX_COMPILER=g++ or clang++).")
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# The compiler names of sources.txt that a CMAKE_CXX_COMPILER_ID answers to.
function(polyfeas_compiler_families out compiler_id)
  set(families)
  if(compiler_id MATCHES "^(GNU|Clang|AppleClang)$")
    list(APPEND families gcc_clang)
  endif()
  if(compiler_id STREQUAL "GNU")
    list(APPEND families gcc)
  elseif(compiler_id STREQUAL "MSVC")
    list(APPEND families msvc)
  endif()
  set(${out} ${families} PARENT_SCOPE)
endfunction()

# The processor the code is compiled for. On macOS CMAKE_SYSTEM_PROCESSOR is
# the build machine's; CMAKE_OSX_ARCHITECTURES, where given, names the target.
function(polyfeas_target_processor out system processor)
  set(architectures ${ARGN})
  if(system STREQUAL "Darwin" AND architectures)
    list(LENGTH architectures count)
    if(count GREATER 1)
      list(JOIN architectures ", " shown)
      message(FATAL_ERROR
        "polyfeas: CMAKE_OSX_ARCHITECTURES names ${shown}: build one architecture at a "
        "time, each in a build folder of its own (-DCMAKE_OSX_ARCHITECTURES=arm64, then "
        "=x86_64), since the floating-point options differ between them.")
    endif()
    set(processor ${architectures})
  endif()
  set(${out} "${processor}" PARENT_SCOPE)
endfunction()
