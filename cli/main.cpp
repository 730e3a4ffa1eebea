// polyfeas: runs the plug-in on a problem file through our host layer, the
// way [vars, status] = polyfeas(params, settings) runs it in MATLAB.
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "line_batch.h"
#include "emit_c.h"
#include "batch_inputs.h"
#include "host.h"
#include "npy_batch.h"
#include "output_file.h"
#include "problem_json.h"
#include "proofs.h"
#include "results.h"
#include "settings_table.h"

namespace {

constexpr const char *description =
    "Solves A*lambda <= b for a 42x8 matrix A and a 42-vector b with the polyfeas plug-in,\n"
    "called as [vars, status] = polyfeas(params, settings) through the tool's own MEX host.\n";

// main joins the help footer from four pieces: this text, the record fields, footer_after_records
// and the settings table. The text therefore stops right after the line that introduces the
// fields, so anything added at its end would come between that line and its list. It is a raw
// string, so a closing parenthesis directly followed by a double quote would end it early.
constexpr const char *footer = R"(PROBLEM (a JSON file, or - for standard input):
  {"params": {"A": [[8 numbers], ... 42 rows], "b": [42 numbers]},
   "settings": {"max_iters": 25, "verbose": 0, ...}}

  A list of rows is a matrix of that shape (stored column-major), a flat list
  of n numbers an n x 1 column, a number a 1x1 double, [] and null a 0x0 double,
  true/false a 1x1 logical, any other string a char array, an object a
  structure. Numbers are JSON numbers or the strings "NaN", "Inf", "-Inf".
  A missing field is missing from the structure. Without "settings" the call
  has one input; {} makes a call with no inputs at all.

OUTPUT:
  Everything the plug-in prints, as it prints it, then vars.lambda and
  status (optval, gap, steps, converged) as MATLAB displays them with
  format long g. With --json, one object instead:
    {"console": "...", "error": null or "message",
     "identifier": null or "polyfeas:...",
     "vars": {"lambda": [...]}, "status": {"optval": ..., "gap": ...,
     "steps": ..., "converged": ...}}
  with vars and status null after an error. Every number reads back to the
  same double; non-finite ones are the strings "NaN", "Inf", "-Inf".
  After an answer, what it proves follows, from the C library's solve of the
  same A, b and solver keys with verbose off (the same lambda, bit for bit):
  in text mode a "proofs =" structure after status, with --json two more keys
    "proofs": {"max_violation": ..., "certified_feasible": 0 or 1,
     "certificate": [42 numbers], "infeasible_radius": ..., "verdict": ...},
    "proofs_error": null
  or "proofs": null with the reason in "proofs_error" where the library
  gives none. The keys only the batches and the library read (marked
  [--batch only] below) are ignored in a problem file, as the plug-in
  ignores them: the proofs' verdict is judged with the default
  infeasible_radius_goal, 1e6. Standard error names each key of params and
  settings that the plug-in ignores, with the nearest key for one that is
  not a key at all.
  Ctrl-C (SIGINT) during a solve stops it, as in MATLAB: the plug-in ends
  with the error polyfeas:interrupted. A second one ends the tool at once.

BATCH (--batch FILE, or - for standard input):
  JSON Lines: one problem per line, in the form of a problem file, solved as
  polyfeas_batch solves them; a line's problem may also be smaller, "A" a
  list of m rows of n numbers and "b" of m numbers, 1 <= m <= 42 and
  1 <= n <= 8, solved padded to 42x8 (rows 0*x <= 1, zero columns) with the
  bits of that padded problem, its result about its own rows and columns:
  lambda of n numbers, certificate of m, and max_violation, the proofs and
  the early stop over its m rows (nothing printed; the printing keys and
  extra_solves refused unless 0; "threads" in a line is checked, and
  --threads is used), on every core or on --threads N threads. One line out
  per problem line, in input order, as soon as its block of lines is done:
    {"line": n, "vars": {"lambda": [...]}, "status": {"optval": ...,
     "gap": ..., "steps": ..., "converged": ..., "max_violation": ...,
     "certified_feasible": 0 or 1, "certificate": [m numbers],
     "infeasible_radius": ..., "verdict": "feasible", "infeasible" or "unknown",
     "stop_reason": "converged", "feasible", "infeasible", "max_iters" or
     "numerical"}}
  certified_feasible 1: A*lambda <= b holds in every row in exact arithmetic.
  certificate y >= 0 and infeasible_radius r: no x with norm(x) < r satisfies
  A*x <= b ("Inf" where A'*y is exactly 0; 0 where nothing is proven). The
  keys stop_when_infeasible and infeasible_radius_goal of a line's settings
  stop its solve once infeasibility is proven to that radius, and
  the keys stop_when_feasible and feasible_margin_goal once a point is proven
  feasible with that slack in every row (stop_reason says which; converged is then 0,
  and verdict says what was proven). scale_rows 1 solves on each row times
  the power of two that brings its largest |A_ij| into [1, 2), exactly; the
  proofs stay on the line's rows. The preset "prove": 1 sets both stops,
  scale_rows, kkt_reg 1e-12, eps 1e-12, resid_tol 1e-13 and max_iters 60,
  before the line's other keys override them: proven answers soonest (on
  random comfortable problems a proven point after 1.6 iterations instead of
  convergence after 4.2), also for polytopes 1e-9 thin and rows on scales
  1e-6 to 1e6, which the defaults leave unknown.
  or, for a line that could not be solved, and the rest go on:
    {"line": n, "error": "message", "identifier": "polyfeas_batch:..." or null}
  Lines count from 1; lines of white space alone are skipped. Numbers as
  with --json. --no-certificate leaves "certificate" out. Ctrl-C, also while
  the tool waits for input, gives every line read its result or the error
  polyfeas:interrupted, then stops the run. Exit status: 0 when every line gave a result, 1 when any gave
  an error (or the output could not be written, or Ctrl-C stopped the run),
  2 on a usage error.

BATCH-NPY (--batch-npy A.npy B.npy [--c C.npy] [-o RESULTS.npy] [--settings JSON]):
  NumPy .npy files: A of shape (N, m, n) and b of shape (N, m) or (N, m,
  1), float64 ('<f8'), C order, 1 <= m <= 42 and 1 <= n <= 8 (smaller problems than
  42x8 solved padded, as a --batch line's); anything else is refused (exit
  status 2). Solved by the
  C library's batch on every core or on --threads N threads, with the one
  settings object of --settings for every problem (the keys and checks of a
  --batch line's "settings"). --c gives each problem a linear objective, c of
  shape (N, n), float64, finite (use "optimal": 1 in --settings). Writes one
  .npy array of N records to standard
  output or to -o, in input order, with the fields of a result:
)";

// Continues the BATCH-NPY section below the generated field list, hence the two-space indent of
// its first line and no heading. It ends without a newline; main adds the blank line before the
// settings.
constexpr const char *footer_after_records = R"(  A file -o names is written whole: to a temporary file in its folder,
  renamed onto it once every record is written, so that a run that fails
  leaves it as it was; a FIFO or a device is written in place. An output
  that is an input (by any name, links included) is refused. Exit status
  0; 1 when the output could not be written or Ctrl-C stopped the run (on
  standard output or a FIFO the records written are those of the problems
  before); 2 for a refused file, setting or output, with nothing written.

C SOURCE (--emit-c PROBLEM):
  The problem's params.A and params.b as the problem.c of examples/embed,
  each double a hexadecimal constant (-0.0, INFINITY, or a NaN by its bits)
  that a C compiler reads back exactly (C99 or later, C++17 or later); the
  settings play no part. A smaller problem, m x n as a --batch line's, is
  written as the 42x8 problem the library solves for it (rows 0*x <= 1,
  zero columns), with m and n in a comment. Unlike
  the six digits of prepare_for_c, the C library then solves the very
  problem of the file. Exit status 0, or 2 for a problem it cannot write.

EXIT STATUS:
  0  the solver converged
  3  the solver returned without converging
  1  the plug-in raised an error (its message is also on standard error),
     or the output could not be written
  2  usage error, or a problem file that cannot be read or understood)";

