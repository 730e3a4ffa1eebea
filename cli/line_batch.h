// The tool's --batch mode: JSON Lines in (one problem per line, in the
// schema of a problem file), JSON Lines out in input order, one line per
// problem line: its results as polyfeas_batch gives them, or its error.
#pragma once

#include <functional>
#include <string_view>

#include "context.h"

namespace cli {

struct BatchRun {
  int threads = 0;                                   // 0: one per available core
  std::function<bool(std::string_view)> write;       // the output, in order; false: stop
  std::function<bool()> flush;                       // after each block's output; false: stop
  const polyfeas::Interrupt *interrupt = nullptr;    // asked while waiting for input and solving
  bool with_certificate = true;                      // the 42 numbers of "certificate"
};

enum class BatchOutcome { every_line_solved, some_line_failed, interrupted, output_failed };

// Reads the file `descriptor` to its end, a block of lines at a time, so that
// memory stays bounded however long the input is and whatever its lines
// hold. A block's lines are shared out in tasks of consecutive lines, each
// read, solved and its answers formatted by one thread; a block's answers
// are written, in input order, while the next block is solved. A block ends
// where it is full, or where the next read would wait for input (on a pipe
// or a terminal, not on Windows): its answers are then written and flushed,
// so that a producer that writes a line and waits for its answer gets it.
// Lines of white space alone are skipped (they still count in the line
// numbers). Once interrupted, every line read gets its result or the error
// polyfeas:interrupted, and the run stops.
BatchOutcome run_batch(int descriptor, const BatchRun &run);

}  // namespace cli
