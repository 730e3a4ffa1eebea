// The public functions a binding is built on: the settings and result tables
// in C, settings by name, the caller's interrupt and problems given a chunk
// at a time. Driven by the library's tables, so that a key or a field added
// later is checked without a change here.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "result_fields.h"
#include "result_table.h"
#include "service.h"
#include "settings.h"
#include "settings_table.h"

namespace {

using testing_results::same_fields;

// Serves both as a value that no count can hold and as the mark a read must overwrite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::int32_t kind_code(polyfeas::SettingKind kind) {
  return kind == polyfeas::SettingKind::real ? POLYFEAS_SETTING_REAL : POLYFEAS_SETTING_INTEGER;
}

// The array is indexed by the numeric value of the use, so its entries must stand in the order of
// the enumerators, and a new use needs its code at its own position. The tests also shift by the
// result to make the mask of a single use.
std::int32_t use_code(polyfeas::SettingUse use) {
  constexpr std::int32_t codes[] = {POLYFEAS_SETTING_SOLVE, POLYFEAS_SETTING_PRINT,
                                    POLYFEAS_SETTING_CALL,  POLYFEAS_SETTING_BATCH,
                                    POLYFEAS_SETTING_PROOF, POLYFEAS_SETTING_PRESET};
  return codes[static_cast<int>(use)];
}

// Tells the keys that own a member of polyfeas_settings from those that do not: a call or batch
// key is refused by name, and a preset changes the settings as a whole, so none of these three can
// be read back.
bool has_field(polyfeas::SettingUse use) {
  return use == polyfeas::SettingUse::solve || use == polyfeas::SettingUse::print ||
         use == polyfeas::SettingUse::proof;
}

// Stricter than comparing the members: 0.0 and -0.0 differ, a NaN equals the same NaN, and padding
// counts. Both sides therefore need padding of known content, which is why the structs compared
// here are zeroed before they are filled.
bool same_bytes(const polyfeas_settings &x, const polyfeas_settings &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

polyfeas_settings defaults() {
  polyfeas_settings settings;
  std::memset(&settings, 0, sizeof settings);  // the padding too, for same_bytes
  polyfeas_default_settings(&settings);
  return settings;
}

TEST(BindingDoor, DescribesEverySettingOfTheTableInItsOrder) {
  std::size_t k = 0;
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
    // The index runs in step with the table, so an entry missing, added or moved on the C side
    // shows up at the first key where the two part.
    const polyfeas_setting_info *info = polyfeas_setting_at(k++);
    ASSERT_NE(info, nullptr) << setting.key;
    EXPECT_STREQ(info->key, setting.key);
    EXPECT_EQ(info->kind, kind_code(setting.kind)) << setting.key;
    EXPECT_EQ(info->use, use_code(setting.use)) << setting.key;
    // Compared as bits, so that a default of -0.0 would not pass for 0.0 and a NaN default would
    // equal itself.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(info->default_value),
              std::bit_cast<std::uint64_t>(setting.default_value))
        << setting.key;
    EXPECT_STREQ(info->help, setting.help);
    // The lookup by name must return the very entry the index gave, not merely one with equal
    // contents.
    EXPECT_EQ(polyfeas_find_setting(setting.key), info) << setting.key;
  }
  // After the loop k is the number of settings, the first index past the end. The largest size_t
  // follows, which a bounds check that adds to the index would wrap to a small number.
  EXPECT_EQ(polyfeas_setting_at(k), nullptr);
  EXPECT_EQ(polyfeas_setting_at(static_cast<std::size_t>(-1)), nullptr);
  EXPECT_EQ(polyfeas_find_setting("no_such_key"), nullptr);
  // The match is exact: a trailing space is not trimmed away.
  EXPECT_EQ(polyfeas_find_setting("eps "), nullptr);
  EXPECT_EQ(polyfeas_find_setting(nullptr), nullptr);
}

