/*
 * polyfeas: a point of the polytope A*lambda <= b, for a 42x8 matrix A and a
 * 42-vector b, by a primal-dual interior-point method whose KKT linear
 * algebra is written out for this one problem shape.
 *
 * The C interface of the library. Every result carries the bits that the
 * polyfeas plug-in returns for the same A, b and settings (with verbose 0),
 * on every platform. Every function may be called from any number of threads
 * at once; nothing is allocated, and nothing is kept between calls.
 *
 * The solves read A, b and settings and write only the results; the results
 * must not overlap A or b (A and b may overlap each other, being only read).
 *
 *     polyfeas_settings settings;
 *     polyfeas_result result;
 *     polyfeas_default_settings(&settings);
 *     settings.max_iters = 40;
 *     if (polyfeas_solve(A, b, &settings, &result) == POLYFEAS_OK && result.converged) ...
 *
 * ABI: the structures below change only with the library's major version,
 * which is also its soname (libpolyfeas.so.3); within a major version new
 * functions may be added, and no field moves. Versions 2.0 and 3.0 appended
 * fields to polyfeas_settings and polyfeas_result (CHANGELOG.md).
 */
#ifndef POLYFEAS_POLYFEAS_H
#define POLYFEAS_POLYFEAS_H

#include <stddef.h>
#include <stdint.h>

#if defined(POLYFEAS_STATIC)
#define POLYFEAS_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(POLYFEAS_BUILDING_LIBRARY)
#define POLYFEAS_API __declspec(dllexport)
#else
#define POLYFEAS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define POLYFEAS_API __attribute__((visibility("default")))
#else
#define POLYFEAS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The problem's shape: A is POLYFEAS_ROWS x POLYFEAS_COLS. The _sized
 * functions take any m x n with 1 <= m <= POLYFEAS_ROWS and
 * 1 <= n <= POLYFEAS_COLS. */
#define POLYFEAS_ROWS 42
#define POLYFEAS_COLS 8

/* What the functions that solve return; with any code but POLYFEAS_OK they
 * have written nothing. */
#define POLYFEAS_OK 0            /* solved */
#define POLYFEAS_BAD_ARGUMENT 1  /* a pointer that is needed is NULL, threads < 0, or a size not taken */
#define POLYFEAS_BAD_SETTINGS 2  /* a setting no caller could mean: see polyfeas_check_settings */
#define POLYFEAS_TOO_MANY 3      /* count * 336 doubles would not fit in memory's addresses */
#define POLYFEAS_OVERLAP 4       /* the results overlap A or b */
#define POLYFEAS_INTERRUPTED 5   /* the caller's interrupt said stop (polyfeas_interrupt) */

/* The solver's settings, named as the plug-in's keys. Start from
 * polyfeas_default_settings and change what you need. Refused, with
 * POLYFEAS_BAD_SETTINGS: a negative or NaN eps, resid_tol, kkt_reg or
 * feasible_margin_goal; a negative max_iters or refine_steps; a NaN
 * infeasible_radius_goal. */
