/*
 * Answers the question "does A*x <= b have a solution?" with GLPK and Clp, where they are compiled
 * in. A runner builds a new solver object from the problem, solves with a zero objective and folds
 * the solver's return code and status into a Verdict; x is written only for Feasible. The public
 * functions reach the runners through one list, built on first use.
 */
#include "peers.h"

#include <vector>

#if POLYFEAS_HAVE_GLPK
#include <glpk.h>
#endif
#if POLYFEAS_HAVE_CLP
#include <ClpSimplex.hpp>
#include <CoinFinite.hpp>
#endif

namespace bench {

const char *verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Feasible: return "feasible";
    case Verdict::Infeasible: return "infeasible";
    case Verdict::Failed: return "failed";
  }
  return "?";
}

namespace {

#if POLYFEAS_HAVE_GLPK
// The caller owns the returned object and must release it with glp_delete_prob. No objective
// coefficient is set, since GLPK starts new columns at zero cost.
glp_prob *glpk_load(const Problem &p) {
  // 1-based triplets, column by column.
  int ia[1 + n_ineq * n_primal];
  int ja[1 + n_ineq * n_primal];
  double ar[1 + n_ineq * n_primal];
  glp_prob *lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MIN);
  glp_add_rows(lp, n_ineq);
  glp_add_cols(lp, n_primal);
  for (int i = 0; i < n_ineq; i++) glp_set_row_bnds(lp, i + 1, GLP_UP, 0.0, p.b[i]);
  // GLPK adds a column as fixed at zero, so without this call the only point tried would be x = 0.
  for (int j = 0; j < n_primal; j++) glp_set_col_bnds(lp, j + 1, GLP_FR, 0.0, 0.0);
  // GLPK ignores element 0 of the triplet arrays, hence their extra entry. For i = 2, j = 1, k is
  // 1 + 42 + 2 = 45: row 3, column 2, taken from p.A[44].
  int k = 1;
  for (int j = 0; j < n_primal; j++)
    for (int i = 0; i < n_ineq; i++, k++) {
      ia[k] = i + 1;
      ja[k] = j + 1;
      ar[k] = p.A[i + n_ineq * j];
    }
  glp_load_matrix(lp, n_ineq * n_primal, ia, ja, ar);
  return lp;
}

Verdict glpk_simplex(const Problem &p, double *x, bool presolve) {
  glp_prob *lp = glpk_load(p);
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = presolve ? GLP_ON : GLP_OFF;
  const int rc = glp_simplex(lp, &parm);
  Verdict v = Verdict::Failed;
  // The presolver can prove infeasibility by itself and reports it as a nonzero return code, so
  // this case must be split from the real failures before the status is looked at.
  if (rc == GLP_ENOPFS) {
    v = Verdict::Infeasible;
  } else if (rc == 0) {
    const int status = glp_get_status(lp);
    // With a zero objective a feasible point is as good as an optimal one, so both statuses count.
    if (status == GLP_OPT || status == GLP_FEAS) v = Verdict::Feasible;
    else if (status == GLP_NOFEAS) v = Verdict::Infeasible;
  }
  if (v == Verdict::Feasible)
    for (int j = 0; j < n_primal; j++) x[j] = glp_get_col_prim(lp, j + 1);
  glp_delete_prob(lp);
  return v;
}

Verdict glpk_simplex_nopresolve(const Problem &p, double *x) { return glpk_simplex(p, x, false); }
Verdict glpk_simplex_presolve(const Problem &p, double *x) { return glpk_simplex(p, x, true); }

