// Our host layer's contract: what the plug-in relies on from each MEX
// operation, the console, the error exit, and who owns which array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"
#include "problems.h"

namespace {

using host::ClassId;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Collects console text printed outside a call, and detaches on destruction.
struct EchoCapture {
  std::string text;
  EchoCapture() {
    // The callback keeps a pointer to this object, so a capture must stay at one address for as
    // long as it is attached. The destructor body runs before `text` is destroyed, so no piece can
    // arrive for a dead string.
    host::set_console_echo([this](std::string_view piece) { text.append(piece); });
  }
  ~EchoCapture() { host::set_console_echo(nullptr); }
};

TEST(HostFields, LookupFindsOnlyAnExistingFieldOfAnExistingElement) {
  host::Value s = host::make_struct(2, 1);
  // "a" is set in element 1 alone and "b" in element 0 alone. Both names then exist for the whole
  // structure while each is unset in one element, which the two "unset in this element" cases
  // below need.
  host::set_field(*s, 1, "a", host::make_double(1, 1));
  host::set_field(*s, 0, "b", host::make_double(2, 2));
  host::Value not_struct = host::make_double(1, 1);
  // These pointers become the expected values in the table, so the loop also checks that
  // mxGetField and host::field hand out the same stored array, not copies.
  const mxArray *a1 = host::field(*s, 1, "a");
  const mxArray *b0 = host::field(*s, 0, "b");
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(mxGetM(b0), 2u);

  struct Case {
    const char *what;
    const mxArray *array;
    mwIndex index;
    const char *name;
    const mxArray *expected;
  } cases[] = {
      {"field added later keeps the earlier one", s.get(), 1, "a", a1},
      {"second field of element 0", s.get(), 0, "b", b0},
      {"field exists, unset in this element", s.get(), 0, "a", nullptr},
      {"field exists, unset in this element", s.get(), 1, "b", nullptr},
      {"no such field", s.get(), 0, "c", nullptr},
      {"names are case-sensitive", s.get(), 0, "B", nullptr},
      {"element out of range", s.get(), 2, "a", nullptr},
      {"not a structure", not_struct.get(), 0, "a", nullptr},
      {"null array", nullptr, 0, "a", nullptr},
      {"null name", s.get(), 0, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mxGetField(c.array, c.index, c.name), c.expected);
  }
  // Names come back in the order they were first set, and the failed lookups of "c" and "B" above
  // have added none.
  EXPECT_EQ(host::field_names(*s), (std::vector<std::string>{"a", "b"}));
}

TEST(HostFields, CreatedStructureHasItsDimensionsAndNullFields) {
  const char *names[] = {"optval", "gap", "steps", "converged"};
  const mwSize one[] = {1};
  // The Value takes over the raw pointer that the MEX function returns, so the structure is freed
  // when the test ends.
  host::Value status(mxCreateStructArray(1, one, 4, names));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(mxIsClass(status.get(), "struct"));
  EXPECT_EQ(mxGetM(status.get()), 1u);
  EXPECT_EQ(mxGetN(status.get()), 1u);
  EXPECT_EQ(host::field_names(*status),
            (std::vector<std::string>{"optval", "gap", "steps", "converged"}));
  for (const char *name : names) EXPECT_EQ(mxGetField(status.get(), 0, name), nullptr);

  // mxGetN folds all dimensions after the first into one: 2x3x2 reports 2 rows and 3 * 2 = 6
  // columns. With a field count of 1, just the first entry of `names` is used.
  const mwSize dims[] = {2, 3, 2};
  host::Value grid(mxCreateStructArray(3, dims, 1, names));
  EXPECT_EQ(mxGetM(grid.get()), 2u);
  EXPECT_EQ(mxGetN(grid.get()), 6u);

  const char *twice[] = {"a", "a"};
  // A repeated field name makes the creation fail with null, so there is nothing to own or free
  // here.
  EXPECT_EQ(mxCreateStructArray(1, one, 2, twice), nullptr);
}

struct ClassCase {
  ClassId cls;
  const char *name;
  bool numeric;
  double first;  // mxGetScalar of a full array made from {-2.5, 300}
};

TEST(HostClasses, ClassTestsAndFirstElementFollowTheClass) {
  const ClassCase cases[] = {
      {ClassId::Double, "double", true, -2.5},   {ClassId::Single, "single", true, -2.5},
      {ClassId::Int8, "int8", true, -3.0},       {ClassId::UInt8, "uint8", true, 0.0},
      {ClassId::Int16, "int16", true, -3.0},     {ClassId::UInt16, "uint16", true, 0.0},
      {ClassId::Int32, "int32", true, -3.0},     {ClassId::UInt32, "uint32", true, 0.0},
      {ClassId::Int64, "int64", true, -3.0},     {ClassId::UInt64, "uint64", true, 0.0},
      {ClassId::Logical, "logical", false, 1.0}, {ClassId::Char, "char", false, 0.0},
      {ClassId::Struct, "struct", false, 0.0},   {ClassId::Cell, "cell", false, 0.0},
  };
  // -2.5 shows the conversion rule of the class: it stays as it is in double and single, rounds
  // away from zero to -3 in the signed integers, saturates to 0 in the unsigned ones and becomes 1
  // as a logical. 300 is there to give the array a second column.
  const std::vector<double> values = {-2.5, 300};
  for (const ClassCase &c : cases) {
    SCOPED_TRACE(c.name);
    host::Value array = host::make_numeric(c.cls, 1, 2, values);
    EXPECT_EQ(host::class_of(*array), c.cls);
    // Testing the array against the whole table of names, not just its own, proves that exactly
    // one class name matches.
    for (const ClassCase &other : cases)
      EXPECT_EQ(mxIsClass(array.get(), other.name), other.cls == c.cls) << other.name;
    EXPECT_EQ(mxIsNumeric(array.get()), c.numeric);
    EXPECT_EQ(mxIsLogical(array.get()), c.cls == ClassId::Logical);
    // mxGetPr hands out a pointer for double data alone. Even a single array, which is also
    // floating point, gives null, so callers must check the class or the pointer before they read.
    EXPECT_EQ(mxGetPr(array.get()) != nullptr, c.cls == ClassId::Double);
    EXPECT_EQ(mxGetScalar(array.get()), c.first);
    EXPECT_EQ(mxGetM(array.get()), 1u);
    EXPECT_EQ(mxGetN(array.get()), 2u);
    EXPECT_FALSE(mxIsSparse(array.get()));
  }
  // Saturation at the top of each integer range.
  EXPECT_EQ(mxGetScalar(host::make_numeric(ClassId::Int8, 1, 1, std::vector{300.0}).get()), 127);
  // NaN has no integer counterpart and converts to 0. The temporary array lives until the end of
  // the full expression, so reading it through get() is valid here.
  EXPECT_EQ(mxGetScalar(host::make_numeric(ClassId::Int32, 1, 1, std::vector{nan_value}).get()), 0);
}

TEST(HostClasses, CharArraysHoldUtf16CodeUnits) {
  // The literal is UTF-8: 1 + 2 + 4 = 7 bytes for three characters. Stored as UTF-16 they take 1 +
  // 1 + 2 = 4 units, so the column count is neither the byte count nor the character count.
  host::Value text = host::make_string("A\xC3\xA9\xF0\x9D\x84\x9E");  // A, e-acute, G clef
  EXPECT_EQ(mxGetM(text.get()), 1u);
  EXPECT_EQ(mxGetN(text.get()), 4u);  // the clef takes a surrogate pair
  EXPECT_EQ(mxGetScalar(text.get()), 65.0);
  host::Value empty = host::make_string("");
  // An empty string becomes a 0x0 array, not 1x0, so the row count cannot be assumed to be 1 for
  // text.
  EXPECT_EQ(mxGetM(empty.get()), 0u);
  EXPECT_EQ(mxGetN(empty.get()), 0u);
}

TEST(HostArrays, SparseStoresOnlyTheNonZerosInColumnOrder) {
  // 3x3, column-major: (1,0) = 5, (0,2) = -1, (2,2) = NaN.
  const std::vector<double> full = {0, 5, 0, 0, 0, 0, -1, 0, nan_value};
  // Element k of `full` sits at row k % 3, column k / 3, so the entries kept are k = 1, 6 and 8.
  // NaN counts as a non-zero and must not be dropped.
  host::Value s = host::make_sparse(3, 3, full);
  EXPECT_TRUE(mxIsSparse(s.get()));
  EXPECT_TRUE(mxIsClass(s.get(), "double"));
  EXPECT_FALSE(mxIsComplex(s.get()));
  EXPECT_EQ(mxGetM(s.get()), 3u);
  EXPECT_EQ(mxGetN(s.get()), 3u);
  const double *pr = mxGetPr(s.get());
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(pr[0], 5.0);
  EXPECT_EQ(pr[1], -1.0);
  EXPECT_TRUE(std::isnan(pr[2]));
  // For a sparse array the scalar is the first stored value, 5 from position (1,0), although the
  // element at (0,0) is zero.
  EXPECT_EQ(mxGetScalar(s.get()), 5.0);
  EXPECT_TRUE(host::real_data(*s).empty());  // no full column-major view

  host::Value zeros = host::make_sparse(2, 2, std::vector<double>(4, 0.0));
  // With no stored entry there is no first value to return, so the scalar falls back to 0 and the
  // data pointer is null, even though the class is double.
  EXPECT_EQ(mxGetScalar(zeros.get()), 0.0);
  EXPECT_EQ(mxGetPr(zeros.get()), nullptr);

  // The empty list and `false` say that there is no imaginary part. The 3.0 is stored as logical
  // true, hence the scalar 1, and the data pointer stays null because the values are not doubles.
  host::Value mask = host::make_sparse(2, 1, std::vector{0.0, 3.0}, {}, false, ClassId::Logical);
  EXPECT_TRUE(mxIsSparse(mask.get()));
  EXPECT_TRUE(mxIsLogical(mask.get()));
  EXPECT_EQ(mxGetScalar(mask.get()), 1.0);
  EXPECT_EQ(mxGetPr(mask.get()), nullptr);

  // Only double and logical arrays can be sparse.
  host::Value integers = host::make_sparse(2, 1, std::vector{0.0, 3.0}, {}, false, ClassId::Int32);
  EXPECT_FALSE(mxIsSparse(integers.get()));
  EXPECT_TRUE(mxIsClass(integers.get(), "int32"));
}

TEST(HostArrays, ComplexArraysExposeTheirRealPart) {
  // Passing an imaginary part is enough to make the array complex. The real parts stay contiguous,
  // so index 1 of mxGetPr is 2.0 and not the imaginary part of the first element.
  host::Value z = host::make_numeric(ClassId::Double, 2, 1, std::vector{1.0, 2.0},
                                     std::vector{3.0, 4.0});
  EXPECT_TRUE(mxIsComplex(z.get()));
  EXPECT_EQ(mxGetPr(z.get())[1], 2.0);
  EXPECT_EQ(mxGetScalar(z.get()), 1.0);
  // Complex with a zero imaginary part is still complex.
  host::Value flagged = host::make_numeric(ClassId::Double, 1, 1, std::vector{1.0}, {}, true);
  EXPECT_TRUE(mxIsComplex(flagged.get()));

  host::Value created(mxCreateDoubleMatrix(2, 3, mxCOMPLEX));
  EXPECT_TRUE(mxIsComplex(created.get()));
  host::Value real(mxCreateDoubleMatrix(2, 3, mxREAL));
  EXPECT_FALSE(mxIsComplex(real.get()));
  // The size is asserted first because an empty view would let the loop below pass without
  // checking a single value.
  ASSERT_EQ(host::real_data(*real).size(), 6u);
  for (double v : host::real_data(*real)) EXPECT_EQ(v, 0.0);
  // real_data is a view of the same storage that mxGetPr points to, so a write through one is
  // visible through the other.
  EXPECT_EQ(mxGetPr(real.get()), host::real_data(*real).data());
}

TEST(HostArrays, NullArraysGiveNeutralAnswers) {
  EXPECT_EQ(mxGetPr(nullptr), nullptr);
  EXPECT_EQ(mxGetScalar(nullptr), 0.0);
  EXPECT_EQ(mxGetM(nullptr), 0u);
  EXPECT_EQ(mxGetN(nullptr), 0u);
  EXPECT_FALSE(mxIsComplex(nullptr));
  EXPECT_FALSE(mxIsClass(nullptr, "double"));
  EXPECT_FALSE(mxIsSparse(nullptr));
  EXPECT_FALSE(mxIsNumeric(nullptr));
  EXPECT_FALSE(mxIsLogical(nullptr));
  host::Value d = host::make_double(1, 1);
  EXPECT_FALSE(mxIsClass(d.get(), nullptr));
  EXPECT_EQ(mxGetScalar(host::make_double(0, 0).get()), 0.0);
  // Returning normally is the whole check here: there is no array to inspect afterwards. The value
  // is null too, so the call has nothing to take over or leak.
  mxSetField(nullptr, 0, "a", nullptr);
  mxSetField(d.get(), 0, "a", nullptr);  // not a structure: ignored
  EXPECT_EQ(mxGetField(d.get(), 0, "a"), nullptr);
  // Sizes no memory can hold give no array rather than an exception in the plug-in.
  const std::size_t huge = std::size_t{1} << 31;
  // With a 64-bit size type, 2^31 * 2^31 = 2^62 elements can still be counted, but at 8 bytes each
  // the size is 2^65 and wraps.
  EXPECT_EQ(mxCreateDoubleMatrix(huge, huge, mxREAL), nullptr);
  // Here the element count itself overflows: 2^47 * 2^47 = 2^94 wraps to 0 in 64 bits. A check on
  // the byte size alone would take this for an empty matrix.
  EXPECT_EQ(mxCreateDoubleMatrix(huge << 16, huge << 16, mxREAL), nullptr);
}

// ---- Ownership --------------------------------------------------------------

TEST(HostOwnership, SetFieldFreesTheValueItReplaces) {
  // Counting from a baseline keeps the test independent of arrays that already exist. The inner
  // block destroys the structure before the last comparison.
  const std::size_t before = host::live_arrays();
  {
    const char *names[] = {"x"};
    const mwSize one[] = {1};
    host::Value s(mxCreateStructArray(1, one, 1, names));
    mxSetField(s.get(), 0, "x", mxCreateDoubleMatrix(1, 1, mxREAL));
    mxArray *second = mxCreateDoubleMatrix(2, 1, mxREAL);
    mxSetField(s.get(), 0, "x", second);
    // The two arrays alive are the structure and `second`; the first 1x1 matrix must already be
    // gone, since its only owner has dropped it.
    EXPECT_EQ(host::live_arrays(), before + 2);
    EXPECT_EQ(mxGetField(s.get(), 0, "x"), second);
    // An implementation that freed the old value before storing the new one would leave a dangling
    // field here, because both are the same array.
    mxSetField(s.get(), 0, "x", second);  // the same value again changes nothing
    EXPECT_EQ(mxGetField(s.get(), 0, "x"), second);
    EXPECT_EQ(host::live_arrays(), before + 2);
  }
  EXPECT_EQ(host::live_arrays(), before);
}

TEST(HostOwnership, AnArrayHasOneOwnerAndNoStructureContainsItself) {
  const std::size_t before = host::live_arrays();
  {
    host::Value outer = host::make_struct();
    host::Value inner = host::make_struct();
    host::set_field(*inner, 0, "v", host::make_double(1, 1));
    // host::field gives a const view, while mxSetField takes a mutable pointer. The cast transfers
    // no ownership: `inner` still owns `v`.
    mxArray *v = const_cast<mxArray *>(host::field(*inner, 0, "v"));
    host::set_field(*outer, 0, "w", host::make_double(1, 1));
    // `v` already belongs to `inner`: a second owner would free it twice.
    mxSetField(outer.get(), 0, "w", v);
    EXPECT_NE(mxGetField(outer.get(), 0, "w"), v);
    EXPECT_EQ(mxGetField(inner.get(), 0, "v"), v);

    // The raw pointer has to be taken before the move, because `inner` no longer holds the
    // structure afterwards. It stays valid as long as `outer` lives.
    mxArray *inner_raw = inner.get();
    host::set_field(*outer, 0, "inner", std::move(inner));
    EXPECT_EQ(host::field(*outer, 0, "inner"), inner_raw);
    // Neither a structure nor its owner can become one of its own fields.
    host::set_field(*inner_raw, 0, "loop", host::make_struct());
    // The first call would make the structure own itself, the second would close the cycle outer,
    // inner, outer. Either way destruction could not free each array exactly once, which the final
    // count checks.
    mxSetField(inner_raw, 0, "loop", inner_raw);
    mxSetField(inner_raw, 0, "loop", outer.get());
    EXPECT_NE(mxGetField(inner_raw, 0, "loop"), inner_raw);
    EXPECT_NE(mxGetField(inner_raw, 0, "loop"), outer.get());
  }
  EXPECT_EQ(host::live_arrays(), before);
}

// ---- Console ----------------------------------------------------------------

struct FormatCase {
  const char *format;
  double value;
  const char *expected;
};

TEST(HostConsole, PrintfFormatsDoublesTheC99Way) {
  const FormatCase cases[] = {
      {"%e", 12345.678, "1.234568e+04"},
      {"%10.3e", -0.0, "-0.000e+00"},
      {"%9.2e", 3.912082222406081e-05, " 3.91e-05"},
      {"%9.2e", 1e-300, "1.00e-300"},
      {"%g", 1e-5, "1e-05"},
      {"%g", 123456789.0, "1.23457e+08"},
      {"%.6g", 0.0001, "0.0001"},
      {"%.8g", 1.0 / 3.0, "0.33333333"},
      {"% 6.4f", 0.9223, " 0.9223"},
      {"% 6.4f", -1.0, "-1.0000"},
      {"  % 9.4f", 1.0, "     1.0000"},
      {"%e", inf, "inf"},
      {"%9.2e", -inf, "     -inf"},
      {"% 9.4f", inf, "      inf"},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.format);
    // A new capture for each case starts with empty text and is detached at the end of the
    // iteration, so no output carries over into the next comparison.
    EchoCapture echo;
    const int length = mexPrintf(c.format, c.value);
    EXPECT_EQ(echo.text, c.expected);
    EXPECT_EQ(length, static_cast<int>(echo.text.size()));
  }
}

