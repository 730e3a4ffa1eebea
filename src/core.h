// The solver core, which knows no host: the records of a problem, the builds
// of the solver, and one block of declarations per subsystem.
#pragma once

#include "lane_batch.h"  // IWYU pragma: export
#include "builds.h"      // IWYU pragma: export
#include "console.h"     // IWYU pragma: export
#include "kkt/kkt.h"     // IWYU pragma: export
#include "operators.h"   // IWYU pragma: export
#include "context.h"     // IWYU pragma: export
#include "solver.h"      // IWYU pragma: export
#include "util.h"        // IWYU pragma: export
