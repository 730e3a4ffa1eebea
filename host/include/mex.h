// Our own MEX host layer: the host operations the plug-in calls, declared with
// the names and argument conventions of the published MEX interface, so that
// the gateway builds unchanged against this layer, Octave or MATLAB.
//
// The arrays and structures behind these calls live in host.cpp; tests and the
// command-line tool build and inspect them through host.h.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;
typedef std::size_t mwIndex;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The plug-in's entry point, called by host::call.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// Console output, formatted like C99 printf; returns the number of bytes.
int mexPrintf(const char *format, ...);
// Ends the current call of mexFunction with an error carrying the message;
// never returns (host::call catches it).
[[noreturn]] void mexErrMsgTxt(const char *message);

mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name);
double *mxGetPr(const mxArray *array);
double mxGetScalar(const mxArray *array);
std::size_t mxGetM(const mxArray *array);
std::size_t mxGetN(const mxArray *array);
bool mxIsComplex(const mxArray *array);
bool mxIsClass(const mxArray *array, const char *class_name);
bool mxIsSparse(const mxArray *array);
bool mxIsNumeric(const mxArray *array);
bool mxIsLogical(const mxArray *array);
bool mxIsStruct(const mxArray *array);

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                             const char **field_names);
void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value);

}  // extern "C"
