# Floating point is part of the plug-in's contract: the same inputs give the
# same bits on every platform. So no contraction of a*b+c into a fused
# multiply-add (clang contracts by default, and arm64 and AVX2 machines have
# FMA), no fast-math reassociation, and SSE2 doubles on x86 rather than x87
# extended precision. Set once here, for every target of the build; the
# options for each compiler and target are chosen in FloatingPointFlags.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/FloatingPointFlags.cmake)
polyfeas_floating_point_flags(polyfeas_fp_flags
  COMPILER_ID "${CMAKE_CXX_COMPILER_ID}"
  SYSTEM_NAME "${CMAKE_SYSTEM_NAME}"
  PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}"
  OSX_ARCHITECTURES ${CMAKE_OSX_ARCHITECTURES})
add_compile_options(${polyfeas_fp_flags})