// The type of a record's field as --help names it: its entries (n per
// column, m per row), its NumPy type and, for a code, its values' names.
std::string record_type(const polyfeas::ResultField &field) {
  // Indexed by the numeric value of field.extent, so the order here has to match that enumeration:
  // 0 gives no prefix, 1 gives "n " and 2 gives "m ". A further extent needs an entry here, or the
  // lookup runs past the array.
  const char *entries[] = {"", "n ", "m "};
  std::string type = entries[static_cast<int>(field.extent)];
  // Any kind other than real is named int32, the codes included.
  type += field.kind == polyfeas::ResultKind::real ? "float64" : "int32";
  if (field.kind == polyfeas::ResultKind::verdict || field.kind == polyfeas::ResultKind::stop_reason) {
    const char *separator = ": ";
    // Codes are walked from 0 until code_name returns null, so a gap in the numbering would hide
    // the names after it. The first name follows a colon and later ones a comma, giving the shape
    // "int32: 0 first, 1 second".
    for (std::int32_t code = 0; const char *name = polyfeas::code_name(field.kind, code); ++code) {
      type += separator + std::to_string(code) + " " + name;
      separator = ", ";
    }
  }
  return type;
}

// The fields of a --batch-npy record, from the result table: consecutive
// fields of one type named together, wrapped to 80 columns.
std::string record_fields_help() {
  // Works in two passes: the first joins neighbouring fields of equal type into groups, the second
  // wraps the groups into lines. Only neighbours are merged, so a type that comes back later in
  // the table starts a new group and the record's field order is kept.
  std::vector<std::string> groups;
  std::string names, last_type;
  for (const polyfeas::ResultField &field : polyfeas::result_fields) {
    const std::string type = record_type(field);
    // A change of type closes the group gathered so far. The test for empty names keeps the first
    // field, when last_type is still empty, from closing a group that has no fields.
    if (!names.empty() && type != last_type) {
      groups.push_back(names + " (" + last_type + ")");
      names.clear();
    }
    names += (names.empty() ? "" : ", ") + std::string(field.name);
    last_type = type;
  }
  // The last group has no change of type after it to close it, so it is closed here.
  groups.push_back(names + " (" + last_type + ")");
  // A line starts as three spaces and each piece brings one of its own, which indents the text by
  // four.
  std::string text, line = "   ";
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const std::string piece = " " + groups[k] + (k + 1 < groups.size() ? "," : "");
    // A size above 3 means the line already holds a piece, so a piece too wide for 80 columns gets
    // a line of its own instead of leaving a blank one before it. With 60 characters on the line,
    // a piece of 20 still fits at exactly 80, while one of 21 moves to the next line.
    if (line.size() > 3 && line.size() + piece.size() > 80) {
      text += line + "\n";
      line = "   ";
    }
    line += piece;
  }
  return text + line + "\n";
}