// A NaN is spelled one way on every C runtime, its sign included and padded
// like any other value, so console text is identical across platforms.
TEST(HostConsole, PrintfSpellsNanWithItsSignEverywhere) {
  // The sign of a quiet NaN is not something to rely on, so both are fixed with copysign. The
  // table then covers the cases where padding differs from numbers: the zero flag in "%09.4f" pads
  // nan with spaces, and the bar after "%-6G" makes the trailing blanks visible.
  const double positive = std::copysign(nan_value, 1.0), negative = std::copysign(nan_value, -1.0);
  const FormatCase cases[] = {
      {"%e", positive, "nan"},          {"%e", negative, "-nan"},
      {"%10.3e", negative, "      -nan"}, {"%9.2e", positive, "      nan"},
      {"% 6.4f", positive, "   nan"},    {"% 6.4f", negative, "  -nan"},
      {"%+g", positive, "+nan"},        {"%-6G|", negative, "-NAN  |"},
      {"%09.4f", positive, "      nan"}, {"%.8g", negative, "-nan"},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.format);
    EchoCapture echo;
    EXPECT_EQ(mexPrintf(c.format, c.value), static_cast<int>(std::strlen(c.expected)));
    EXPECT_EQ(echo.text, c.expected);
  }
}

TEST(HostConsole, PrintfPassesEveryOtherConversionThrough) {
  EchoCapture echo;
  // "%*d" consumes two arguments, width 4 and value 9, and the integers differ in size, so a
  // formatter that miscounts either would garble what follows. The last value, 2.25, is an exact
  // tie and prints as 2.2, rounded to even.
  mexPrintf("%d|%5i|%-4u|%llu|%lld|%zu|%x|%c|%.2s|%*d|%%|%5.1f", -3, 42, 7u, 18446744073709551615ull,
            -9223372036854775807ll, std::size_t{12}, 255u, 'z', "abc", 4, 9, 2.25);
  EXPECT_EQ(echo.text, "-3|   42|7   |18446744073709551615|-9223372036854775807|12|ff|z|ab|   9|%|  2.2");
}

