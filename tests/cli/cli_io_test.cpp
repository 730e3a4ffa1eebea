// The tool's reading of problem files and writing of results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "problem_json.h"
#include "results.h"

namespace {

using host::ClassId;

constexpr double inf = std::numeric_limits<double>::infinity();

// Copies the elements in storage order, which is column by column, so expected vectors in the
// tests below list a matrix's first column first.
std::vector<double> data_of(const mxArray *array) {
  auto values = host::real_data(*array);
  return {values.begin(), values.end()};
}

// The layout changes with magnitude: 1e15 is still written out in full and 1e16 takes an exponent,
// while 0.0001 stays positional and 1e-05 does not. Whole numbers keep a trailing ".0" and
// exponents have at least two digits. JSON has no number for NaN or the infinities, so those are
// expected as quoted strings.
TEST(JsonNumber, WritesTheShortestRoundTripFormInPythonsLayout) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {4.0, "4.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {3.912082222406081e-05, "3.912082222406081e-05"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {-1.0404433120260683, "-1.0404433120260683"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {inf, "\"Inf\""},
      {-inf, "\"-Inf\""},
  };
  // Compares text rather than values, because 0.0 and -0.0 are equal as doubles and NaN equals
  // nothing.
  for (const Case &c : cases) EXPECT_EQ(cli::json_number(c.value), c.text);
}

TEST(JsonNumber, EveryFiniteDoubleReadsBackToTheSameBits) {
  // A fixed nonzero seed: the same patterns come up on each run, and the shifts and xors below
  // would map a zero state to zero for good.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Taking the state as the double's bits spreads the samples over all exponents, tiny and huge,
    // which a uniform draw from a range would not.
    const double value = std::bit_cast<double>(state);
    // About one pattern in 2048 has all exponent bits set. Those are NaN or infinite, are written
    // as quoted words, and strtod could not read them back.
    if (!std::isfinite(value)) continue;
    const std::string text = cli::json_number(value);
    // The state still holds the value's own bits, so a change in the last digit or in the sign of
    // a zero fails. The assertion ends the test at the first bad value, rather than printing
    // thousands.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), state) << text;
  }
}

// ---- Reading problems ---------------------------------------------------------

struct ShapeCase {
  const char *what;
  const char *text;
  // Gets the inputs in call order, params first and settings second when given. A failed ASSERT in
  // it returns from this function alone, so the remaining cases still run.
  std::function<void(const std::vector<host::Value> &)> check;
};