// Every key of a field: set by name, it changes that field alone, as the
// solver's own setting by name converts the value, and reads back.
TEST(BindingDoor, SetsAndGetsEveryFieldByNameAsTheSolverConverts) {
  // The fractions show how an integer setting converts, 1e300 lies far outside the range of a
  // 32-bit integer, and -0.0 shows whether a real setting keeps the sign. The expected results
  // come from the solver's own conversion, so no rule for rounding or range is repeated here.
  const double given[] = {2.75, -3.9, 1e300, -0.0};
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
    if (!has_field(setting.use)) continue;
    for (double value : given) {
      polyfeas_settings settings = defaults();
      ASSERT_EQ(polyfeas_set_setting(&settings, setting.key, value), POLYFEAS_OK) << setting.key;
      // The expected value takes the other road: defaults into the solver's settings, the key set
      // there, and the result converted back to C.
      polyfeas::Settings expected = polyfeas::solver_settings(defaults());
      ASSERT_EQ(polyfeas::set_setting(expected, setting.key, value), polyfeas::SetSetting::stored);
      // Only the fields are taken from the converted struct, one assignment for each entry of the
      // settings list, onto a zeroed and filled copy. Comparing the converted struct itself would
      // also compare its padding, whose content is not known.
      polyfeas_settings expected_c = defaults();
      const polyfeas_settings converted = polyfeas::c_settings(expected);
#define POLYFEAS_COPY_FIELD(name, kind, default_value, use, help) expected_c.name = converted.name;
      POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_COPY_FIELD)
#undef POLYFEAS_COPY_FIELD
      EXPECT_TRUE(same_bytes(settings, expected_c)) << setting.key << " = " << value;
      double read = nan;
      // Reading back is held to what the same call reads from the expected struct, since the
      // stored value may differ from the one given: an integer setting given 2.75 cannot return
      // 2.75.
      ASSERT_EQ(polyfeas_get_setting(&settings, setting.key, &read), POLYFEAS_OK);
      double stored = nan;
      polyfeas_get_setting(&expected_c, setting.key, &stored);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(stored))
          << setting.key;
    }
  }
}

TEST(BindingDoor, PresetsApplyWhereNotZero) {
  // Zeroed first for the same reason as in defaults(): the comparison below covers the padding.
  polyfeas_settings prove;
  std::memset(&prove, 0, sizeof prove);
  polyfeas_prove_settings(&prove);
  polyfeas_settings settings = defaults();
  // A preset that is not zero must leave exactly what polyfeas_prove_settings writes, not just
  // switch on one member.
  ASSERT_EQ(polyfeas_set_setting(&settings, "prove", 1), POLYFEAS_OK);
  EXPECT_TRUE(same_bytes(settings, prove));
  settings = defaults();
  // The value is converted before it is tested for zero, so 0.5 does not count as on and the
  // settings stay as they were.
  ASSERT_EQ(polyfeas_set_setting(&settings, "prove", 0.5), POLYFEAS_OK);  // truncated to 0
  EXPECT_TRUE(same_bytes(settings, defaults()));
  double read = 0;
  // A preset leaves no single member to read, so asking for its value is an error even though
  // setting it by the same name is accepted.
  EXPECT_EQ(polyfeas_get_setting(&settings, "prove", &read), POLYFEAS_BAD_ARGUMENT);
}

