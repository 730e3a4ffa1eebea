// The library's batch fed a chunk at a time by its caller: problems copied
// from any layout have the bits of the same problems laid out one after
// another, each chunk's results are written before the caller hears of
// them, and the caller's interrupt still stops the helpers once the calling
// thread has no chunk left to solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "polyfeas/polyfeas.h"
#include "problems.h"
#include "result_fields.h"
#include "service.h"

using namespace testing_problems;

namespace {

// A verdict that no solve writes: a result left as it was.
constexpr std::int32_t unwritten = -7;

polyfeas::Settings default_settings() {
  polyfeas_settings settings;
  polyfeas_default_settings(&settings);
  return polyfeas::solver_settings(settings);
}

// Problems of one shape stored row by row, the last problem first: nothing
// like the library's layout.
struct RowStore {
  polyfeas::ProblemShape shape;
  std::size_t count;
  std::vector<double> A, b;

  std::size_t slot(std::size_t k) const { return count - 1 - k; }
  double &A_at(std::size_t k, int i, int j) {
    return A[(slot(k) * shape.rows + i) * shape.cols + j];
  }
  double &b_at(std::size_t k, int i) { return b[slot(k) * shape.rows + i]; }
};

// The store's problems and the same problems as the contiguous entry takes
// them, A column-major with leading dimension rows.
struct TwoLayouts {
  RowStore store;
  std::vector<double> A, b;
};

TwoLayouts random_problems(polyfeas::ProblemShape shape, std::size_t count) {
  testing_random::Random random(0xc0b1);
  TwoLayouts two{{shape, count, std::vector<double>(count * shape.rows * shape.cols),
                  std::vector<double>(count * shape.rows)},
                 {},
                 {}};
  for (std::size_t k = 0; k < count; ++k) {
    const Problem p = random_problem(random, k % 3 == 1 ? 1e-9 : 1.0, k % 3 == 2);
    for (int j = 0; j < shape.cols; ++j)
      for (int i = 0; i < shape.rows; ++i) {
        two.A.push_back(p.A[i + n_ineq * j]);
        two.store.A_at(k, i, j) = p.A[i + n_ineq * j];
      }
    for (int i = 0; i < shape.rows; ++i) {
      two.b.push_back(p.b[i]);
      two.store.b_at(k, i) = p.b[i];
    }
  }
  return two;
}

// Copies each chunk out of the store, and keeps what it heard of results.
struct CopyingSource {
  RowStore &store;
  const polyfeas_result *results;
  std::mutex mutex;
  std::vector<int> times_solved;           // per problem
  std::vector<std::size_t> written_early;  // problems reported before their result was written

  static polyfeas::ChunkProblems problems(void *user, std::size_t first, std::size_t count,
                                          double *A, double *b) {
    RowStore &store = static_cast<CopyingSource *>(user)->store;
    const polyfeas::ProblemShape shape = store.shape;
    for (std::size_t k = 0; k < count; ++k)
      for (int i = 0; i < shape.rows; ++i) {
        for (int j = 0; j < shape.cols; ++j)
          A[(k * shape.cols + j) * shape.rows + i] = store.A_at(first + k, i, j);
        b[k * shape.rows + i] = store.b_at(first + k, i);
      }
    return {A, b};
  }

  static void solved(void *user, std::size_t first, std::size_t count) {
    CopyingSource &source = *static_cast<CopyingSource *>(user);
    const std::lock_guard lock(source.mutex);
    for (std::size_t k = first; k < first + count; ++k) {
      ++source.times_solved[k];
      if (source.results[k].verdict == unwritten) source.written_early.push_back(k);
    }
  }
};

struct SourceCase {
  polyfeas::ProblemShape shape;
  int threads;
};

class ChunkSourceBits : public testing::TestWithParam<SourceCase> {};

TEST_P(ChunkSourceBits, CopiedChunksHaveTheBitsOfTheProblemsLaidOut) {
  const auto [shape, threads] = GetParam();
  constexpr std::size_t count = 201;  // four chunks, the last of 9 problems
  TwoLayouts two = random_problems(shape, count);
  const polyfeas::Settings settings = default_settings();

  std::vector<polyfeas_result> laid_out(count);
  ASSERT_TRUE(polyfeas::solve_batch(two.A.data(), two.b.data(), count, settings, laid_out.data(),
                                    1, nullptr, shape));

  std::vector<polyfeas_result> copied(count);
  for (polyfeas_result &result : copied) result.verdict = unwritten;
  CopyingSource source_state{two.store, copied.data(), {}, std::vector<int>(count), {}};
  const polyfeas::ChunkSource source{&CopyingSource::problems, &source_state,
                                     &CopyingSource::solved};
  ASSERT_TRUE(
      polyfeas::solve_batch(source, count, settings, copied.data(), threads, nullptr, shape));

  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_TRUE(testing_results::same_fields(copied[k], laid_out[k])) << "problem " << k;
    EXPECT_EQ(copied[k].stop_reason, laid_out[k].stop_reason) << "problem " << k;
    EXPECT_EQ(source_state.times_solved[k], 1) << "problem " << k;
  }
  EXPECT_TRUE(source_state.written_early.empty());
}

