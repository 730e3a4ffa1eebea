// The cost of a MEX call itself, for the Octave benchmark: reads params.A,
// params.b and the settings it is given, as the plug-in does, and returns two
// structures shaped like the plug-in's results (lambda; optval, gap, steps,
// converged), without solving anything. Built with mkoctfile as
// call_floor.mex; no host's header is copied here.
#include <cstring>

#include "mex.h"

namespace {

double sum_of_settings(const mxArray *settings) {
  double sum = 0.0;
  if (settings == nullptr || !mxIsStruct(settings)) return sum;
  const int fields = mxGetNumberOfFields(settings);
  for (int k = 0; k < fields; ++k) {
    const mxArray *value = mxGetFieldByNumber(settings, 0, k);
    if (value != nullptr && mxIsNumeric(value)) sum += mxGetScalar(value);
  }
  return sum;
}

}  // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || !mxIsStruct(prhs[0])) mexErrMsgTxt("call_floor(params, settings)");
  const mxArray *A = mxGetField(prhs[0], 0, "A");
  const mxArray *b = mxGetField(prhs[0], 0, "b");
  double first = sum_of_settings(nrhs > 1 ? prhs[1] : nullptr);
  if (A != nullptr && mxGetNumberOfElements(A) > 0) first += mxGetPr(A)[0];
  if (b != nullptr && mxGetNumberOfElements(b) > 0) first += mxGetPr(b)[0];

  const char *vars_names[] = {"lambda"};
  plhs[0] = mxCreateStructMatrix(1, 1, 1, vars_names);
  mxArray *lambda = mxCreateDoubleMatrix(8, 1, mxREAL);
  mxGetPr(lambda)[0] = first;
  mxSetField(plhs[0], 0, "lambda", lambda);
  if (nlhs >= 2) {
    const char *status_names[] = {"optval", "gap", "steps", "converged"};
    plhs[1] = mxCreateStructMatrix(1, 1, 4, status_names);
    for (const char *name : status_names) mxSetField(plhs[1], 0, name, mxCreateDoubleMatrix(1, 1, mxREAL));
  }
}