TEST(BindingDoor, RefusesKeysOfNoFieldAndWritesNothing) {
  struct Refused {
    const char *key;
    double value;
    int code;
  };
  // The two codes separate two mistakes: POLYFEAS_BAD_ARGUMENT for a key that names no field or
  // preset, and POLYFEAS_BAD_SETTINGS for a known key whose value cannot be converted. "Eps" is
  // refused here because setting by name is exact, though the search for the nearest key answers
  // it with "eps".
  const Refused cases[] = {
      {"threads", 4, POLYFEAS_BAD_ARGUMENT},        // a batch key
      {"extra_solves", 1, POLYFEAS_BAD_ARGUMENT},   // a call key
      {"print", 1, POLYFEAS_BAD_ARGUMENT},          // a member no table holds
      {"Eps", 1, POLYFEAS_BAD_ARGUMENT},
      {"", 1, POLYFEAS_BAD_ARGUMENT},
      {nullptr, 1, POLYFEAS_BAD_ARGUMENT},
      {"max_iters", nan, POLYFEAS_BAD_SETTINGS},    // no count
      {"prove", nan, POLYFEAS_BAD_SETTINGS},
  };
  for (const Refused &c : cases) {
    polyfeas_settings settings = defaults();
    EXPECT_EQ(polyfeas_set_setting(&settings, c.key, c.value), c.code) << (c.key ? c.key : "NULL");
    // The whole struct is compared, so a refused call may not leave a partial write in any other
    // member either.
    EXPECT_TRUE(same_bytes(settings, defaults())) << (c.key ? c.key : "NULL");
    double read = 7;
    // Only the bad keys are read back: max_iters is a good key with a bad value, and reading it
    // would succeed. The 7 must survive, since a failed read leaves the caller's variable alone.
    if (c.code == POLYFEAS_BAD_ARGUMENT) {
      EXPECT_EQ(polyfeas_get_setting(&settings, c.key, &read), POLYFEAS_BAD_ARGUMENT);
      EXPECT_EQ(read, 7);
    }
  }
  double read = 0;
  EXPECT_EQ(polyfeas_set_setting(nullptr, "eps", 1), POLYFEAS_BAD_ARGUMENT);
  EXPECT_EQ(polyfeas_get_setting(nullptr, "eps", &read), POLYFEAS_BAD_ARGUMENT);
  polyfeas_settings settings = defaults();
  EXPECT_EQ(polyfeas_get_setting(&settings, "eps", nullptr), POLYFEAS_BAD_ARGUMENT);
}

// The nearest key, for a binding's message on a misspelt keyword: the one
// the plug-ins and the tool would name among the same uses, for every key
// with each character dropped in turn and every use alone, every setting
// named by its own key, and the mask and NULL at their edges.
TEST(BindingDoor, NamesTheNearestKeyAmongTheUsesAsked) {
  constexpr polyfeas::SettingUse uses[] = {
      polyfeas::SettingUse::solve, polyfeas::SettingUse::print, polyfeas::SettingUse::call,
      polyfeas::SettingUse::batch, polyfeas::SettingUse::proof, polyfeas::SettingUse::preset};
  // Static, so that the filter lambda below can read it without a capture. It has to be set before
  // the filter runs.
  static polyfeas::SettingUse asked;
  for (const polyfeas::SettingUse use : uses) {
    asked = use;
    for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
      const std::string key = setting.key;
      // "eps" gives "ps", "es" and "ep". For the last character the second substr starts at
      // key.size(), which is allowed and gives an empty string.
      for (std::size_t dropped = 0; dropped < key.size(); ++dropped) {
        const std::string misspelt = key.substr(0, dropped) + key.substr(dropped + 1);
        // The mask holds one bit for each use, at the position of its code. A single bit here must
        // select the same keys as the filter by that use does on the C++ side.
        EXPECT_STREQ(polyfeas_nearest_setting(misspelt.c_str(), 1u << use_code(use)),
                     polyfeas::nearest_key(misspelt, [](const polyfeas::SettingDescription &s) {
                       return s.use == asked;
                     }))
            << misspelt << ", use " << use_code(use);
      }
    }
  }
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
    // A mask of 0 asks among all uses, so each key finds itself whatever its use; on the next line
    // the bit of its own use must be enough.
    EXPECT_STREQ(polyfeas_nearest_setting(setting.key, 0), setting.key);
    EXPECT_STREQ(polyfeas_nearest_setting(setting.key, 1u << use_code(setting.use)), setting.key);
  }
  struct Case {
    const char *key;
    std::uint32_t uses;
    const char *nearest;
  };
  constexpr std::uint32_t solve = 1u << POLYFEAS_SETTING_SOLVE, batch = 1u << POLYFEAS_SETTING_BATCH;
  const Case cases[] = {
      {"max_iter", solve, "max_iters"},
      {"thread", batch, "threads"},
      {"thread", solve | batch, "threads"},
      {"", batch, "threads"},           // the only key of the batch alone
      {"threads", 0, "threads"},
      {"Eps", 0, "eps"},
      {"eps", 1u << 31, nullptr},       // no use of that bit
      {nullptr, 0, nullptr},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(polyfeas_nearest_setting(c.key, c.uses), c.nearest)
        << (c.key ? c.key : "NULL") << ", uses " << c.uses;
  // "threads" is the closest key to "thread" but belongs to the batch, so a mask of solve alone
  // must keep it out, whatever is named in its place.
  EXPECT_STRNE(polyfeas_nearest_setting("thread", solve), "threads");
}