typedef struct polyfeas_settings {
  double eps;                 /* duality-gap tolerance: stop when the gap is below this */
  double resid_tol;           /* residual tolerance: stop only when both residual norms are
                                 at most this */
  int32_t max_iters;          /* iteration limit */
  int32_t refine_steps;       /* iterative-refinement steps after each KKT solve */
  int32_t better_start;       /* 1: start from a solved KKT system; 0: from b, s_init, z_init */
  double s_init;              /* the simple start's slack where b is not positive */
  double z_init;              /* the simple start's dual value */
  double kkt_reg;             /* regularization of the factorization's pivots */
  int32_t verbose;            /* print the iteration table */
  int32_t verbose_refinement; /* print the refinement residuals */
  int32_t debug;              /* check and print the accuracy of every factorization and solve */
  /* Where printed text goes, a piece at a time: print(print_user, text).
   * NULL prints nothing, whatever verbose, verbose_refinement and debug say. */
  void (*print)(void *user, const char *text);
  void *print_user;
  /* Proven answers: with stop_when_infeasible 1, the solve stops (converged 0)
   * as soon as the duals prove a radius of infeasible_radius_goal, which is
   * also the radius that makes a verdict POLYFEAS_INFEASIBLE. Defaults:
   * stop_when_infeasible 0 (run until converged or max_iters),
   * infeasible_radius_goal 1e6. */
  int32_t stop_when_infeasible;  /* 1: stop as soon as the duals prove infeasible_radius_goal
                                    (converged is then 0) */
  double infeasible_radius_goal; /* the radius that makes the verdict infeasible: no x with
                                    norm(x) below it satisfies A*x <= b */
  /* With stop_when_feasible 1, the solve stops (converged 0) at the first
   * point, the start included, proven to satisfy every row with a slack
   * b_i - A_i*lambda of at least feasible_margin_goal (in the units of your
   * rows; refused when negative or NaN). The result is then exactly that of
   * a run with max_iters set to its steps. Defaults 0 and 0. */
  int32_t stop_when_feasible;  /* 1: stop at the first iterate (the start included) proven
                                  feasible with every slack at least feasible_margin_goal
                                  (converged is then 0) */
  double feasible_margin_goal; /* the slack b_i - A_i*lambda, in the units of your rows, that
                                  the early feasible stop asks of every row */
  /* With scale_rows 1, the solve works on each row of A and its entry of b
   * times the power of two that brings the row's largest |A_ij| into [1, 2),
   * which is exact: the polytope is yours, and every proof, max_violation and
   * the certificate are formed on your own rows. Rows with a value that is
   * not finite, an A row of zeros, or a value that would not scale exactly
   * are left as they are. Default 0. */
  int32_t scale_rows; /* 1: solve on each row of A and b times a power of two that brings its
                         largest entry of A into [1, 2); the proofs stay on your rows */
  /* Problems with a linear objective c: objective_bound is proven for the
   * feasible points of norm at most objective_radius, and the verdict is
   * POLYFEAS_OPTIMAL where lambda is proven feasible and objective -
   * objective_bound is at most objective_gap_goal * max(1, |objective|).
   * Both refused when negative or NaN. Defaults 1e6 and 1e-6. */
  double objective_radius;   /* R: objective_bound holds for every feasible lambda with
                                norm(lambda) <= R */
  double objective_gap_goal; /* the proven gap objective - objective_bound, over max(1,
                                |objective|), that makes the verdict optimal */
} polyfeas_settings;

/* The defaults of the plug-in, except verbose = 0; print and print_user NULL;
 * stop_when_infeasible 0, infeasible_radius_goal 1e6, stop_when_feasible 0,
 * feasible_margin_goal 0, scale_rows 0. */
POLYFEAS_API void polyfeas_default_settings(polyfeas_settings *settings);

/* The defaults, then the preset `prove`: proven answers soonest.
 * stop_when_feasible, stop_when_infeasible and scale_rows 1; kkt_reg 1e-12,
 * eps 1e-12, resid_tol 1e-13 and max_iters 60, so that the iterate may come
 * within rounding of the boundary of a thin polytope. Change fields
 * afterwards as you need. Read verdict for what was proven. */
POLYFEAS_API void polyfeas_prove_settings(polyfeas_settings *settings);

/* The result of a problem of m rows and n columns (42 and 8 but for the
 * _sized functions) describes that problem alone: lambda's entries from n
 * on and the certificate's from m on are 0, and max_violation and the proofs
 * are about its m rows. */
