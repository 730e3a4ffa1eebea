// The MEX operations the plug-in calls, declared with the names and argument
// conventions of the published MEX interface, so that the gateway builds
// unchanged against our own host layer (host.cpp, for the tests and the
// command-line tool), Octave (which brings its own mex.h) or MATLAB.
//
// With POLYFEAS_MEX_32BIT_ARRAYS defined, this is MATLAB's 32-bit
// array-dimension interface, which `mex -compatibleArrayDims` selects and the
// Windows and macOS CMake builds of the plug-in compile against: dimensions and
// indices are 32-bit, and the operations that take them are the _700 entry
// points that MATLAB's libmx exports, resolved when MATLAB loads the plug-in.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
#ifdef POLYFEAS_MEX_32BIT_ARRAYS
typedef int mwSize;
typedef int mwIndex;
#define mxGetField mxGetField_700
#define mxSetField mxSetField_700
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateStructArray mxCreateStructArray_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxGetDimensions mxGetDimensions_700
#else
typedef std::size_t mwSize;
typedef std::size_t mwIndex;
#endif
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The plug-in's entry point, called by the host.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// Console output, formatted like C99 printf; returns the number of bytes.
int mexPrintf(const char *format, ...);
// Ends the current call of mexFunction with an error carrying the message;
// never returns (our host::call catches it).
[[noreturn]] void mexErrMsgTxt(const char *message);
// The same, with an identifier ("component:mnemonic") that callers can tell
// the error by; the message is formatted like mexPrintf's.
[[noreturn]] void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...);

mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name);
double *mxGetPr(const mxArray *array);
double mxGetScalar(const mxArray *array);
std::size_t mxGetM(const mxArray *array);
std::size_t mxGetN(const mxArray *array);
// The number of dimensions (2 for a matrix) and each of them.
mwSize mxGetNumberOfDimensions(const mxArray *array);
const mwSize *mxGetDimensions(const mxArray *array);
bool mxIsComplex(const mxArray *array);
bool mxIsClass(const mxArray *array, const char *class_name);
bool mxIsSparse(const mxArray *array);
bool mxIsNumeric(const mxArray *array);
bool mxIsLogical(const mxArray *array);
bool mxIsStruct(const mxArray *array);
// Whether the array has no elements; how many it has.
bool mxIsEmpty(const mxArray *array);
std::size_t mxGetNumberOfElements(const mxArray *array);
// A structure's fields: how many, and the name of each (null past the last).
int mxGetNumberOfFields(const mxArray *array);
const char *mxGetFieldNameByNumber(const mxArray *array, int number);

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                             const char **field_names);
void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value);

}  // extern "C"