// The result table in C: each member where the compiler lays it out.
TEST(BindingDoor, DescribesEveryResultMemberWhereItLies) {
  std::size_t k = 0;
  // The end of the member before, in bytes from the start of the struct, carried from one visit to
  // the next.
  std::size_t last_end = 0;
  // The visitor hands over the C++ description together with a pointer to the member it describes,
  // so the offset and size below come from the real layout and not from a second list.
  polyfeas::visit_result_members<polyfeas_result>([&](const polyfeas::ResultField &field,
                                                      auto member) {
    const polyfeas_field_info *info = polyfeas_result_field_at(k++);
    ASSERT_NE(info, nullptr) << field.name;
    static const polyfeas_result probe{};
    const auto *at = reinterpret_cast<const char *>(&(probe.*member));
    EXPECT_STREQ(info->name, field.name);
    // The offset is the distance in bytes from the start of the probe to the member, as a binding
    // would use it to read a result through a plain byte pointer.
    EXPECT_EQ(info->offset, static_cast<std::size_t>(at - reinterpret_cast<const char *>(&probe)));
    // Every kind but real is stored as a 32-bit integer, verdicts and stop reasons included.
    const std::size_t element = field.kind == polyfeas::ResultKind::real ? sizeof(double)
                                                                         : sizeof(std::int32_t);
    // Ties the entry count to the real size: a member of 6 doubles takes 48 bytes and so must
    // report 6 entries.
    EXPECT_EQ(info->entries * element, sizeof(probe.*member)) << field.name;
    // At least, not equal, since alignment may leave a gap: after an integer that ends at byte 4,
    // a double starts at 8. An overlap or a swapped pair still fails.
    EXPECT_GE(info->offset, last_end) << field.name << ": not in the order of the offsets";
    last_end = info->offset + sizeof(probe.*member);
    EXPECT_EQ(info->entries, static_cast<std::size_t>(polyfeas::used_entries(
                                 field, POLYFEAS_ROWS, POLYFEAS_COLS)));
    // Both arrays are indexed by enumerator value, so their entries must follow the order in which
    // the extents and kinds are declared.
    const std::int32_t extents[] = {POLYFEAS_FIELD_ONE, POLYFEAS_FIELD_COLUMNS, POLYFEAS_FIELD_ROWS};
    const std::int32_t kinds[] = {POLYFEAS_FIELD_REAL, POLYFEAS_FIELD_INTEGER, POLYFEAS_FIELD_VERDICT,
                                  POLYFEAS_FIELD_STOP_REASON};
    EXPECT_EQ(info->extent, extents[static_cast<int>(field.extent)]) << field.name;
    EXPECT_EQ(info->kind, kinds[static_cast<int>(field.kind)]) << field.name;
    EXPECT_STREQ(info->help, field.help);
  });
  EXPECT_EQ(polyfeas_result_field_at(k), nullptr);
  EXPECT_LE(last_end, sizeof(polyfeas_result));
}

// ---- Interrupts and chunks ---------------------------------------------------

