# Floating point is part of the plug-in's contract: the same inputs give the
# same bits on every platform. So no contraction of a*b+c into a fused
# multiply-add (clang contracts by default, and arm64 and AVX2 machines have
# FMA), no fast-math reassociation, and SSE2 doubles on x86 rather than x87
# extended precision. Set once here, for every target of the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math -fno-associative-math
                      -fno-reciprocal-math -fsigned-zeros -ftrapping-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64|i[3-6]86|x86")
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  add_compile_options(/fp:precise /fp:contract-)
endif()