TEST(HostConsole, PrintfNeverTruncatesAndMixesConversions) {
  EchoCapture echo;
  const std::string long_text(5000, 'x');
  // 5000 characters plus two brackets give 5002. The return value is the full length, and the text
  // must arrive whole however long it is.
  EXPECT_EQ(mexPrintf("[%s]", long_text.c_str()), 5002);
  EXPECT_EQ(echo.text, "[" + long_text + "]");
  echo.text.clear();
  mexPrintf("%3d   %10.3e  %s\n", 7, -0.0, "end");
  EXPECT_EQ(echo.text, "  7   -0.000e+00  end\n");
  // A null format prints nothing and reports zero characters instead of failing.
  EXPECT_EQ(mexPrintf(nullptr), 0);
}

// ---- Calls ------------------------------------------------------------------

TEST(HostCall, ErrorExitEndsTheCallWithTheMessageAsGiven) {
  const std::size_t before = host::live_arrays();
  // Without inputs the plug-in takes its error exit at once. The message must come back unchanged,
  // final newline included, and through `error` alone: it is not console text.
  host::CallResult r = host::call(2, {});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "Not enough arguments: You need to specify at least the parameters.\n");
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(host::live_arrays(), before);
}

TEST(HostCall, ConsoleTextIsCapturedAndEchoedInOrder) {
  std::string echoed;
  host::set_console_echo([&](std::string_view piece) { echoed.append(piece); });
  host::Value empty = host::make_struct();
  // The inputs are borrowed raw pointers. `empty` keeps ownership and has to outlive the call.
  const mxArray *inputs[] = {empty.get()};
  host::CallResult r = host::call(2, inputs);
  host::set_console_echo(nullptr);
  const std::string expected =
      "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n";
  // The same text is delivered twice, as it is printed through the echo and in full in the result.
  // The error message that ends the call appears in neither.
  EXPECT_EQ(r.console, expected);
  EXPECT_EQ(echoed, expected);
  EXPECT_EQ(r.error, "invalid parameters found.");
  EXPECT_TRUE(r.outputs.empty());
}