// An interrupt that says stop from its `stop_at`-th question on, counting them.
struct CountingInterrupt {
  int stop_at;
  std::atomic<int> asked{0};
  static int pending(void *user) {
    auto &self = *static_cast<CountingInterrupt *>(user);
    return ++self.asked >= self.stop_at ? 1 : 0;
  }
  // The hook carries a pointer to this object, which must outlive the call that uses it.
  polyfeas_interrupt hook() { return {pending, this}; }
};

constexpr std::size_t m = 30, n = 6;

// count problems of m x n, each in its own place of a layout the library
// does not take: row-major, with a gap after each problem.
struct RowMajorProblems {
  // In doubles: 30 * 6 = 180 for A, 30 for b and a gap of 3 make 213, so problem 2 starts at 426.
  // With the gap, code that assumed the problems were packed would read the wrong numbers.
  static constexpr std::size_t stride = m * n + m + 3;
  std::vector<double> data;
  std::size_t count;
  // Counts problems handed out, not calls, so the total does not depend on how the library cuts
  // the chunks.
  std::atomic<std::size_t> asked{0};
  // How often each problem was reported solved. Atomic, like the count above, because the
  // callbacks may run on several threads at once.
  std::vector<std::atomic<int>> solved;

  explicit RowMajorProblems(std::size_t problems) : data(problems * stride), count(problems), solved(problems) {
    // A fixed seed gives the same problems in every run.
    testing_random::Random random(12);
    for (std::size_t k = 0; k < count; ++k) {
      const testing_problems::Problem p = testing_problems::random_problem(random, 0.3, k % 5 == 0);
      for (std::size_t i = 0; i < m; ++i) {
        // The generated A is column-major with leading dimension POLYFEAS_ROWS and is turned to
        // rows here. Row 2, column 3 of problem 1 lands at 213 + 2 * 6 + 3 = 228.
        for (std::size_t j = 0; j < n; ++j) data[k * stride + i * n + j] = p.A[i + POLYFEAS_ROWS * j];
        data[k * stride + m * n + i] = p.b[i];
      }
    }
  }
  // Problem k as the library lays it out: A column-major, leading dimension m.
  void copy(std::size_t k, double *A, double *b) const {
    for (std::size_t i = 0; i < m; ++i) {
      // The same entry, row 2 and column 3, goes to A[2 + 30 * 3] = A[92].
      for (std::size_t j = 0; j < n; ++j) A[i + m * j] = data[k * stride + i * n + j];
      b[i] = data[k * stride + m * n + i];
    }
  }
  static polyfeas_chunk problems(void *user, std::size_t first, std::size_t count, double *A,
                                 double *b) {
    auto &self = *static_cast<RowMajorProblems *>(user);
    // first counts within the whole batch and k within the chunk: problem first + k goes to the
    // k-th place of the buffers, 180 doubles apart in A and 30 apart in b.
    for (std::size_t k = 0; k < count; ++k) self.copy(first + k, A + k * m * n, b + k * m);
    self.asked += count;
    // Returning the buffers it was given tells the library to read the problems there; a source
    // may return other addresses instead, as InPlace does below.
    return {A, b};
  }
  static void chunk_solved(void *user, std::size_t first, std::size_t count) {
    auto &self = *static_cast<RowMajorProblems *>(user);
    for (std::size_t k = first; k < first + count; ++k) ++self.solved[k];
  }
  // The second entry, the room for results, is null, so the results go straight to the array
  // passed to the batch call. The source points at this object, which must stay in place until
  // that call returns.
  polyfeas_chunk_source source() { return {problems, nullptr, chunk_solved, this}; }
};

// Fills the bytes of each result, padding included, with one pattern, so that a result left alone
// can be told from one that was written.
std::vector<polyfeas_result> marked_results(std::size_t count) {
  std::vector<polyfeas_result> results(count);
  std::memset(results.data(), 0xab, count * sizeof(polyfeas_result));
  return results;
}

// A single changed byte counts as written, so a partly filled result is caught too.
bool unwritten(const polyfeas_result &result) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&result);
  for (std::size_t k = 0; k < sizeof result; ++k)
    if (bytes[k] != 0xab) return false;
  return true;
}

