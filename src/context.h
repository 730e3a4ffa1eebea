// The context of a solve: what it reads and writes of one problem (or of
// several side by side), where its console lines go and what asks it to stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result.h"
#include "settings.h"
#include "shape.h"
#include "workspace.h"

namespace polyfeas {

// Where a context's console lines go: each piece of text, in order, to
// write(user, text). A null write prints nothing and formats nothing.
struct Console {
  void (*write)(void *user, const char *text) = nullptr;
  void *user = nullptr;
};

// Asked between iterations and between refinement steps whether the caller
// wants the solve to stop (an interrupt from the keyboard, say). A null
// pending never stops it.
struct Interrupt {
  bool (*pending)(void *user) = nullptr;
  void *user = nullptr;
};

struct InfeasibilityProof;  // proofs/infeasibility.h

// The rows that a solve's proofs are formed on, where its params hold them
// scaled by powers of two (row_scaling.h): problem k's own A at A + 336 k, b
// at b + 42 k, and the factors of its rows at factor + 42 k. Null A: the
// params are the caller's rows.
struct CallerRows {
  const double *A = nullptr;
  const double *b = nullptr;
  const double *factor = nullptr;
  // Where given, the proof that stops problem k proven infeasible is kept
  // at stopping_proofs[k], as a context's stopping_proof keeps its own, so
  // that its result need not form it again.
  InfeasibilityProof *stopping_proofs = nullptr;
};

// What a solve reads and writes of one problem, or of several side by side
// (values of type T, one problem per lane; StoresKkt as for the workspace).
template <class T, bool StoresKkt = true>
struct BasicProblem {
  BasicParams<T> params;
  BasicVars<T> vars;
  Settings settings;
  BasicWorkspace<T, StoresKkt> work;
  Interrupt interrupt;
  // Set by a solve that stopped early because interrupt.pending said so; its
  // results are then those of an unfinished run.
  bool interrupted;
  StopReason stop_reason;
  CallerRows caller;  // for the proofs of the early stops
};

// The linear objectives of problems side by side: problem k's c (n_primal
// entries, 0 beyond a smaller problem's columns) at c + 8 k, where given[k]
// is not 0 (every problem's, where given is null). Null c: none has one.
struct Objectives {
  const double *c = nullptr;
  const std::uint8_t *given = nullptr;
};

// Internal linkage, so that each instruction-set build that reads it keeps its
// own copy: of a shared inline function the linker keeps one, from any build.
namespace {
// Problem k's c, or null where it has none.
inline const double *objective_c_of(const Objectives &objectives, std::size_t k) {
  const bool given = objectives.c != nullptr && (objectives.given == nullptr || objectives.given[k] != 0);
  return given ? objectives.c + k * n_primal : nullptr;
}
}  // namespace

// One problem: everything a solve reads and writes. Value-initialise it
// (Context context{};) to start from zero, as a freshly loaded plug-in does.
struct Context : BasicProblem<double> {
  FactorScratch factor_scratch;
  Console console;
  // Where a solve that stops proven infeasible keeps the proof that stopped
  // it, so that its caller need not form it again; null: nowhere.
  InfeasibilityProof *stopping_proof = nullptr;
  // The linear objective c (n_primal entries): minimize c'lambda. Null: none,
  // which the solve treats exactly as it always has (q = 0, no dual residual
  // in its stopping test, the early feasible stop as asked).
  const double *objective = nullptr;
  // The point x_ref (n_primal entries) whose nearest point of the polytope
  // the solve finds: minimize 1/2 |lambda - x_ref|^2. Null: none. Never
  // together with an objective.
  const double *nearest = nullptr;
  // Whether the solve asks for an optimum rather than any feasible point.
  bool seeks_optimum() const { return objective != nullptr || nearest != nullptr; }
};

}  // namespace polyfeas