// Every key of a problem file or a --batch line, from the one settings
// table, with its default and help, and where it is read.
std::string settings_help() {
  std::string text =
      "SETTINGS (key, default, meaning; --batch lines and --batch-npy --settings take\n"
      "every key, a problem file every key not marked [--batch only], which it ignores\n"
      "and names on standard error):\n";
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
    std::string help = setting.help;
    // These marks are the ones the footer text refers to by name, so their wording has to change
    // in both places.
    if (setting.use == polyfeas::SettingUse::proof || setting.use == polyfeas::SettingUse::batch ||
        setting.use == polyfeas::SettingUse::preset)
      help += " [--batch only]";
    if (setting.use == polyfeas::SettingUse::print || setting.use == polyfeas::SettingUse::call)
      help += " [--batch: 0 only]";
    char line[256];
    // Key and default are padded to 22 and 7 characters so that the help texts line up in a
    // column; a longer key pushes its own row to the right.
    std::snprintf(line, sizeof line, "  %-22s %-7g %s\n", setting.key, setting.default_value,
                  help.c_str());
    text += line;
  }
  return text;
}

// Why the plug-in reads nothing of a key of a problem file's settings: a
// key of the batches alone, or no key at all.
std::string why_ignored(const std::string &key) {
  // An empty result means that the plug-in reads the key, and report_ignored_keys prints nothing
  // for it. This table is searched first, so a key that the plug-in and the batches share is not
  // reported.
  for (const polyfeas::SettingDescription &setting : polyfeas::plugin_settings)
    if (key == setting.key) return "";
  // A key found here is a known setting that the search above did not find among the plug-in's
  // own, so the message says where it does apply. A key of use batch is pointed to the command
  // line option instead, since a problem file has no batch to run.
  if (const polyfeas::SettingDescription *setting = polyfeas::find_setting(key))
    return setting->use == polyfeas::SettingUse::batch
               ? "polyfeas does not read it (the batches take --threads)"
               : "polyfeas does not read it (it applies in --batch and --batch-npy --settings)";
  // Reached only by keys that neither lookup knows, typically a misspelling, so the closest known
  // key is offered.
  return std::string("it is not a setting (the nearest is ") +
         polyfeas::batch_inputs::nearest_key(key) + ")";
}