TEST(BindingDoor, ChunksFromTheCallersLayoutHaveTheBitsOfEachSolveAlone) {
  const std::size_t count = 700;  // several chunks on each thread
  RowMajorProblems problems(count);
  std::vector<double> A(count * m * n), b(count * m);
  // The solves of one problem need the library's own layout, so the problems are also unpacked
  // into packed column-major arrays.
  for (std::size_t k = 0; k < count; ++k) problems.copy(k, &A[k * m * n], &b[k * m]);
  polyfeas_settings settings;
  polyfeas_prove_settings(&settings);
  // One thread and three cut the work differently, and neither the cut nor the order in which
  // chunks finish may show in a result.
  for (int threads : {1, 3}) {
    // The same source serves both rounds, so its counts start again from zero; otherwise the
    // second round would see 1400 problems asked for and 2 reports for each.
    problems.asked = 0;
    for (auto &times : problems.solved) times = 0;
    std::vector<polyfeas_result> results = marked_results(count);
    const polyfeas_chunk_source source = problems.source();
    ASSERT_EQ(polyfeas_solve_batch_chunks(count, m, n, &source, &settings, results.data(), threads,
                                          nullptr),
              POLYFEAS_OK);
    EXPECT_EQ(problems.asked, count);
    for (std::size_t k = 0; k < count; ++k) {
      // Exactly one report for each problem: 0 would be a chunk left unreported, 2 a chunk solved
      // or reported twice.
      EXPECT_EQ(problems.solved[k], 1) << "problem " << k;
      polyfeas_result alone;
      ASSERT_EQ(polyfeas_solve_sized(m, n, &A[k * m * n], m, &b[k * m], &settings, &alone),
                POLYFEAS_OK);
      ASSERT_TRUE(same_fields(results[k], alone)) << "problem " << k << ", " << threads << " threads";
    }
  }
}

// A source whose problems already lie in the library's layout is read there.
TEST(BindingDoor, ChunksThatAlreadyLieInTheLayoutAreReadWhereTheyLie) {
  const std::size_t count = 130;
  RowMajorProblems problems(count);
  struct InPlace {
    std::vector<double> A, b;
    // Leaves the offered buffers untouched and returns addresses inside its own arrays. The
    // library must therefore read from the returned chunk and not from its own buffers, which hold
    // nothing of these problems.
    static polyfeas_chunk problems(void *user, std::size_t first, std::size_t, double *, double *) {
      auto &self = *static_cast<InPlace *>(user);
      return {&self.A[first * m * n], &self.b[first * m]};
    }
  } in_place{std::vector<double>(count * m * n), std::vector<double>(count * m)};
  for (std::size_t k = 0; k < count; ++k) problems.copy(k, &in_place.A[k * m * n], &in_place.b[k * m]);
  const polyfeas_chunk_source source{InPlace::problems, nullptr, nullptr, &in_place};
  std::vector<polyfeas_result> from_source = marked_results(count), batch = marked_results(count);
  ASSERT_EQ(polyfeas_solve_batch_chunks(count, m, n, &source, nullptr, from_source.data(), 2, nullptr),
            POLYFEAS_OK);
  ASSERT_EQ(polyfeas_solve_batch_sized(count, m, n, in_place.A.data(), in_place.b.data(), nullptr,
                                       batch.data(), 1),
            POLYFEAS_OK);
  for (std::size_t k = 0; k < count; ++k) ASSERT_TRUE(same_fields(from_source[k], batch[k])) << k;
}