typedef struct polyfeas_result {
  double lambda[POLYFEAS_COLS]; /* the point returned */
  double optval;                /* the objective at lambda: always -0.0 for finite data */
  double gap;                   /* the duality gap at the point returned */
  int32_t steps;                /* iterations run */
  int32_t converged;            /* 1: the stopping test passed; else 0 (see stop_reason) */
  /* Judge max_violation at the scale of your own data. */
  double max_violation; /* the largest entry of A*lambda - b (each row summed over the columns
                           in order, the rows in order; NaN where a row is NaN) */
  /* What the result proves, in exact arithmetic on the doubles given. */
  int32_t certified_feasible;          /* 1: A*lambda <= b holds in every row exactly; else 0 */
  double certificate[POLYFEAS_ROWS];   /* y >= 0 (sum 1 within 2^-25) that proves
                                          infeasible_radius; all zeros where nothing is proven */
  double infeasible_radius; /* r: no x with norm(x) < r satisfies A*x <= b (as y'*A*x <= y'*b
                               < 0); Inf where A'*y is exactly 0, 0 where nothing is proven */
  /* POLYFEAS_OPTIMAL where an objective's gap meets objective_gap_goal (see
   * polyfeas_settings), else POLYFEAS_FEASIBLE where certified_feasible,
   * else POLYFEAS_INFEASIBLE where infeasible_radius > 0 and >=
   * infeasible_radius_goal, else POLYFEAS_UNKNOWN. */
  int32_t verdict; /* what was proven: optimal, feasible, infeasible or unknown */
  /* One of POLYFEAS_STOP_ below. An early stop leaves converged 0; verdict
   * says what was proven, whatever the reason. */
  int32_t stop_reason; /* why the solve stopped: converged, feasible, infeasible, max_iters or
                          numerical */
  /* Problems with a linear objective c (minimize c'*lambda): the objective at
   * lambda and a lower bound on it, proven by weak duality in exact
   * arithmetic. Without an objective: 0, 0 and Inf. */
  double objective;       /* c'*lambda (the products added in ascending columns); 0 without an
                             objective */
  double objective_bound; /* a proven lower bound on c'*x for every x with A*x <= b and norm(x)
                             <= objective_bound_radius (as c'*x >= -b'*y - norm(c + A'*y)*norm(x),
                             y >= 0); -Inf where nothing is proven, 0 without an objective */
  double objective_bound_radius; /* the R that objective_bound holds for: the setting
                                    objective_radius, or Inf where c + A'*y is exactly 0 (and
                                    without an objective) */
} polyfeas_result;

/* The verdicts of a result. */
#define POLYFEAS_UNKNOWN 0
#define POLYFEAS_FEASIBLE 1
#define POLYFEAS_INFEASIBLE 2
#define POLYFEAS_OPTIMAL 3 /* an objective's lambda proven feasible, its gap to objective_bound
                              within objective_gap_goal */

/* "unknown", "feasible", "infeasible" or "optimal" for the verdicts above;
 * NULL for any other value. */
POLYFEAS_API const char *polyfeas_verdict_name(int32_t verdict);

/* Why a solve stopped (stop_reason). */
#define POLYFEAS_STOP_CONVERGED 0  /* the stopping test passed (also where the point is proven) */
#define POLYFEAS_STOP_FEASIBLE 1   /* stop_when_feasible: a point proven feasible, early */
#define POLYFEAS_STOP_INFEASIBLE 2 /* stop_when_infeasible: duals proven infeasible, early */
#define POLYFEAS_STOP_MAX_ITERS 3  /* max_iters ran out */
#define POLYFEAS_STOP_NUMERICAL 4  /* either early stop on: the next iterate was not finite, so the
                                      result is that of the last finite one */

/* "converged", "feasible", "infeasible", "max_iters" or "numerical" for the
 * reasons above;
 * NULL for any other value. */
POLYFEAS_API const char *polyfeas_stop_reason_name(int32_t stop_reason);

/* POLYFEAS_OK when a solve would take these settings (NULL: the defaults),
 * else POLYFEAS_BAD_SETTINGS; writes why into message (at most size bytes,
 * always ended by a NUL where size > 0; "" for POLYFEAS_OK), e.g.
 * "eps must not be negative.". message may be NULL when size is 0. */
POLYFEAS_API int polyfeas_check_settings(const polyfeas_settings *settings, char *message,
                                         size_t size);

/* "POLYFEAS_OK", "POLYFEAS_BAD_ARGUMENT" and so on for the codes above; NULL
 * for any other value. */
POLYFEAS_API const char *polyfeas_error_name(int code);

/* Solves A*lambda <= b. A is column-major (entry (i, j) at A[i + 42*j]), as
 * the plug-in's params.A; settings NULL means the defaults. Returns
 * POLYFEAS_OK; or, writing nothing, POLYFEAS_BAD_ARGUMENT when A, b or result
 * is NULL, POLYFEAS_BAD_SETTINGS for refused settings, POLYFEAS_OVERLAP when
 * result overlaps A or b. Computes in the IEEE default floating-point
 * environment, whatever the caller has set, and gives the caller's
 * environment back. */
