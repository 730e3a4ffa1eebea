// The tool's --batch-npy mode: problems from two NumPy .npy files (A of
// shape (N, m, n), 1 <= m <= 42 and 1 <= n <= 8, b of shape (N, m) or
// (N, m, 1), float64, and where given a third, c of shape (N, n): linear
// objectives,
// C order), solved by the library's batch with one settings object, and
// their results as one .npy array of N records, in input order, laid out as
// result_records.h says.
#pragma once

#include <string>

#include "service.h"
#include "context.h"

namespace cli {

struct NpyBatchRun {
  std::string A_path, b_path;
  std::string c_path;         // empty: no objectives; else c of shape (N, n), float64
  std::string output_path;    // empty: standard output
  std::string settings_json;  // empty: the defaults; else one object, as a problem's "settings"
  int threads = 0;            // 0: one per available core
  const polyfeas::Interrupt *interrupt = nullptr;
};

// The exit status: 0 every problem solved and its record written; 1 when the
// output could not be written or the interrupt stopped the run (on standard
// output or a FIFO the records of the problems solved before it are written;
// a file output_path names is left as it was); 2 when an input file, the
// settings or the output (an input, by any name) are refused, with nothing
// written. The reason goes to standard error.
int run_npy_batch(const NpyBatchRun &run);

}  // namespace cli
