# Cross-compiles for 64-bit ARM Linux, with GCC (Debian: g++-aarch64-linux-gnu)
# or, given -DCMAKE_CXX_COMPILER=clang++, with Clang for that target, linked
# by lld against the same GCC cross libraries.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DPOLYFEAS_BUILD_BENCHMARKS=OFF [-DCMAKE_CXX_COMPILER=clang++]
#
# Tests and the command-line tool run through qemu-aarch64 (Debian: qemu-user),
# CMake's cross-compiling emulator; scripts/cross_check.sh does all of it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(POLYFEAS_CROSS_TRIPLET aarch64-linux-gnu)
set(POLYFEAS_CROSS_ROOT /usr/${POLYFEAS_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${POLYFEAS_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${POLYFEAS_CROSS_TRIPLET}-g++)
endif()
get_filename_component(polyfeas_cross_compiler_name "${CMAKE_CXX_COMPILER}" NAME)
if(polyfeas_cross_compiler_name MATCHES "^clang")
  set(CMAKE_CXX_COMPILER_TARGET ${POLYFEAS_CROSS_TRIPLET})
  # Clang 14 cannot yet keep floating-point exceptions exact on arm64 and
  # says so for -ftrapping-math in every file. That option only holds back
  # optimisations around exceptions; the arithmetic, and so every result
  # bit, is the same (scripts/cross_check.sh compares them).
  set(CMAKE_CXX_FLAGS_INIT "-Wno-unsupported-floating-point-opt")
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
  endforeach()
  # The build machine's binutils may not read arm64 objects; the cross ones do.
  foreach(tool ar ranlib nm objdump strip)
    string(TOUPPER ${tool} variable)
    find_program(CMAKE_${variable} ${POLYFEAS_CROSS_TRIPLET}-${tool})
  endforeach()
endif()

# -L: the target's dynamic loader and libraries live under the cross root.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${POLYFEAS_CROSS_ROOT})