POLYFEAS_API int polyfeas_solve(const double A[POLYFEAS_ROWS * POLYFEAS_COLS],
                                const double b[POLYFEAS_ROWS],
                                const polyfeas_settings *settings, polyfeas_result *result);

/* Solves count problems with the same settings: problem k's A is
 * A[336 k .. 336 k + 335] and its b is b[42 k .. 42 k + 41], each as in
 * polyfeas_solve, and results[k] gets its result, with the bits that
 * polyfeas_solve gives for it alone. Problems go side by side in the lanes of
 * the processor's vectors and, in chunks, to `threads` threads (0: one per
 * available core); a small batch stays on the calling thread. Prints nothing
 * (verbose, verbose_refinement, debug and print are ignored). Returns
 * POLYFEAS_OK (also for count 0, where A, b and results may be NULL); or,
 * writing nothing and checked in this order, POLYFEAS_BAD_ARGUMENT when a
 * pointer it needs is NULL or threads < 0, POLYFEAS_BAD_SETTINGS for refused
 * settings, POLYFEAS_TOO_MANY when count * 336 * 8 bytes overflow size_t or
 * exceed PTRDIFF_MAX (a negative int passed as count, say), POLYFEAS_OVERLAP
 * when results[0 .. count-1] overlaps A's or b's count problems. */
POLYFEAS_API int polyfeas_solve_batch(size_t count, const double *A, const double *b,
                                      const polyfeas_settings *settings,
                                      polyfeas_result *results, int threads);

/* Solves an m x n problem A*lambda <= b (1 <= m <= 42, 1 <= n <= 8): A is
 * column-major with leading dimension lda >= m (entry (i, j) at
 * A[i + lda*j]), b has m entries. The problem is solved padded to 42 x 8,
 * with rows 0*x <= 1 after the caller's rows and zero columns after the
 * caller's columns, and the result has the bits of polyfeas_solve on that
 * padded problem, except that it speaks of the caller's problem alone (see
 * polyfeas_result): the padded rows' multipliers are 0 before the radius is
 * proven, and the early stop, certified_feasible and max_violation look at
 * the m rows only. Returns as polyfeas_solve does, and POLYFEAS_BAD_ARGUMENT
 * also for m or n out of range or lda < m. */
POLYFEAS_API int polyfeas_solve_sized(size_t m, size_t n, const double *A, size_t lda,
                                      const double *b, const polyfeas_settings *settings,
                                      polyfeas_result *result);

/* polyfeas_solve_batch for count problems of m x n, each as in
 * polyfeas_solve_sized with lda = m: problem k's A is A[m n k .. m n k +
 * m n - 1] and its b is b[m k .. m k + m - 1]; results[k] has the bits of
 * polyfeas_solve_sized on it alone. Returns as polyfeas_solve_batch does,
 * and POLYFEAS_BAD_ARGUMENT also for m or n out of range (checked with
 * threads). */
POLYFEAS_API int polyfeas_solve_batch_sized(size_t count, size_t m, size_t n, const double *A,
                                            const double *b, const polyfeas_settings *settings,
                                            polyfeas_result *results, int threads);

/* A problem with what it asks beyond a point of A*lambda <= b: m x n
 * (1 <= m <= 42, 1 <= n <= 8), A column-major with leading dimension lda >= m
 * (entry (i, j) at A[i + lda*j]), b of m entries, as polyfeas_solve_sized
 * takes them; and, each NULL or n entries:
 *   c        minimize c'*lambda: the result's objective, objective_bound and
 *            a verdict POLYFEAS_OPTIMAL speak of it (the preset `optimal`,
 *            polyfeas_optimal_settings, brings the gap to rounding);
 *   nearest  x_ref: minimize 1/2*norm(lambda - x_ref)^2, the point of the
 *            polytope nearest to x_ref. objective is that value at lambda,
 *            objective_bound a proven lower bound for every feasible point
 *            (y'*(A*x_ref - b) - 1/2*norm(A'*y)^2 for y >= 0, summed with
 *            outward rounding), objective_bound_radius Inf;
 *   start    reserved: must be NULL in this version;
 * and deepest (0 or 1; n <= 7): 1 asks for the centre of the largest ball
 * inside the polytope. objective is the radius proven about lambda (every
 * row's slack at least the radius times the row's norm, squares compared
 * exactly; 0 where none is proven), objective_bound a proven upper bound on
 * the radius of every ball inside whose centre has norm at most
 * objective_bound_radius (the setting objective_radius, or Inf where the
 * duals prove it for every centre); POLYFEAS_OPTIMAL where lambda is proven
 * feasible and objective_bound - objective is within objective_gap_goal.
 * At most one of c, nearest and deepest. */
