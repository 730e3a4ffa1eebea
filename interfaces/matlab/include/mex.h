// The MEX interface as the plug-in uses it when CMake builds it for MATLAB on
// Windows (polyfeas.mexw64) or macOS (polyfeas.mexmaci64 / .mexmaca64): only
// the operations the gateway calls, with the published signatures of MATLAB's
// 32-bit array-dimension interface (what `mex -compatibleArrayDims` selects),
// resolved at load time from the host's libmex and libmx.
//
// The operations that take sizes, indices or counts exist in that interface
// under the names ending in _700, which is what libmx exports; the macros map
// the gateway's calls to them. Everything else keeps its plain name.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef int mwSize;   // 32-bit dimensions and counts
typedef int mwIndex;  // 32-bit element indices
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

int mexPrintf(const char *format, ...);
[[noreturn]] void mexErrMsgTxt(const char *message);

#define mxGetField mxGetField_700
#define mxSetField mxSetField_700
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateStructArray mxCreateStructArray_700

mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name);
void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value);
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                             const char **field_names);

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

}  // extern "C"