TEST(ProblemInputs, BuildTheArraysTheJsonDescribes) {
  const ShapeCase cases[] = {
      {"{} is a call without inputs", "{}",
       [](const auto &in) { EXPECT_TRUE(in.empty()); }},
      {"rows become a column-major matrix, a flat list a column",
       R"({"params": {"A": [[1, 2, 3], [4, 5, 6]], "b": [7, 8]}})",
       [](const auto &in) {
         // Must be an ASSERT: the lines after it index in[0], which does not exist if the size is
         // wrong.
         ASSERT_EQ(in.size(), 1u);
         const mxArray *A = host::field(*in[0], 0, "A");
         EXPECT_EQ(mxGetM(A), 2u);
         EXPECT_EQ(mxGetN(A), 3u);
         // The rows 1 2 3 and 4 5 6 are stored by columns: 1 4, then 2 5, then 3 6.
         EXPECT_EQ(data_of(A), (std::vector<double>{1, 4, 2, 5, 3, 6}));
         const mxArray *b = host::field(*in[0], 0, "b");
         EXPECT_EQ(mxGetM(b), 2u);
         EXPECT_EQ(mxGetN(b), 1u);
         EXPECT_EQ(host::field_names(*in[0]), (std::vector<std::string>{"A", "b"}));
       }},
      {"an empty settings object is a second input", R"({"params": {"A": 5}, "settings": {}})",
       [](const auto &in) {
         ASSERT_EQ(in.size(), 2u);
         EXPECT_EQ(data_of(host::field(*in[0], 0, "A")), std::vector<double>{5});
         // A field that was not given is looked up as a null pointer, not as an empty array.
         EXPECT_EQ(host::field(*in[0], 0, "b"), nullptr);
         // Empty settings still count as an input, a struct without fields, which keeps them
         // distinct from settings left out.
         EXPECT_EQ(host::class_of(*in[1]), ClassId::Struct);
         EXPECT_TRUE(host::field_names(*in[1]).empty());
       }},
      {"params that are not an object", R"({"params": [[1, 2]]})",
       [](const auto &in) {
         ASSERT_EQ(in.size(), 1u);
         EXPECT_EQ(host::class_of(*in[0]), ClassId::Double);
         EXPECT_EQ(mxGetM(in[0].get()), 1u);
         EXPECT_EQ(mxGetN(in[0].get()), 2u);
       }},
      {"setting values of every kind, in the order written",
       R"({"params": {}, "settings": {"verbose": true, "name": "abc", "eps": "NaN",
           "z": -0.0, "e": [], "n": null, "s": {"k": "-Inf"}, "r": [[]]}})",
       [](const auto &in) {
         ASSERT_EQ(in.size(), 2u);
         const mxArray &s = *in[1];
         // The vectors compare in order, so a reader that sorted the keys would fail here.
         EXPECT_EQ(host::field_names(s),
                   (std::vector<std::string>{"verbose", "name", "eps", "z", "e", "n", "s", "r"}));
         EXPECT_TRUE(mxIsLogical(host::field(s, 0, "verbose")));
         EXPECT_EQ(mxGetScalar(host::field(s, 0, "verbose")), 1.0);
         EXPECT_TRUE(mxIsClass(host::field(s, 0, "name"), "char"));
         EXPECT_EQ(mxGetN(host::field(s, 0, "name")), 3u);
         EXPECT_TRUE(std::isnan(mxGetScalar(host::field(s, 0, "eps"))));
         // Compared by bits, since 0.0 == -0.0 would hide a lost sign.
         EXPECT_EQ(std::bit_cast<std::uint64_t>(mxGetScalar(host::field(s, 0, "z"))),
                   std::bit_cast<std::uint64_t>(-0.0));
         // An empty list and null both become a 0 by 0 array.
         for (const char *empty : {"e", "n"}) {
           EXPECT_EQ(mxGetM(host::field(s, 0, empty)), 0u) << empty;
           EXPECT_EQ(mxGetN(host::field(s, 0, empty)), 0u) << empty;
         }
         EXPECT_EQ(mxGetScalar(host::field(*host::field(s, 0, "s"), 0, "k")), -inf);
         // A list holding one empty row has one row and no columns, unlike the 0 by 0 of a plain
         // empty list.
         EXPECT_EQ(mxGetM(host::field(s, 0, "r")), 1u);
         EXPECT_EQ(mxGetN(host::field(s, 0, "r")), 0u);
       }},
  };
  for (const ShapeCase &c : cases) {
    SCOPED_TRACE(c.what);
    c.check(cli::problem_inputs(c.text));
  }
}

// Catches InputError alone, so an exception of another type escapes and fails the test. Text that
// is accepted gives "(no error)", which then shows up in the failed comparison.
std::string error_of(const std::string &text) {
  try {
    cli::problem_inputs(text);
  } catch (const cli::InputError &error) {
    return error.what();
  }
  return "(no error)";
}

