// Utilities (util.cpp): a stopwatch, a matrix printer and pseudo-random
// generators. Nothing on the solve path uses them. Their state is the
// process's own, as generators and stopwatches are: they are not reentrant.
//
// The clock and generator types are the platform's own: clock_t and long are
// 32 bits on Windows and 64 bits on Linux and macOS.
#pragma once

#include <cstdint>
#include <ctime>

#include "context.h"

namespace polyfeas {

extern std::clock_t tic_timestart;
void tic();
float toc(const Console &console);
float tocq();
void printmatrix(const Console &console, const char *name, const double *A, std::int32_t m,
                 std::int32_t n, std::int32_t s);

float ran1(long *idum, std::int32_t reset);
float randn_internal(long *idum, std::int32_t reset);
double randn();
void reset_rand();
double unif(double lower, double upper);
extern long global_seed;

}  // namespace polyfeas