// Results written into a room of the source's, which takes them elsewhere.
TEST(BindingDoor, ResultsInTheSourcesRoomHaveTheBitsOfTheBatch) {
  const std::size_t count = 400;
  struct Roomy {
    RowMajorProblems problems{count};
    std::vector<polyfeas_result> taken = marked_results(count);
    // One buffer for each thread, so chunks solved at the same time do not share room. It never
    // shrinks, which lets take() call room() again with the same chunk size and get the same
    // buffer with the results still in it.
    static polyfeas_result *room(void *, std::size_t, std::size_t chunk) {
      thread_local std::vector<polyfeas_result> own;
      own.resize(std::max(own.size(), chunk));
      return own.data();
    }
    // Runs when a chunk is solved and moves its results to their place in the batch. It relies on
    // being called on the thread that asked for the room, before that thread asks for its next
    // one; otherwise it would copy another chunk's results.
    static void take(void *user, std::size_t first, std::size_t chunk) {
      auto &self = *static_cast<Roomy *>(user);
      const polyfeas_result *written = room(user, first, chunk);
      std::copy(written, written + chunk, self.taken.begin() + static_cast<std::ptrdiff_t>(first));
    }
    // The user pointer is a Roomy here, while RowMajorProblems::problems expects its own type, so
    // the inner object is passed on.
    static polyfeas_chunk problems_of(void *user, std::size_t first, std::size_t chunk, double *A,
                                      double *b) {
      return RowMajorProblems::problems(&static_cast<Roomy *>(user)->problems, first, chunk, A, b);
    }
  } roomy;
  std::vector<double> A(count * m * n), b(count * m);
  for (std::size_t k = 0; k < count; ++k) roomy.problems.copy(k, &A[k * m * n], &b[k * m]);
  const polyfeas_chunk_source source{Roomy::problems_of, Roomy::room, Roomy::take, &roomy};
  // No results array is given: the room supplies the place to write. Without a room the same null
  // is refused.
  ASSERT_EQ(polyfeas_solve_batch_chunks(count, m, n, &source, nullptr, nullptr, 3, nullptr), POLYFEAS_OK);
  std::vector<polyfeas_result> batch = marked_results(count);
  ASSERT_EQ(polyfeas_solve_batch_sized(count, m, n, A.data(), b.data(), nullptr, batch.data(), 1),
            POLYFEAS_OK);
  for (std::size_t k = 0; k < count; ++k) ASSERT_TRUE(same_fields(roomy.taken[k], batch[k])) << k;
}

TEST(BindingDoor, AnInterruptStopsTheSolveAndLeavesItsResultsUnwritten) {
  const testing_problems::Problem p = testing_problems::feasible_problem();
  polyfeas_result result = marked_results(1)[0];
  // Stops at the first question, before the solve can have a result to write.
  CountingInterrupt at_once{1};
  const polyfeas_interrupt stop = at_once.hook();
  EXPECT_EQ(polyfeas_solve_sized_interruptible(POLYFEAS_ROWS, POLYFEAS_COLS, p.A.data(), POLYFEAS_ROWS,
                                               p.b.data(), nullptr, &result, &stop),
            POLYFEAS_INTERRUPTED);
  EXPECT_TRUE(unwritten(result));

  const std::size_t count = 600;
  RowMajorProblems problems(count);
  const polyfeas_chunk_source source = problems.source();
  std::vector<polyfeas_result> results = marked_results(count);
  // The 40th question, counted over both threads, lets work begin before the stop. Which chunks
  // are finished by then depends on timing, so the test names no particular problem.
  CountingInterrupt later{40};
  const polyfeas_interrupt stop_later = later.hook();
  EXPECT_EQ(polyfeas_solve_batch_chunks(count, m, n, &source, nullptr, results.data(), 2, &stop_later),
            POLYFEAS_INTERRUPTED);
  // Only problems never reported as solved are held to be unwritten; a reported one may keep its
  // finished result after the interrupt.
  for (std::size_t k = 0; k < count; ++k)
    if (problems.solved[k] == 0) EXPECT_TRUE(unwritten(results[k])) << "problem " << k;
}