typedef struct polyfeas_problem {
  size_t m;
  size_t n;
  const double *A;
  size_t lda;
  const double *b;
  const double *c;
  const double *nearest;
  const double *start;
  int32_t deepest;
} polyfeas_problem;

/* The defaults, then the preset `optimal`, for problems with an objective:
 * scale_rows and stop_when_infeasible 1, kkt_reg 1e-12, eps and resid_tol
 * 1e-11, max_iters 60. With an objective, stop_when_feasible is not taken:
 * the first point proven feasible is no optimum. */
POLYFEAS_API void polyfeas_optimal_settings(polyfeas_settings *settings);

/* Solves one problem. Without c, nearest and deepest (nor start) the result
 * has the bits of polyfeas_solve_sized on its A and b (of polyfeas_solve at
 * 42 x 8 with lda 42). Returns as polyfeas_solve_sized does, and
 * POLYFEAS_BAD_ARGUMENT also for a NULL problem, an entry of c or nearest
 * that is NaN or infinite, more than one of c, nearest and deepest, deepest
 * other than 0 and 1 or with n = 8 (it needs a free column), or a start that
 * is not NULL; results must not overlap A, b, c or nearest. */
POLYFEAS_API int polyfeas_solve_problem(const polyfeas_problem *problem,
                                        const polyfeas_settings *settings,
                                        polyfeas_result *result);

/* Solves count problems, each as polyfeas_solve_problem solves it alone,
 * with the same settings, into results[k] with its bits; the problems may
 * differ in shape and in what they ask: those of one shape, with or without
 * c (and neither nearest nor deepest, solved one at a time in this
 * version), side by side in a batch's lanes. Prints nothing. threads as for
 * polyfeas_solve_batch. Returns
 * POLYFEAS_OK (also for count 0, where problems and results may be NULL);
 * or, writing nothing, POLYFEAS_BAD_ARGUMENT where a problem is refused as
 * polyfeas_solve_problem refuses it or threads < 0, POLYFEAS_BAD_SETTINGS for
 * refused settings. */
POLYFEAS_API int polyfeas_solve_problems(size_t count, const polyfeas_problem *problems,
                                         const polyfeas_settings *settings,
                                         polyfeas_result *results, int threads);

/* ---- For bindings: settings by name, results described, interrupts and
 * problems fetched a chunk at a time -------------------------------------
 *
 * What a binding for another language (Python, Julia, R) needs beyond the
 * functions above, so that it can take the settings as keywords, lay the
 * results out as records and let its own interrupt stop a solve, from
 * this header alone. The descriptions come from the library's own tables:
 * a setting or a result field added in a later version appears in them
 * without a change to the binding. */

/* The kinds of a setting's value. */
#define POLYFEAS_SETTING_REAL 0    /* a double, stored unchanged */
#define POLYFEAS_SETTING_INTEGER 1 /* an int32_t: a value is truncated toward zero and clamped
                                      to 32 bits */

/* What a setting is for. Those of solve, print and proof are fields of
 * polyfeas_settings; the others are keys of front ends, held by no field. */
#define POLYFEAS_SETTING_SOLVE 0  /* decides the solution */
#define POLYFEAS_SETTING_PRINT 1  /* decides only what is printed */
#define POLYFEAS_SETTING_CALL 2   /* a key of one call of the plug-in polyfeas */
#define POLYFEAS_SETTING_BATCH 3  /* a key of a batch front end (threads) */
#define POLYFEAS_SETTING_PROOF 4  /* decides the proven answers and their early stops */
#define POLYFEAS_SETTING_PRESET 5 /* where not 0, sets other fields (polyfeas_set_setting) */

