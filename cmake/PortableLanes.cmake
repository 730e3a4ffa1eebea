# POLYFEAS_PORTABLE_LANES: the lane helpers of src/lanes.h in standard C++
# (src/portable_lanes.h) instead of GCC's and Clang's vector extensions, for
# every compilation of the build, the AVX builds of the solver included.
# Compilers without those extensions (MSVC) get that form whatever the switch
# says; with GCC or Clang the switch lets the tests hold it to the vector
# form's bits (scripts/portable_lanes.sh).
option(POLYFEAS_PORTABLE_LANES "Lane helpers in standard C++ instead of vector extensions" OFF)
if(POLYFEAS_PORTABLE_LANES)
  add_compile_definitions(POLYFEAS_PORTABLE_LANES)
  message(STATUS "polyfeas: lane helpers in standard C++ (POLYFEAS_PORTABLE_LANES)")
endif()
