// General LP solvers run on the same feasibility problems as polyfeas:
// min 0 subject to A*x <= b, x free. Each call includes building the solver's
// problem object, loading the data, solving and tearing the object down.
#pragma once

#include "problem_set.h"

namespace bench {

enum class Verdict { Feasible, Infeasible, Failed };
const char *verdict_name(Verdict v);

// Every runner writes a point (8 entries) when it reports Feasible.
using Runner = Verdict (*)(const Problem &p, double *x);

struct Peer {
  const char *name;
  Runner run;
};

// The peers compiled into this build (GLPK and Clp when they were found).
int peer_count();
const Peer &peer(int k);

}  // namespace bench