TEST(BindingDoor, AnInterruptThatNeverSaysStopKeepsEveryBit) {
  const testing_problems::Problem p = testing_problems::infeasible_problem();
  // No solve asks that many questions, so the answer stays 0 throughout.
  CountingInterrupt never{std::numeric_limits<int>::max()};
  const polyfeas_interrupt hook = never.hook();
  polyfeas_result asked, plain;
  ASSERT_EQ(polyfeas_solve_sized_interruptible(m, n, p.A.data(), POLYFEAS_ROWS, p.b.data(), nullptr,
                                               &asked, &hook),
            POLYFEAS_OK);
  ASSERT_EQ(polyfeas_solve_sized(m, n, p.A.data(), POLYFEAS_ROWS, p.b.data(), nullptr, &plain),
            POLYFEAS_OK);
  EXPECT_TRUE(same_fields(asked, plain));
  // Shows that the hook was really asked; without this, equal results would prove nothing about
  // it.
  EXPECT_GT(never.asked, 0);
}

TEST(BindingDoor, RefusesWhatNoCallerCouldMean) {
  const testing_problems::Problem p = testing_problems::feasible_problem();
  RowMajorProblems problems(4);
  const polyfeas_chunk_source source = problems.source();
  const polyfeas_chunk_source no_function{nullptr, nullptr, nullptr, nullptr};
  const polyfeas_interrupt no_pending{nullptr, nullptr};
  polyfeas_settings negative_eps = defaults();
  negative_eps.eps = -1;
  polyfeas_result results[4];
  struct Case {
    const char *what;
    std::size_t count, rows, cols;
    const polyfeas_chunk_source *source;
    const polyfeas_settings *settings;
    polyfeas_result *results;
    int threads;
    const polyfeas_interrupt *interrupt;
    int code;
  };
  // Apart from the last, each case spoils one thing in a call that is otherwise good, so the code
  // returned belongs to that mistake. The count of -1 becomes the largest size_t and has its own
  // code. With a count of 0 there is nothing to write, so null results are accepted.
  const Case cases[] = {
      {"no source", 4, m, n, nullptr, nullptr, results, 1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"no problems function", 4, m, n, &no_function, nullptr, results, 1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"no pending function", 4, m, n, &source, nullptr, results, 1, &no_pending, POLYFEAS_BAD_ARGUMENT},
      {"no results", 4, m, n, &source, nullptr, nullptr, 1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"threads < 0", 4, m, n, &source, nullptr, results, -1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"43 rows", 4, 43, n, &source, nullptr, results, 1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"no columns", 4, m, 0, &source, nullptr, results, 1, nullptr, POLYFEAS_BAD_ARGUMENT},
      {"negative eps", 4, m, n, &source, &negative_eps, results, 1, nullptr, POLYFEAS_BAD_SETTINGS},
      {"count -1", static_cast<std::size_t>(-1), m, n, &source, nullptr, results, 1, nullptr,
       POLYFEAS_TOO_MANY},
      {"count 0", 0, m, n, &source, nullptr, nullptr, 1, nullptr, POLYFEAS_OK},
  };
  for (const Case &c : cases) {
    problems.asked = 0;
    EXPECT_EQ(polyfeas_solve_batch_chunks(c.count, c.rows, c.cols, c.source, c.settings, c.results,
                                          c.threads, c.interrupt),
              c.code)
        << c.what;
    // The check comes before the work: a refused call must not have asked the source for a single
    // problem, and neither may an empty batch.
    EXPECT_EQ(problems.asked, 0u) << c.what;
  }
  // The single solve keeps the same rules. Both refused calls share this one result, and it must
  // still carry its marks after the second.
  polyfeas_result result = marked_results(1)[0];
  EXPECT_EQ(polyfeas_solve_sized_interruptible(POLYFEAS_ROWS, POLYFEAS_COLS, p.A.data(), POLYFEAS_ROWS,
                                               p.b.data(), nullptr, &result, &no_pending),
            POLYFEAS_BAD_ARGUMENT);
  EXPECT_EQ(polyfeas_solve_sized_interruptible(POLYFEAS_ROWS, POLYFEAS_COLS, p.A.data(), POLYFEAS_ROWS,
                                               p.b.data(), &negative_eps, &result, nullptr),
            POLYFEAS_BAD_SETTINGS);
  EXPECT_TRUE(unwritten(result));
}

}  // namespace