INSTANTIATE_TEST_SUITE_P(ShapesAndThreads, ChunkSourceBits,
                         testing::Values(SourceCase{{42, 8}, 1}, SourceCase{{42, 8}, 3},
                                         SourceCase{{30, 5}, 3}, SourceCase{{1, 1}, 2}));

// Settings under which a problem feasible at the start stops at once and an
// infeasible one refines for hours.
polyfeas::Settings endless_unless_feasible() {
  polyfeas::Settings settings = default_settings();
  settings.stop_when_feasible = 1;
  settings.refine_steps = 30'000'000;
  return settings;
}

// Two chunks on two threads, one each: the calling thread's of problems
// feasible at the start, the helper's of infeasible ones, held in its copy
// until the caller's interrupt says yes. It says yes only when asked again
// after the calling thread's own chunk is solved and no chunk is left: while
// the calling thread waits for the helper.
struct HeldHelper {
  std::thread::id caller;
  Problem easy = feasible_problem(1e3), hard = infeasible_problem();
  std::mutex mutex;
  std::condition_variable changed;
  bool helper_holds = false, released = false;
  std::atomic<bool> caller_chunk_solved{false};
  std::atomic<int> asks_since{0};
  std::size_t caller_first = 0;

  // Both waits are bounded, and an unreleased helper is handed the easy
  // problems, so that a batch that never asks fails rather than hangs.
  static polyfeas::ChunkProblems problems(void *user, std::size_t, std::size_t count, double *A,
                                          double *b) {
    HeldHelper &held = *static_cast<HeldHelper *>(user);
    std::unique_lock lock(held.mutex);
    bool easy = true;
    if (std::this_thread::get_id() == held.caller) {
      held.changed.wait_for(lock, std::chrono::seconds(5), [&] { return held.helper_holds; });
    } else {
      held.helper_holds = true;
      held.changed.notify_all();
      easy = !held.changed.wait_for(lock, std::chrono::seconds(5), [&] { return held.released; });
    }
    const Problem &p = easy ? held.easy : held.hard;
    for (std::size_t k = 0; k < count; ++k) {
      std::copy(p.A.begin(), p.A.end(), A + k * p.A.size());
      std::copy(p.b.begin(), p.b.end(), b + k * p.b.size());
    }
    return {A, b};
  }

  static void solved(void *user, std::size_t first, std::size_t) {
    HeldHelper &held = *static_cast<HeldHelper *>(user);
    if (std::this_thread::get_id() != held.caller) return;
    held.caller_first = first;
    held.caller_chunk_solved = true;
  }

  static bool pending(void *user) {
    HeldHelper &held = *static_cast<HeldHelper *>(user);
    // The first ask after its chunk is the one before it looks for another.
    if (!held.caller_chunk_solved || ++held.asks_since < 2) return false;
    const std::lock_guard lock(held.mutex);
    held.released = true;
    held.changed.notify_all();
    return true;
  }
};

TEST(ChunkSourceInterrupt, StopsTheHelpersWhileTheCallerWaitsForThem) {
  constexpr std::size_t count = 128;
  std::vector<polyfeas_result> results(count);
  for (polyfeas_result &result : results) result.verdict = unwritten;
  HeldHelper held{std::this_thread::get_id()};
  const polyfeas::ChunkSource source{&HeldHelper::problems, &held, &HeldHelper::solved};
  const polyfeas::Interrupt interrupt{&HeldHelper::pending, &held};

  EXPECT_FALSE(polyfeas::solve_batch(source, count, endless_unless_feasible(), results.data(), 2,
                                     &interrupt));
  ASSERT_TRUE(held.caller_chunk_solved);
  EXPECT_GE(held.asks_since, 2) << "not asked while waiting for the helper";
  for (std::size_t k = 0; k < count; ++k) {
    const bool callers = k >= held.caller_first && k < held.caller_first + 64;
    EXPECT_EQ(results[k].verdict != unwritten, callers) << "problem " << k;
  }
}

}  // namespace

// The chunks of a batch cover it once, in order, none larger than a
// thread's room or (but the last) smaller than fills the lanes many times,
// and shrink toward the end, so that the threads finish together.
TEST(ChunkSizes, CoverTheBatchAndShrinkTowardItsEnd) {
  const struct {
    std::size_t count, threads, largest;
  } cases[] = {{0, 1, 512},     {1, 1, 512},      {63, 4, 512},    {64, 1, 512},
               {1000, 1, 512},  {10000, 15, 512}, {100000, 3, 512}, {777, 15, 512},
               {1000, 1, 64},   {10000, 15, 64}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " problems, " << c.threads << " threads, at most "
                                    << c.largest);
    std::size_t first = 0, chunks = 0, previous = SIZE_MAX;
    while (first < c.count) {
      const std::size_t size = polyfeas::next_chunk_size(c.count - first, c.threads, c.largest);
      ASSERT_GE(size, 1u);
      EXPECT_LE(size, c.largest);
      EXPECT_LE(size, previous);
      if (first + size < c.count) EXPECT_GE(size, 64u);
      previous = size;
      first += size;
      ++chunks;
    }
    EXPECT_EQ(first, c.count);
    EXPECT_EQ(polyfeas::chunk_count(c.count, c.threads, c.largest), chunks);
  }
}
