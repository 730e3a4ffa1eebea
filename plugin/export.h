// POLYFEAS_EXPORT marks the plug-in's one entry point, mexFunction, as exported.
//
// Every build compiles with hidden visibility, and the hosts' headers declare
// mexFunction without an export attribute of their own (Octave's) or with one
// that depends on how they are included, so the definition carries this macro:
//
//   POLYFEAS_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
//                                    const mxArray *prhs[]) { ... }
//
// Nothing else may use it. The link steps restrict the export table to
// mexFunction as well (plugin/mexFunction.map for ELF, mexFunction.exp for
// Mach-O), so a symbol that slips past hidden visibility still stays internal.
#pragma once

#if defined(_WIN32) || defined(__CYGWIN__)
// A DLL exports exactly its dllexport symbols once any symbol has the
// attribute; in an executable (the command-line tool) it is harmless.
#define POLYFEAS_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define POLYFEAS_EXPORT __attribute__((visibility("default")))
#else
#define POLYFEAS_EXPORT
#endif