// The echo runs inside the call, so it can act as plug-in code there: make
// arrays nobody takes, try to take an input, and end the call midway.
TEST(HostCall, ACallFreesWhatItCreatedAndDidNotHandBack) {
  const std::size_t before = host::live_arrays();
  host::Value params_in = host::make_struct();
  const mxArray *inputs[] = {params_in.get()};
  int prints = 0;
  host::set_console_echo([&](std::string_view) {
    // The first print creates the arrays below and the second leaves the call, so the plug-in's
    // closing "Error: 2 parameters" line is never reached. The second line is still in r.console,
    // so text is recorded before the echo runs.
    if (++prints > 1) mexErrMsgTxt("stopped by the test\n");
    const char *names[] = {"kept_in_struct"};
    const mwSize one[] = {1};
    mxArray *s = mxCreateStructArray(1, one, 1, names);
    mxSetField(s, 0, "kept_in_struct", mxCreateDoubleMatrix(3, 3, mxREAL));
    // The returned pointer is dropped on purpose: only the host knows this array, so only its
    // cleanup at the end of the call can free it.
    mxCreateDoubleMatrix(100, 1, mxCOMPLEX);
    // An input belongs to the caller: a structure may not take it.
    mxSetField(s, 0, "kept_in_struct", const_cast<mxArray *>(inputs[0]));
  });
  host::CallResult r = host::call(2, inputs);
  host::set_console_echo(nullptr);
  EXPECT_EQ(prints, 2);
  EXPECT_EQ(r.console, "could not find params.A.\ncould not find params.b.\n");
  EXPECT_EQ(r.error, "stopped by the test\n");
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(host::live_arrays(), before + 1);  // only the caller's input is left
  // Reading the class shows that the input is still alive after both the attempt to store it and
  // the cleanup.
  EXPECT_EQ(host::class_of(*params_in), ClassId::Struct);
}

