// The records of the whole plug-in and every function of its five subsystems.
//
// The problem has one fixed shape: 8 primal entries, 42 inequalities, no
// equalities, so the KKT system has 92 unknowns, 462 stored values and a factor
// with 406 stored values. Every size below is a build-time constant and all
// state lives in four static records; nothing is allocated at run time.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int n_primal = 8;
inline constexpr int n_ineq = 42;
inline constexpr int n_eq = 0;
inline constexpr int n_kkt = n_primal + 2 * n_ineq + n_eq;  // 92
inline constexpr int n_kkt_values = 462;
inline constexpr int n_factor_values = 406;

// Natural order of the 92 unknowns: primal x at 0..7, slacks s at 8..49,
// duals z at 50..91.
inline constexpr int s_offset = n_primal;           // 8
inline constexpr int z_offset = n_primal + n_ineq;  // 50

struct Params {
  double A[n_ineq * n_primal];  // 42x8, column-major: (i, j) at i + 42*j
  double b[n_ineq];
};

struct Vars {
  double *lambda;  // the primal entries of work.x
};

struct Settings {
  double resid_tol;
  double eps;
  std::int32_t max_iters;
  std::int32_t refine_steps;
  std::int32_t better_start;
  double s_init;
  double z_init;
  std::int32_t verbose;
  std::int32_t verbose_refinement;
  std::int32_t debug;
  double kkt_reg;
};

struct Workspace {
  double h[n_ineq];
  double s_recip[n_ineq];
  double z_over_s[n_ineq];
  double q[n_primal];
  double rhs[n_kkt];
  double x[n_kkt];
  double *s;  // x + 8
  double *z;  // x + 50
  double *y;  // equality multipliers: no entries, x + 8
  double step_aff[n_kkt];
  double step_cc[n_kkt];
  double resid_buf[n_kkt];
  double corr_buf[n_kkt];
  double KKT[n_kkt_values];
  double L[n_factor_values];
  double d[n_kkt];
  double ldl_tmp[n_kkt];
  double d_recip[n_kkt];
  double gap;
  double optval;
  double ineq_resid_squared;
  double eq_resid_squared;
  double zz_diag;
  std::int32_t converged;
};

extern Params params;
extern Vars vars;
extern Settings settings;
extern Workspace work;

// solver.cpp, matrix_support.cpp and ldl.cpp are compiled once for the
// baseline instruction set and, on x86-64 with GCC or Clang, once more with
// AVX2 enabled (POLYFEAS_AVX2_BUILD defined). Each compilation defines its
// functions in its own inline namespace, so that both can live in one binary
// and every call inside a compilation stays within it; elsewhere the plain
// names are the baseline's. Both compilations perform the same operations in
// the same order, none of them fused, so they give the same bits.
// ---- Builds of the solver (each table in solver.cpp, the choice in util.cpp)
enum class InstructionSet { baseline, avx2 };

// The entry points of one compilation of the solver, for the gateway and for
// tests and benchmarks that run each build.
struct SolverBuild {
  InstructionSet instruction_set;
  const char *name;
  int (*solve)();
  void (*fill_KKT)();
  void (*ldl_factor)();
  void (*ldl_solve)(const double *target, double *var);
  void (*matrix_multiply)(double *result, const double *source);
  double (*check_factorization)();
  double (*check_residual)(const double *target, const double *var);
  void (*multbymG)(double *result, const double *source);
  void (*multbymGT)(double *result, const double *source);
};

#if defined(POLYFEAS_AVX2_BUILD)
#define POLYFEAS_BUILD_NAMESPACE avx2
#else
#define POLYFEAS_BUILD_NAMESPACE baseline
#endif

inline namespace POLYFEAS_BUILD_NAMESPACE {

// This compilation's entry points.
extern const SolverBuild this_build;

// ---- Solver core (solver.cpp) -------------------------------------------
void set_defaults();
void setup_pointers();
void setup_indexing();

int solve();
void fillrhs_aff();
void fillrhs_cc();
double eval_gap();
double eval_objv();
double calc_eq_resid_squared();
double calc_ineq_resid_squared();

void set_start();
void fillrhs_start();
void better_start();

void refine(const double *target, double *var);

// ---- Problem operators (matrix_support.cpp) -----------------------------
// Products take (result, source); the prefix multbym means "times minus".
void multbymA(double *result, const double *source);
void multbymAT(double *result, const double *source);
void multbymG(double *result, const double *source);
void multbymGT(double *result, const double *source);
void multbyP(double *result, const double *source);
void fillq();
void fillh();
void fillb();
void pre_ops();

// ---- KKT linear algebra (ldl.cpp) ---------------------------------------
void fill_KKT();
void ldl_factor();
void ldl_solve(const double *target, double *var);
void matrix_multiply(double *result, const double *source);
double check_factorization();
double check_residual(const double *target, const double *var);

}  // inline namespace POLYFEAS_BUILD_NAMESPACE

#if !defined(POLYFEAS_AVX2_BUILD)
namespace avx2 {
extern const SolverBuild this_build;
}
#endif

// The build for `set` if this binary has it and this processor (and its
// operating system) can run it, else null. The baseline always runs.
const SolverBuild *runnable_build(InstructionSet set);
// The fastest runnable build: what mexFunction uses.
const SolverBuild &fastest_build();

// ---- Utilities (util.cpp) -----------------------------------------------
// The clock and generator types are the platform's own: clock_t and long are
// 32 bits on Windows and 64 bits on Linux and macOS.
extern std::clock_t tic_timestart;
void tic();
float toc();
float tocq();
void printmatrix(const char *name, const double *A, std::int32_t m, std::int32_t n,
                 std::int32_t s);

float ran1(long *idum, std::int32_t reset);
float randn_internal(long *idum, std::int32_t reset);
double randn();
void reset_rand();
double unif(double lower, double upper);
extern long global_seed;