// Names on standard error each key of the problem's params and settings
// that the plug-in ignores, so that a misspelt or batch-only key does not
// pass unnoticed; what the call prints is untouched.
void report_ignored_keys(const std::vector<host::Value> &inputs, const std::string &source) {
  // The call may have no inputs, or params without settings, and either input may be something
  // other than a structure. In these cases the list is empty and the loops below do nothing, which
  // leaves it to the call itself to judge such inputs.
  const auto fields = [&](std::size_t k) {
    const bool structure = inputs.size() > k && host::class_of(*inputs[k]) == host::ClassId::Struct;
    return structure ? host::field_names(*inputs[k]) : std::vector<std::string>{};
  };
  for (const std::string &key : fields(0))
    if (key != "A" && key != "b")
      std::fprintf(stderr, "polyfeas: %s: params.%s is ignored: polyfeas reads only params.A and params.b\n",
                   source.c_str(), key.c_str());
  for (const std::string &key : fields(1))
    if (const std::string why = why_ignored(key); !why.empty())
      std::fprintf(stderr, "polyfeas: %s: settings.%s is ignored: %s\n", source.c_str(), key.c_str(),
                   why.c_str());
}

// The first failure to write standard output, by its errno; 0 while none.
int output_error = 0;

// Writes by length, so the text needs no terminating zero and may contain one. Failure is not
// returned but kept in output_error, which lets this function serve directly as the console echo;
// callers learn of it through flush_output or finish_output. Only the first error is kept, as
// later ones tend to be its consequences, and EIO stands in where errno is 0, because 0 means that
// nothing failed.
void write_output(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && output_error == 0)
    output_error = errno != 0 ? errno : EIO;
}

// False once a write or a flush of standard output failed.
bool flush_output() {
  if (std::fflush(stdout) != 0 && output_error == 0) output_error = errno != 0 ? errno : EIO;
  // Reports the whole run so far, not just this flush: after one failed write it stays false even
  // if a later flush succeeds.
  return output_error == 0;
}

// Flushes standard output; a write that failed (full disk, closed pipe)
// turns the exit status into 1, with the reason on standard error.
int finish_output(int status) {
  flush_output();
  // Catches a failure on stdout that did not pass through write_output or flush_output. Its errno
  // is no longer known by now, so the general EIO is reported.
  if (output_error == 0 && std::ferror(stdout)) output_error = EIO;
  // The caller's status survives only if all output was written; otherwise 1 replaces it, whether
  // it was 0, 2 or 3.
  if (output_error == 0) return status;
  std::fprintf(stderr, "polyfeas: cannot write to standard output: %s\n",
               std::strerror(output_error));
  return 1;
}

// Set by SIGINT during a call, which the host layer reports to the plug-in
// as MATLAB's pending interrupt. A second one ends the tool, as the signal's
// default does, once an output file left unfinished is removed.
volatile std::sig_atomic_t interrupt_requested = 0;

