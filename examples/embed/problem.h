/* The parameters of one problem, named as the plug-in's prepare_for_c lines
 * name them; problem.c, which fills them, is written by polyfeas --emit-c. */
#ifndef EMBED_PROBLEM_H
#define EMBED_PROBLEM_H

#include <polyfeas/polyfeas.h>

struct problem_params {
  double A[POLYFEAS_ROWS * POLYFEAS_COLS]; /* column-major, as params.A */
  double b[POLYFEAS_ROWS];
};

extern struct problem_params params;

/* Fills params with the problem's values. */
void load_problem(void);

#endif