Verdict glpk_interior(const Problem &p, double *x) {
  glp_prob *lp = glpk_load(p);
  glp_iptcp parm;
  glp_init_iptcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  const int rc = glp_interior(lp, &parm);
  Verdict v = Verdict::Failed;
#ifdef GLP_ENOFEAS
  // This code is nonzero, so the status test below is skipped and the verdict stands. Other
  // nonzero codes, such as no convergence, stay Failed.
  if (rc == GLP_ENOFEAS) v = Verdict::Infeasible;
#endif
  if (rc == 0) {
    const int status = glp_ipt_status(lp);
    if (status == GLP_OPT || status == GLP_FEAS) v = Verdict::Feasible;
    else if (status == GLP_NOFEAS) v = Verdict::Infeasible;
  }
  if (v == Verdict::Feasible)
    for (int j = 0; j < n_primal; j++) x[j] = glp_ipt_col_prim(lp, j + 1);
  glp_delete_prob(lp);
  return v;
}
#endif

#if POLYFEAS_HAVE_CLP
// Clp 1.17's dual simplex, given truly free columns and a zero objective,
// reports primal infeasibility for many feasible problems (about 4 in 10 of
// the comfortable family). Bounds of +-1e12 on x leave the feasible set of
// every problem here unchanged in effect and make its answers right, so the
// dual runs use them; the primal runs keep x free.
constexpr double clp_dual_bound = 1e12;

// The matrix is passed as dense columns: column j starts at 42*j and the last start, 336, is the
// entry count, so p.A serves directly as the value array. Rows get no lower bound, which leaves
// A*x <= b.
Verdict clp_run(const Problem &p, double *x, bool dual) {
  CoinBigIndex start[n_primal + 1];
  int index[n_ineq * n_primal];
  double collb[n_primal], colub[n_primal], obj[n_primal];
  double rowlb[n_ineq];
  for (int j = 0; j <= n_primal; j++) start[j] = j * n_ineq;
  for (int j = 0; j < n_primal; j++) {
    for (int i = 0; i < n_ineq; i++) index[i + n_ineq * j] = i;
    collb[j] = dual ? -clp_dual_bound : -COIN_DBL_MAX;
    colub[j] = dual ? clp_dual_bound : COIN_DBL_MAX;
    obj[j] = 0.0;
  }
  for (int i = 0; i < n_ineq; i++) rowlb[i] = -COIN_DBL_MAX;
  ClpSimplex model;
  model.setLogLevel(0);
  model.loadProblem(n_primal, n_ineq, start, index, p.A, collb, colub, obj, rowlb, p.b);
  if (dual) model.dual();
  else model.primal();
  Verdict v = Verdict::Failed;
  const int status = model.status();
  // Clp's status 0 is optimal and 1 primal infeasible; other values, such as a stop at a limit,
  // stay Failed.
  if (status == 0) v = Verdict::Feasible;
  else if (status == 1) v = Verdict::Infeasible;
  if (v == Verdict::Feasible) {
    // The pointer refers to storage of the model, so the point is copied before the model goes out
    // of scope.
    const double *sol = model.primalColumnSolution();
    for (int j = 0; j < n_primal; j++) x[j] = sol[j];
  }
  return v;
}

Verdict clp_primal(const Problem &p, double *x) { return clp_run(p, x, false); }
Verdict clp_dual(const Problem &p, double *x) { return clp_run(p, x, true); }
#endif

const std::vector<Peer> &peers() {
  static const std::vector<Peer> list = [] {
    std::vector<Peer> v;
#if POLYFEAS_HAVE_GLPK
    // Runs once, before the list hands out a runner, so GLPK's terminal output is off for all of
    // them.
    glp_term_out(GLP_OFF);
    v.push_back({"GLPK simplex, presolve off", glpk_simplex_nopresolve});
    v.push_back({"GLPK simplex, presolve on", glpk_simplex_presolve});
    v.push_back({"GLPK interior point", glpk_interior});
#endif
#if POLYFEAS_HAVE_CLP
    v.push_back({"Clp primal simplex", clp_primal});
    v.push_back({"Clp dual simplex, |x|<=1e12", clp_dual});
#endif
    return v;
  }();
  return list;
}

}  // namespace

int peer_count() { return static_cast<int>(peers().size()); }
// k must lie in 0 .. peer_count() - 1; with no solver compiled in, no k is valid.
const Peer &peer(int k) { return peers()[static_cast<std::size_t>(k)]; }

}  // namespace bench