// Installed by request_interrupt for the second SIGINT. The unfinished output has to be discarded
// first, because raising the signal with its default action restored ends the process, and the
// parent then sees a death by signal rather than an ordinary exit.
extern "C" void end_at_once(int signal_number) {
  cli::discard_unfinished_output();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The first SIGINT only sets the flag, which the running solve polls, and puts end_at_once in
// place for the next one. Setting the handler again here also matters on platforms that reset it
// to the default when a signal is delivered.
extern "C" void request_interrupt(int signal_number) {
  interrupt_requested = 1;
  std::signal(signal_number, end_at_once);
}

// Runs the plug-in with SIGINT turned into a flag for the length of the call. Outside it the
// default action applies, so Ctrl-C while the input is read or the results are printed ends the
// tool directly.
host::CallResult interruptible_call(const std::vector<const mxArray *> &arguments) {
  // Cleared before the handler is installed; the other way round, a Ctrl-C arriving between the
  // two steps would be lost.
  interrupt_requested = 0;
  host::set_interrupt_source([] { return interrupt_requested != 0; });
  std::signal(SIGINT, request_interrupt);
  // The 2 is the number of outputs asked for, vars and status.
  host::CallResult result = host::call(2, arguments);
  std::signal(SIGINT, SIG_DFL);
  // The source is removed together with the handler, so that a flag left set by this call is not
  // reported to later work in the host layer.
  host::set_interrupt_source(nullptr);
  return result;
}

// --batch-npy: .npy files in and out; Ctrl-C stops the run within its solves.
int solve_npy_batch(cli::NpyBatchRun run) {
  interrupt_requested = 0;
  std::signal(SIGINT, request_interrupt);
  // The callback reads the global flag and ignores its argument, hence the null user pointer. This
  // object is local and run holds only its address, which is valid because run_npy_batch returns
  // before the object goes out of scope.
  const polyfeas::Interrupt interrupt{[](void *) { return interrupt_requested != 0; }, nullptr};
  run.interrupt = &interrupt;
  const int status = cli::run_npy_batch(run);
  std::signal(SIGINT, SIG_DFL);
  return status;
}

// The value of --threads: digits alone, within the range of an int.
bool thread_count(const std::string &text, int &threads) {
  const char *end = text.data() + text.size();
  // from_chars skips no white space and takes no plus sign. "4x" stops before the end,
  // "99999999999" gives a range error and "-3" parses but fails the test for a negative value, so
  // all three are refused. An empty text is refused too.
  const auto [stop, error] = std::from_chars(text.data(), end, threads);
  return !text.empty() && error == std::errc{} && stop == end && threads >= 0;
}

// --batch: JSON Lines in and out; Ctrl-C stops the run, in a solve or while
// it waits for input.
int run_batch(const std::string &path, int threads, bool with_certificate) {
  // Opened in binary mode so that Windows translates no line ends and does not take a Ctrl-Z byte
  // for the end of the file.
  std::FILE *input = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (input == nullptr) {
    std::fprintf(stderr, "polyfeas: %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  // Checked before the first answer is written, since a run that appends to its own input would
  // keep finding new lines to solve. A non-null result names the input that is also the output.
  // Standard input is left out of the check.
  if (input != stdin && cli::input_written_by(cli::standard_output_identity(),
                                              {{path, cli::identity_of(path)}}) != nullptr) {
    std::fprintf(stderr, "polyfeas: standard output is the input %s (the same file): the answers "
                         "would be read back as problems; write them to another file\n",
                 path.c_str());
    std::fclose(input);
    return 2;
  }
  interrupt_requested = 0;
  std::signal(SIGINT, request_interrupt);
  const polyfeas::Interrupt interrupt{[](void *) { return interrupt_requested != 0; }, nullptr};
  // The values are given by position, in the order of BatchRun's fields: threads, write, flush,
  // interrupt, with_certificate. Inserting or reordering fields there means changing this list
  // too.
  const cli::BatchRun run{threads,
                          [](std::string_view line) {
                            // write_output returns nothing, so the kept error is what tells the
                            // run to stop. After the first failed write the callback returns
                            // false, and no further problems need solving for an output that
                            // cannot take them.
                            write_output(line);
                            return output_error == 0;
                          },
                          [] { return flush_output(); }, &interrupt, with_certificate};
  cli::BatchOutcome outcome;
  try {
    // The run reads from the descriptor and bypasses the buffer of input, so nothing may be read
    // through the FILE beforehand: bytes already in that buffer would be missing from the batch.
    // The FILE owns the descriptor and is closed only after the run.
    outcome = cli::run_batch(fileno(input), run);
  } catch (const std::exception &error) {  // no memory for a block
    // Answers already written are flushed before the message, so that they come first where both
    // streams go to one terminal. The outcome set below is one that leads to exit status 1.
    std::fflush(stdout);
    std::fprintf(stderr, "polyfeas: --batch failed: %s\n", error.what());
    outcome = cli::BatchOutcome::some_line_failed;
  }
  std::signal(SIGINT, SIG_DFL);
  if (input != stdin) std::fclose(input);
  if (outcome == cli::BatchOutcome::interrupted) {
    std::fflush(stdout);
    std::fprintf(stderr, "polyfeas: interrupted.\n");
  }
  // Only a run in which every line was solved gives 0; a failed line, an interrupt and a failed
  // output all give 1. For a failed output, finish_output also prints the reason.
  return finish_output(outcome == cli::BatchOutcome::every_line_solved ? 0 : 1);
}

}  // namespace

// Parses the options, then takes one of four paths: --batch, --batch-npy, --emit-c, or a single
// call of the plug-in followed by its proofs. Each path but the failed call leaves through
// finish_output or returns 2 for input it cannot use, so an exit status of 0 means the output was
// also flushed.
int main(int argc, char **argv) {
#ifdef _WIN32
  // The console text is printed byte for byte, "\n" included, as on every
  // other platform.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A closed pipe is a failed write to report, not a signal that ends the tool.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CLI::App app{description, "polyfeas"};
  // The record fields and the settings come from the library's own tables at run time, so a new
  // field or setting shows up in the help without a change here.
  app.footer(std::string(footer) + record_fields_help() + footer_after_records + "\n\n" +
             settings_help());
  app.set_version_flag("--version", "polyfeas " POLYFEAS_VERSION, "Print the version and exit");
  // CLI11 takes /x for an option on Windows; a path may start with / there too.
  app.allow_windows_style_options(false);
  bool as_json = false, as_c = false;
  std::string problem_path, batch_path;
  // Kept as text so that thread_count decides what is a valid number; the default "0" passes the
  // same check.
  std::string threads_text = "0";
  bool no_certificate = false;
  // The option pointers are kept for two uses: to declare which options exclude or need each
  // other, and to ask by count() after parsing whether an option was given, which an empty path
  // could not tell.
  CLI::Option *json_option =
      app.add_flag("--json", as_json, "Print one JSON object with the console text and the results");
  CLI::Option *problem_option =
      app.add_option("PROBLEM", problem_path, "Problem file (JSON), or - for standard input");
  CLI::Option *batch_option =
      app.add_option("--batch", batch_path,
                     "Solve every problem of a JSON Lines file (- for standard input)")
          ->excludes(problem_option)
          ->excludes(json_option);
  // The flag takes its file from PROBLEM, so unlike --batch it does not exclude that option. Given
  // without a file, it fails the check for a missing PROBLEM after parsing.
  CLI::Option *emit_c_option =
      app.add_flag("--emit-c", as_c,
                   "Write the problem's A and b as C source, every double exact, and solve nothing")
          ->excludes(json_option)
          ->excludes(batch_option);
  std::vector<std::string> npy_paths;
  cli::NpyBatchRun npy_run;
  // expected(2) makes the parser refuse any other number of files, which is why npy_paths[0] and
  // npy_paths[1] can be read below without a check.
  CLI::Option *npy_option =
      app.add_option("--batch-npy", npy_paths,
                     "Solve the problems of two .npy files: A (N,m,n) and b (N,m), float64, "
                     "m <= 42, n <= 8")
          ->expected(2)
          ->type_name("FILE")
          ->excludes(problem_option)
          ->excludes(json_option)
          ->excludes(batch_option)
          ->excludes(emit_c_option);
  app.add_option("-o,--output", npy_run.output_path,
                 "Where --batch-npy writes its .npy records (standard output without it)")
      ->type_name("RESULTS.npy")
      ->needs(npy_option);
  app.add_option("--c", npy_run.c_path,
                 "A .npy file of shape (N,n), float64: the linear objective c of each problem of "
                 "--batch-npy (minimize c'*lambda)")
      ->type_name("C.npy")
      ->needs(npy_option);
  app.add_option("--settings", npy_run.settings_json,
                 "One JSON settings object applied to every problem of --batch-npy")
      ->type_name("JSON")
      ->needs(npy_option);
  // It goes with either of two options, while needs() would demand each option named, so the rule
  // is checked by hand after parsing.
  CLI::Option *threads_option = app.add_option(
      "--threads", threads_text, "Threads for --batch and --batch-npy (0, the default: one per core)");
  app.add_flag("--no-certificate", no_certificate,
               "Leave the 42 numbers of \"certificate\" out of --batch result lines")
      ->needs(batch_option);
  int threads = 0;
  try {
    app.parse(argc, argv);
    // These checks throw CLI11's own error types, so their messages and exit status take the same
    // path as those of the parser.
    if (threads_option->count() != 0 && batch_option->count() == 0 && npy_option->count() == 0)
      throw CLI::RequiresError("--threads", "--batch or --batch-npy");
    if (problem_option->count() == 0 && batch_option->count() == 0 && npy_option->count() == 0)
      throw CLI::RequiredError("PROBLEM, --batch or --batch-npy");
    if (!thread_count(threads_text, threads))
      throw CLI::ValidationError("--threads must be a non-negative integer");
  } catch (const CLI::ParseError &error) {
    // Help and version text go through write_output, so that a failed write
    // is reported with its own reason.
    std::ostringstream out, err;
    // For --help and --version, exit() returns 0 and writes to out; for a real error it writes to
    // err and returns a nonzero code. CLI11 has many such codes, and they are all reduced to 2
    // below, the status documented for a usage error.
    const int code = app.exit(error, out, err);
    write_output(out.str());
    std::fputs(err.str().c_str(), stderr);
    return finish_output(code == 0 ? 0 : 2);
  }
  if (batch_option->count() != 0) return run_batch(batch_path, threads, !no_certificate);
  if (npy_option->count() != 0) {
    // Output path, objective file and settings are already in npy_run, as the parser wrote them
    // there directly; only the two input paths and the checked thread count are missing.
    npy_run.A_path = npy_paths[0];
    npy_run.b_path = npy_paths[1];
    npy_run.threads = threads;
    return solve_npy_batch(npy_run);
  }

  const std::string source = problem_path == "-" ? "<stdin>" : problem_path;
  std::vector<host::Value> inputs;
  try {
    if (as_c) {
      // The whole source text is built before any of it is written, so a problem that cannot be
      // read or converted throws with standard output still empty and ends with status 2.
      write_output(cli::problem_file_as_c(cli::read_problem(problem_path), source));
      return finish_output(0);
    }
    inputs = cli::problem_inputs(cli::read_problem(problem_path));
    // Done before the call, so the warnings appear even if the plug-in then fails or is
    // interrupted.
    report_ignored_keys(inputs, source);
  } catch (const std::exception &error) {  // InputError, or no memory for the input
    std::fprintf(stderr, "polyfeas: %s: %s\n", source.c_str(), error.what());
    return 2;
  }
  // These pointers are borrowed from inputs, which has to stay alive and unchanged through the
  // call and through prove_answer, which reads the same arguments again.
  std::vector<const mxArray *> arguments;
  for (const auto &input : inputs) arguments.push_back(input.get());

  // In text mode the console text is shown while the solver runs. With --json it must not be, as
  // standard output then carries a single object with the console text inside it.
  if (!as_json) host::set_console_echo(write_output);
  host::CallResult result;
  try {
    result = interruptible_call(arguments);
  } catch (const std::exception &error) {
    std::fflush(stdout);
    std::fprintf(stderr, "polyfeas: the plug-in failed: %s\n", error.what());
    return 1;
  }
  // The echo ends with the call; the results below are written by write_output directly.
  host::set_console_echo(nullptr);

  // Needs the finished result as well as the arguments, so it can only run after the call. Its
  // text or JSON keys are then written together with the results.
  const cli::Proofs proofs = cli::prove_answer(arguments, result);
  write_output(as_json ? cli::results_json(result, cli::proofs_json_fields(proofs))
                       : cli::results_text(result) + cli::proofs_text(proofs));
  // Flushed before the error message below, so that the results precede it on a shared terminal.
  // The status is taken from the result and becomes 1 if the output could not be written.
  const int status = finish_output(cli::exit_status(result));
  if (result.error) {
    const std::string &message = *result.error;
    // A newline is added only if the message does not already end in one; an empty message gets
    // one too, and the first test keeps back() from being called on it.
    std::fprintf(stderr, "Error using polyfeas\n%s%s", message.c_str(),
                 !message.empty() && message.back() == '\n' ? "" : "\n");
  }
  return status;
}
