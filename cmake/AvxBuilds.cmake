# The instruction-set builds of the solver that sources.txt's build lines
# describe, for processors with AVX2 and with AVX-512 (see src/builds.h).
#
# On x86-64 with GCC or Clang, the sources sources.txt marks avx are compiled
# once more for each build line of x86_64, with its instruction set and
# POLYFEAS_BUILD=<build> defined, and the front ends run the build that suits
# the processor. The arithmetic is unchanged: no build brings FMA (-mfma is
# never given, and FloatingPoint.cmake turns contraction off besides), only
# other encodings and wider vectors.
#
# Sets, for every build of the plug-in:
#   POLYFEAS_AVX_BUILD_NAMES   the AVX builds made here (avx2 avx512), or none
#   POLYFEAS_X86_BUILD_NAMES   every build line of x86_64, made here or not
#   POLYFEAS_BUILD_LIST_DIR    the folder of build_list.h, the build lines for
#                              the compilations (written here)
#   POLYFEAS_AVX_SOURCES       the sources each compiles (absolute paths;
#                              sources.txt marks them avx)
#   POLYFEAS_AVX_FLAGS_<build> the extra compiler options of a build (its
#                              own lines and the avx lines of sources.txt for
#                              this compiler and system)
#   POLYFEAS_AVX_DEFINES       what every compilation of the plug-in then
#                              defines
#   POLYFEAS_AVX_DEFINES_<build>  what the compilations of a build add to that
# and polyfeas_add_avx_builds(target ...) adds the AVX builds to a CMake
# target that compiles the plug-in's sources. Safe to include in every
# directory that needs the variables.

option(POLYFEAS_AVX_BUILDS "Add the AVX2 and AVX-512 builds of the solver on x86-64" ON)

set(polyfeas_x86_64_target OFF)
if(APPLE AND CMAKE_OSX_ARCHITECTURES)
  if(CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64")
    set(polyfeas_x86_64_target ON)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(polyfeas_x86_64_target ON)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)
polyfeas_instruction_set_builds(POLYFEAS_X86_BUILD_NAMES x86_64)
set(POLYFEAS_AVX_BUILD_NAMES)
if(POLYFEAS_AVX_BUILDS AND polyfeas_x86_64_target AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(POLYFEAS_AVX_BUILD_NAMES ${POLYFEAS_X86_BUILD_NAMES})
endif()
set(POLYFEAS_BUILD_LIST_DIR ${PROJECT_BINARY_DIR}/generated)
polyfeas_write_build_list(${POLYFEAS_BUILD_LIST_DIR}/build_list.h)
polyfeas_sources(POLYFEAS_AVX_SOURCES avx)
include(${CMAKE_CURRENT_LIST_DIR}/FloatingPointFlags.cmake)
polyfeas_compiler_families(polyfeas_compilers "${CMAKE_CXX_COMPILER_ID}")
set(polyfeas_avx_targets any)
if(WIN32)
  list(APPEND polyfeas_avx_targets windows)
endif()
polyfeas_manifest_flags(polyfeas_every_avx_build_flags avx "${polyfeas_compilers}"
                        "${polyfeas_avx_targets}")
foreach(build IN LISTS POLYFEAS_X86_BUILD_NAMES)
  polyfeas_manifest_flags(POLYFEAS_AVX_FLAGS_${build} ${build} "${polyfeas_compilers}"
                          "${polyfeas_avx_targets}")
  list(APPEND POLYFEAS_AVX_FLAGS_${build} ${polyfeas_every_avx_build_flags})
  set(POLYFEAS_AVX_DEFINES_${build} POLYFEAS_BUILD=${build})
endforeach()
set(POLYFEAS_AVX_DEFINES)
if(POLYFEAS_AVX_BUILD_NAMES)
  polyfeas_definitions(POLYFEAS_AVX_DEFINES with_avx)
endif()

# The core's headers, for the AVX objects of any target.
set(POLYFEAS_AVX_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)

# polyfeas_avx_objects(<name> <build> [LINK <libraries>...] [DEFINITIONS <defs>...])
# makes the object library <name> of the AVX build <build>, with the
# libraries' usage requirements and the given definitions. Only for the
# builds of POLYFEAS_AVX_BUILD_NAMES.
function(polyfeas_avx_objects name build)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINK;DEFINITIONS")
  add_library(${name} OBJECT ${POLYFEAS_AVX_SOURCES})
  target_include_directories(${name} PRIVATE ${POLYFEAS_AVX_SOURCE_DIR} ${POLYFEAS_BUILD_LIST_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS} ${POLYFEAS_AVX_DEFINES}
                             ${POLYFEAS_AVX_DEFINES_${build}})
  target_compile_options(${name} PRIVATE ${POLYFEAS_AVX_FLAGS_${build}})
endfunction()

# polyfeas_add_avx_builds(<target> [LINK <libraries>...] [DEFINITIONS <defs>...])
# compiles the AVX builds into <target> (as objects <target>_<build>), with the
# libraries' usage requirements and the definitions that <target>'s own
# compilations get.
function(polyfeas_add_avx_builds target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;DEFINITIONS")
  target_compile_definitions(${target} PRIVATE ${POLYFEAS_AVX_DEFINES})
  foreach(build IN LISTS POLYFEAS_AVX_BUILD_NAMES)
    polyfeas_avx_objects(${target}_${build} ${build} LINK ${arg_LINK} DEFINITIONS ${arg_DEFINITIONS})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_${build}>)
  endforeach()
endfunction()
