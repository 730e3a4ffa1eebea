# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPOLYFEAS_BUILD_TESTS=OFF -DPOLYFEAS_BUILD_BENCHMARKS=OFF
#   cmake --build build-mingw
#
# gives interfaces/matlab/polyfeas.mexw64 (the plug-in) and polyfeas.exe (the
# command-line tool with our host layer), which tests/wine/run_wine_cases.sh
# runs under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(POLYFEAS_MINGW_TRIPLET x86_64-w64-mingw32)
# The POSIX threading model: std::thread, which batches run on, needs it.
set(CMAKE_C_COMPILER ${POLYFEAS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POLYFEAS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${POLYFEAS_MINGW_TRIPLET}-windres)
# Makes the import libraries of the host's libmex.dll and libmx.dll.
set(CMAKE_DLLTOOL ${POLYFEAS_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${POLYFEAS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables and DLLs carry the C++, GCC and thread runtimes inside them, so
# Wine (or a Windows machine, or MATLAB) runs them without MinGW's DLLs beside
# them. The DLLs export only what they mark for export.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