/* One setting, as the library's settings table describes it. */
typedef struct polyfeas_setting_info {
  const char *key;      /* its name, that of its field of polyfeas_settings where it has one */
  int32_t kind;         /* POLYFEAS_SETTING_REAL or POLYFEAS_SETTING_INTEGER */
  int32_t use;          /* one of POLYFEAS_SETTING_SOLVE ... POLYFEAS_SETTING_PRESET */
  double default_value; /* the plug-in's default (verbose 1; polyfeas_default_settings gives 0) */
  const char *help;     /* one line of help */
} polyfeas_setting_info;

/* The setting at `index` of the table of every key (those of the solver in
 * the order the plug-in reads them, then those of proofs, the presets, the
 * plug-in's call and the batch); NULL from the count of settings on. The
 * descriptions live as long as the library. */
POLYFEAS_API const polyfeas_setting_info *polyfeas_setting_at(size_t index);

/* The setting called `key`; NULL for a key of no setting (or NULL). */
POLYFEAS_API const polyfeas_setting_info *polyfeas_find_setting(const char *key);

/* The key nearest to `key`, for a message about a misspelt one: the key of
 * the table that the fewest single-character edits (insertions, deletions,
 * replacements) turn `key` into, the first in the table's order among
 * equally near ones, among the settings whose use has its bit set in `uses`
 * (1 << POLYFEAS_SETTING_SOLVE | 1 << POLYFEAS_SETTING_PROOF, say; 0: every
 * setting). NULL for a NULL key, or where no setting has one of `uses`. */
POLYFEAS_API const char *polyfeas_nearest_setting(const char *key, uint32_t uses);

/* Sets the field called `key` to `value`, converted by its kind; for a
 * preset (`prove`), applies it where value is not 0 and leaves the fields
 * as they are where it is 0. Returns POLYFEAS_OK; or, writing nothing,
 * POLYFEAS_BAD_ARGUMENT when settings or key is NULL or key names no field
 * nor preset (a call or batch key among them), POLYFEAS_BAD_SETTINGS for a
 * NaN given to an integer. Whether a solve takes the values is
 * polyfeas_check_settings's to say. */
POLYFEAS_API int polyfeas_set_setting(polyfeas_settings *settings, const char *key, double value);

/* The value of the field called `key`, as a double, into *value. Returns
 * POLYFEAS_OK; or, writing nothing, POLYFEAS_BAD_ARGUMENT when a pointer is
 * NULL or key names no field. */
POLYFEAS_API int polyfeas_get_setting(const polyfeas_settings *settings, const char *key,
                                      double *value);

/* The kinds of a result field's values. */
#define POLYFEAS_FIELD_REAL 0        /* double */
#define POLYFEAS_FIELD_INTEGER 1     /* int32_t */
#define POLYFEAS_FIELD_VERDICT 2     /* int32_t, named by polyfeas_verdict_name */
#define POLYFEAS_FIELD_STOP_REASON 3 /* int32_t, named by polyfeas_stop_reason_name */

/* How many entries a result field has for a problem of m rows, n columns. */
#define POLYFEAS_FIELD_ONE 0     /* one */
#define POLYFEAS_FIELD_COLUMNS 1 /* n (of the POLYFEAS_COLS held) */
#define POLYFEAS_FIELD_ROWS 2    /* m (of the POLYFEAS_ROWS held) */

/* One member of polyfeas_result, as the library's result table describes it. */
typedef struct polyfeas_field_info {
  const char *name; /* the member's name */
  int32_t kind;     /* one of POLYFEAS_FIELD_REAL ... POLYFEAS_FIELD_STOP_REASON */
  int32_t extent;   /* POLYFEAS_FIELD_ONE, POLYFEAS_FIELD_COLUMNS or POLYFEAS_FIELD_ROWS */
  size_t offset;    /* where the member lies: offsetof(polyfeas_result, member) */
  size_t entries;   /* the values the member holds: 1, POLYFEAS_COLS or POLYFEAS_ROWS */
  const char *help; /* one line of help, the member's comment above */
} polyfeas_field_info;