std::string repeat(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Messages name the place by a dotted path such as settings.s.m, and count rows, entries, lines
// and columns from 1.
TEST(ProblemInputs, SayWhatIsWrongAndWhere) {
  struct Case {
    // The two deep texts pin the column of the 65th open level. After two spaces, the 65th bracket
    // is at column 67. In the other text the outer object is level one and 18 characters come
    // before the repeated pieces of 5, so the 64th piece starts at column 18 + 63 * 5 + 1 = 334.
    // Brackets inside the string "[[[[" must not count, or the column would be smaller.
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"params": {"A": [[1, 2], [3]]}})", "params.A: row 2 has 1 entries where row 1 has 2"},
      {R"({"params": {"A": [[1, 2], 3]}})",
       "params.A: row 2 is not a list of numbers (it is a number)"},
      {R"({"params": {"A": [[1, [2]]]}})",
       "params.A: row 1, entry 2 is a list: a matrix nests at most 2 levels"},
      {R"({"params": {"b": [1, "x"]}})",
       "params.b: entry 2 is not a number (it is the string \"x\"; numbers are JSON numbers or "
       "\"NaN\", \"Inf\", \"-Inf\")"},
      {R"({"params": {"b": [true]}})",
       "params.b: entry 1 is not a number (it is true; numbers are JSON numbers or \"NaN\", "
       "\"Inf\", \"-Inf\")"},
      {R"({"params": {}, "settings": {"s": {"m": [[1], {}]}}})",
       "settings.s.m: row 2 is not a list of numbers (it is an object)"},
      {R"({"params": {"max-iters": 1}})",
       "params: \"max-iters\" is not a valid field name (a letter, then letters, digits or _)"},
      {"[1]", "the top level is a list, not an object with \"params\" and \"settings\""},
      {R"({"params": {}, "setting": {}})",
       "unknown key \"setting\" at the top level (only \"params\" and \"settings\")"},
      {R"({"settings": {}})", "\"settings\" given without \"params\""},
      {R"({"params": {"b": [1e999]}})",
       "number overflow parsing '1e999' (an infinite value is written \"Inf\" or \"-Inf\")"},
      {"\n\n  " + std::string(100000, '['), "line 3, column 67: nesting deeper than 64 levels"},
      {R"({"x": "[[[[", "a":)" + repeat(R"({"a":)", 100000),
       "line 1, column 334: nesting deeper than 64 levels"},
  };
  // Shows just the first 60 characters on failure, because two of the texts run to 100000
  // characters or more.
  for (const Case &c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text.substr(0, 60);

  const std::string syntax = error_of("{\"params\": {\n  \"A\": [1,,2]}}");
  // Tests that the message starts with this prefix and leaves the rest open. Column 11 is the
  // second comma.
  EXPECT_EQ(syntax.rfind("line 2, column 11: syntax error", 0), 0u) << syntax;
}

// ---- Writing results ----------------------------------------------------------

host::CallResult solved(double converged) {
  host::CallResult r;
  // The quotes and the newline make the JSON writer escape the console text.
  r.console = "line \"1\"\n";
  // Output 0 holds the variables and output 1 the status; the writers and the exit status go by
  // these positions.
  r.outputs.resize(2);
  r.outputs[0] = host::make_struct();
  host::set_field(*r.outputs[0], 0, "lambda",
                  host::make_double(3, 1, std::vector{-0.447330814347436, -0.0, 1e-20}));
  r.outputs[1] = host::make_struct();
  // The negative zero and the 16-digit gap come out differently in the two writers: JSON keeps
  // both exactly, the text form prints 0 and rounds to 15 digits.
  const std::pair<const char *, double> fields[] = {
      {"optval", -0.0}, {"gap", 3.912082222406081e-05}, {"steps", 4}, {"converged", converged}};
  for (const auto &[name, value] : fields)
    host::set_field(*r.outputs[1], 0, name, host::make_double(1, 1, std::vector{value}));
  return r;
}

TEST(Results, JsonHasTheReferenceShape) {
  // A 3 by 1 array becomes a flat list, and a 1 by 1 array a bare number rather than a list of
  // one.
  EXPECT_EQ(cli::results_json(solved(1)),
            "{\"console\": \"line \\\"1\\\"\\n\", \"error\": null, \"identifier\": null, "
            "\"vars\": {\"lambda\": [-0.447330814347436, -0.0, 1e-20]}, "
            "\"status\": {\"optval\": -0.0, \"gap\": 3.912082222406081e-05, \"steps\": 4.0, "
            "\"converged\": 1.0}}\n");
  // A failed call has no outputs, and both objects are then written as null instead of being left
  // out.
  host::CallResult failed;
  failed.console = "Error: 1 parameters are invalid.\n";
  failed.error = "invalid parameters found.";
  failed.identifier = "polyfeas:invalidParameters";
  EXPECT_EQ(cli::results_json(failed),
            "{\"console\": \"Error: 1 parameters are invalid.\\n\", "
            "\"error\": \"invalid parameters found.\", "
            "\"identifier\": \"polyfeas:invalidParameters\", \"vars\": null, \"status\": null}\n");
}

TEST(Results, TextLooksLikeMatlabsFormatLongG) {
  // Matrix entries are right-aligned to 24 characters, and field names to the longest one,
  // "converged", indented by four. The console text does not appear in this form.
  EXPECT_EQ(cli::results_text(solved(1)),
            "vars.lambda =\n"
            "\n"
            "      -0.447330814347436\n"
            "                       0\n"
            "                   1e-20\n"
            "\n"
            "status =\n"
            "\n"
            "  struct with fields:\n"
            "\n"
            "       optval: 0\n"
            "          gap: 3.91208222240608e-05\n"
            "        steps: 4\n"
            "    converged: 1\n"
            "\n");
}

TEST(Results, ExitStatusTellsConvergedFromNotFromError) {
  EXPECT_EQ(cli::exit_status(solved(1)), 0);
  EXPECT_EQ(cli::exit_status(solved(0)), 3);
  host::CallResult failed;
  failed.error = "invalid parameters found.";
  // The failed call has no status either, so 1 here also shows that the error is considered before
  // the missing status.
  EXPECT_EQ(cli::exit_status(failed), 1);
  host::CallResult only_vars = solved(1);
  // Without the status output nothing says that the solve converged, so the result counts as not
  // converged.
  only_vars.outputs.resize(1);
  EXPECT_EQ(cli::exit_status(only_vars), 3);
}

}  // namespace