TEST(HostCall, GivesOneSlotPerRequestedResultAndAtLeastOne) {
  using namespace testing_problems;
  const std::size_t before = host::live_arrays();
  host::Value p = params_struct(feasible_problem());
  const mxArray *inputs[] = {p.get()};
  host::set_console_echo([](std::string_view) {});
  // A request for 0 results still gives one slot, so r.outputs[0] can be read in all four rounds;
  // 3 gives three slots, whose last one is not examined here. Each result is destroyed with its
  // round, which frees the outputs.
  for (int nlhs : {0, 1, 2, 3}) {
    SCOPED_TRACE(nlhs);
    host::CallResult r = host::call(nlhs, inputs);
    ASSERT_FALSE(r.error.has_value()) << *r.error;
    ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(std::max(nlhs, 1)));
    ASSERT_NE(r.outputs[0], nullptr);
    const mxArray *lambda = host::field(*r.outputs[0], 0, "lambda");
    ASSERT_NE(lambda, nullptr);
    EXPECT_EQ(host::real_data(*lambda).size(), 8u);
    if (nlhs >= 2) {
      EXPECT_EQ(host::field_names(*r.outputs[1]),
                (std::vector<std::string>{"optval", "gap", "steps", "converged"}));
    }
  }
  host::set_console_echo(nullptr);
  // The parameters are released by hand because they would otherwise live to the end of the test
  // and add to the count below.
  p.reset();
  EXPECT_EQ(host::live_arrays(), before);
}