/* The member at `index` of polyfeas_result, in the order of their offsets;
 * NULL from the count of members on. */
POLYFEAS_API const polyfeas_field_info *polyfeas_result_field_at(size_t index);

/* A caller's interrupt: pending(user) is asked between the iterations and
 * refinement steps of a solve (in a batch: on the calling thread alone,
 * also between its chunks and every few milliseconds while it waits for
 * the other threads); once it returns nonzero, the solve stops, every
 * thread at its next such point, and the function returns
 * POLYFEAS_INTERRUPTED with the results of the problems not solved
 * unwritten. pending runs in the IEEE default floating-point environment
 * and must return (no longjmp, no exception). */
typedef struct polyfeas_interrupt {
  int (*pending)(void *user);
  void *user;
} polyfeas_interrupt;

/* polyfeas_solve_sized, asking `interrupt` (NULL: never stopped; else its
 * pending must not be NULL): returns as polyfeas_solve_sized does, and
 * POLYFEAS_INTERRUPTED, with result unwritten, once pending says stop. */
POLYFEAS_API int polyfeas_solve_sized_interruptible(size_t m, size_t n, const double *A, size_t lda,
                                                    const double *b,
                                                    const polyfeas_settings *settings,
                                                    polyfeas_result *result,
                                                    const polyfeas_interrupt *interrupt);

/* Where a chunk's problems lie: A column-major with leading dimension m,
 * m n doubles a problem, b m doubles a problem, problem after problem. */
typedef struct polyfeas_chunk {
  const double *A;
  const double *b;
} polyfeas_chunk;

/* Where a batch's problems come from and where their results go, a chunk
 * at a time, on the thread that solves the chunk: problems(user, first,
 * count, A, b) puts problems [first, first + count) into A and b (room for
 * count problems) and returns them, or returns where they already lie in
 * that layout. room(user, first, count), where not NULL, gives room for
 * the count results of those problems, written there in place of
 * results + first (which may then be NULL), for solved to take elsewhere
 * while they are in cache. solved(user, first, count), where not NULL, is
 * called once those results are written, before the thread takes another
 * chunk. Each runs in the IEEE default floating-point environment, on
 * several threads at once for different chunks, and must return (no
 * longjmp, no exception); each problem is asked for once. objectives(user,
 * first, count, c), where not NULL, gives those problems' linear objectives
 * as problems gives A and b (into c, room for count problems of n doubles,
 * or where they lie so): each problem then minimizes c'*lambda as
 * polyfeas_solve_problem's with that c (entries NaN or infinite are the
 * caller's to refuse); NULL: none has one. */
typedef struct polyfeas_chunk_source {
  polyfeas_chunk (*problems)(void *user, size_t first, size_t count, double *A, double *b);
  polyfeas_result *(*room)(void *user, size_t first, size_t count);
  void (*solved)(void *user, size_t first, size_t count);
  void *user;
  const double *(*objectives)(void *user, size_t first, size_t count, double *c);
} polyfeas_chunk_source;

/* polyfeas_solve_batch_sized on the count problems of m x n that `source`
 * gives, asking `interrupt` (NULL: never stopped), each result with the
 * bits of polyfeas_solve_sized on its problem alone. Returns as
 * polyfeas_solve_batch_sized does (POLYFEAS_BAD_ARGUMENT also for a NULL
 * source or source->problems, and for NULL results without source->room;
 * the results must not overlap the problems, which the library cannot
 * check), and POLYFEAS_INTERRUPTED once pending
 * says stop, with the results of the problems not solved unwritten. */
POLYFEAS_API int polyfeas_solve_batch_chunks(size_t count, size_t m, size_t n,
                                             const polyfeas_chunk_source *source,
                                             const polyfeas_settings *settings,
                                             polyfeas_result *results, int threads,
                                             const polyfeas_interrupt *interrupt);

/* The library's version, e.g. "3.0". */
POLYFEAS_API const char *polyfeas_version(void);

#ifdef __cplusplus
}
#endif

#endif /* POLYFEAS_POLYFEAS_H */
