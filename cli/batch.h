// The tool's --batch mode: JSON Lines in (one problem per line, in the
// schema of a problem file), JSON Lines out in input order, one line per
// problem line: its results as polyfeas_batch gives them, or its error.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

#include "records.h"

namespace cli {

struct BatchRun {
  int threads = 0;                                   // 0: one per available core
  std::function<bool(std::string_view)> write;       // every output line, in order; false: stop
  const polyfeas::Interrupt *interrupt = nullptr;    // asked between chunks of problems
};

enum class BatchOutcome { every_line_solved, some_line_failed, interrupted, output_failed };

// Reads `input` to its end, a block of lines at a time, so that memory stays
// bounded however long the input is. Lines of white space alone are skipped
// (they still count in the line numbers).
BatchOutcome run_batch(std::FILE *input, const BatchRun &run);

}  // namespace cli
