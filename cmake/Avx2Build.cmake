# The second build of the solver, for processors with AVX2 (see src/builds.h).
#
# On x86-64 with GCC or Clang, the sources sources.txt marks avx2 are
# compiled once more with AVX2 enabled and POLYFEAS_AVX2_BUILD defined, and the
# gateway runs that build where the processor supports it. The arithmetic is
# unchanged: AVX2 brings no FMA (-mfma is never given, and FloatingPoint.cmake
# turns contraction off besides), only the VEX encoding and wider moves.
#
# Sets, for every build of the plug-in:
#   POLYFEAS_AVX2_BUILD    ON where the second build is made
#   POLYFEAS_AVX2_SOURCES  the sources it compiles (absolute paths; sources.txt
#                          marks them avx2)
#   POLYFEAS_AVX2_FLAGS    its extra compiler options (the avx2 lines of
#                          sources.txt for this compiler and system)
#   POLYFEAS_AVX2_DEFINES  what every compilation of the plug-in then defines
#   POLYFEAS_AVX2_BUILD_DEFINES  what the AVX2 compilations add to that
# and polyfeas_add_avx2_build(target ...) adds the AVX2 build to a CMake target
# that compiles the plug-in's sources. Safe to include in every directory that
# needs the variables.

option(POLYFEAS_AVX2 "Add the AVX2 build of the solver on x86-64" ON)

set(POLYFEAS_AVX2_BUILD OFF)
set(polyfeas_x86_64_target OFF)
if(APPLE AND CMAKE_OSX_ARCHITECTURES)
  if(CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64")
    set(polyfeas_x86_64_target ON)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(polyfeas_x86_64_target ON)
endif()
if(POLYFEAS_AVX2 AND polyfeas_x86_64_target AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(POLYFEAS_AVX2_BUILD ON)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)
polyfeas_sources(POLYFEAS_AVX2_SOURCES avx2)
include(${CMAKE_CURRENT_LIST_DIR}/FloatingPointFlags.cmake)
polyfeas_compiler_families(polyfeas_compilers "${CMAKE_CXX_COMPILER_ID}")
set(polyfeas_avx2_targets any)
if(WIN32)
  list(APPEND polyfeas_avx2_targets windows)
endif()
polyfeas_manifest_flags(POLYFEAS_AVX2_FLAGS avx2 "${polyfeas_compilers}" "${polyfeas_avx2_targets}")
polyfeas_definitions(POLYFEAS_AVX2_BUILD_DEFINES avx2_build)
set(POLYFEAS_AVX2_DEFINES)
if(POLYFEAS_AVX2_BUILD)
  polyfeas_definitions(POLYFEAS_AVX2_DEFINES with_avx2)
endif()

# The core's headers, for the AVX2 objects of any target.
set(POLYFEAS_AVX2_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)

# polyfeas_avx2_objects(<name> [LINK <libraries>...] [DEFINITIONS <defs>...])
# makes the object library <name> of the AVX2 build, with the libraries'
# usage requirements and the given definitions. Only where POLYFEAS_AVX2_BUILD.
function(polyfeas_avx2_objects name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;DEFINITIONS")
  add_library(${name} OBJECT ${POLYFEAS_AVX2_SOURCES})
  target_include_directories(${name} PRIVATE ${POLYFEAS_AVX2_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS} ${POLYFEAS_AVX2_DEFINES}
                             ${POLYFEAS_AVX2_BUILD_DEFINES})
  target_compile_options(${name} PRIVATE ${POLYFEAS_AVX2_FLAGS})
endfunction()

# polyfeas_add_avx2_build(<target> [LINK <libraries>...] [DEFINITIONS <defs>...])
# compiles the AVX2 build into <target>, with the libraries' usage requirements
# and the definitions that <target>'s own compilations get.
function(polyfeas_add_avx2_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;DEFINITIONS")
  target_compile_definitions(${target} PRIVATE ${POLYFEAS_AVX2_DEFINES})
  if(NOT POLYFEAS_AVX2_BUILD)
    return()
  endif()
  polyfeas_avx2_objects(${target}_avx2 LINK ${arg_LINK} DEFINITIONS ${arg_DEFINITIONS})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_avx2>)
endfunction()