TEST(HostCall, ErrorExitOutsideACallThrows) {
  // With no call in progress there is no result to carry the message, so both forms of the error
  // exit reach the caller as a C++ exception.
  EXPECT_THROW(mexErrMsgTxt("no call"), std::runtime_error);
  EXPECT_THROW(mexErrMsgIdAndTxt("host:test", "no call"), std::runtime_error);
}

// The identifier form records the identifier and formats the message as
// mexPrintf does; the plain form has no identifier.
TEST(HostCall, IdentifierErrorExitKeepsBothParts) {
  struct Case {
    const char *name;
    std::function<void()> exit;
    const char *identifier;
    const char *message;
  };
  // The "%d" in the plain case has no argument and must survive as text, which proves that this
  // form does not format. In the second case the percent sign comes from an argument and must not
  // be read as a conversion.
  const Case cases[] = {
      {"plain", [] { mexErrMsgTxt("plain %d\n"); }, "", "plain %d\n"},
      {"identified", [] { mexErrMsgIdAndTxt("pkg:what", "%s", "100% sure\n"); }, "pkg:what",
       "100% sure\n"},
      {"formatted", [] { mexErrMsgIdAndTxt("pkg:n", "n = %d, x = %.3g", 7, 0.25); }, "pkg:n",
       "n = 7, x = 0.25"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The empty parameter structure makes the plug-in print, and the first piece triggers the exit
    // from inside the call. The callback refers to `c`, so it is detached before the iteration
    // ends.
    host::set_console_echo([&](std::string_view) { c.exit(); });
    host::Value empty = host::make_struct();
    const mxArray *inputs[] = {empty.get()};
    host::CallResult r = host::call(2, inputs);
    host::set_console_echo(nullptr);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_TRUE(r.outputs.empty());
  }
}

// utIsInterruptPending asks the source until it says yes and then stays yes
// until utSetInterruptPending takes the interrupt.
TEST(HostInterrupt, PendingFromTheSourceUntilTaken) {
  int asked = 0;
  // The source says yes on its third query alone. `asked` therefore tells whether a later answer
  // came from the source or from the remembered state.
  host::set_interrupt_source([&] { return ++asked == 3; });
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_TRUE(utIsInterruptPending());
  EXPECT_TRUE(utIsInterruptPending());
  // The fourth query was answered from the remembered interrupt, without asking the source again.
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(host::interrupt_pending());
  // Taking the interrupt returns true because one was pending, and clears it. interrupt_pending
  // just reports the state: the count goes from 3 to 4 through the utIsInterruptPending call
  // alone.
  EXPECT_TRUE(utSetInterruptPending(false));
  EXPECT_FALSE(host::interrupt_pending());
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_EQ(asked, 4);
  // The source refers to the local `asked`, so it must be removed before the test returns. Without
  // a source nothing is pending.
  host::set_interrupt_source(nullptr);
  EXPECT_FALSE(utIsInterruptPending());
}

}  // namespace
