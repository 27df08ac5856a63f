/*
 * Checks the parallel loops, the claims on extra lanes and the limits on thread and unit counts. A
 * loop's lanes are bounded by the thread count, the caller's limit and the number of indices, and
 * the calling thread is one of them. The pool, slots and claim count are shared by the whole
 * process, so tests fix KYV_THREADS first, put changed slots back, and check the pool's size only
 * from below.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace {

using namespace kyv::par;

// Sets KYV_THREADS for one test and restores what was there.
class ThreadsEnv {
 public:
  // Copies the old value before setenv, which may invalidate the pointer getenv returned.
  explicit ThreadsEnv(const char* value) {
    if (const char* old = std::getenv("KYV_THREADS")) saved_ = old;
    if (value)
      setenv("KYV_THREADS", value, 1);
    else
      unsetenv("KYV_THREADS");
  }
  ~ThreadsEnv() {
    if (saved_)
      setenv("KYV_THREADS", saved_->c_str(), 1);
    else
      unsetenv("KYV_THREADS");
  }

 private:
  // Empty means the variable was not set, which the destructor restores by unsetting it; an empty
  // string would be a different state.
  std::optional<std::string> saved_;
};

TEST(ParallelLoops, ZeroIndicesNeverCallTheFunction) {
  ThreadsEnv env("8");
  bool called = false;
  for_each_index_limited(0, 8, [&](std::size_t) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(map_ordered_limited(0, 8, [](std::size_t i) { return i; }).empty());
}

TEST(ParallelLoops, BelowTwoLanesRunInOrderOnTheCaller) {
  struct Case {
    const char* threads;
    std::size_t n, limit;
  };
  // Each case reaches a single lane by another bound: one thread, a limit of one, or one index.
  for (Case c : {Case{"1", 20, 8}, Case{"8", 20, 1}, Case{"8", 1, 8}}) {
    ThreadsEnv env(c.threads);
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    for_each_index_limited(c.n, c.limit, [&](std::size_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      // Pushed without a lock, which works only because every call stays on the caller's thread.
      order.push_back(i);
    });
    ASSERT_EQ(order.size(), c.n);
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(order[i], i);
  }
}

TEST(ParallelLoops, EveryIndexRunsOnceOnAtMostLimitThreads) {
  ThreadsEnv env("8");
  std::vector<std::atomic<int>> hits(100);
  std::mutex m;
  std::set<std::thread::id> threads;
  for_each_index_limited(100, 4, [&](std::size_t i) {
    hits[i].fetch_add(1);
    // The pause gives other threads time to take indices, so that a loop using more than four
    // would show it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(m);
    threads.insert(std::this_thread::get_id());
  });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_LE(threads.size(), 4u);
  // Four lanes are the caller and three workers.
  EXPECT_GE(detail::Pool::instance().worker_count(), 3u);
}

TEST(ParallelLoops, FirstExceptionIsRethrownAfterAllIndicesRan) {
  ThreadsEnv env("8");
  std::atomic<int> ran{0};
  try {
    for_each_index_limited(100, 8, [&](std::size_t i) {
      ran.fetch_add(1);
      // Either index may fail first in time, so both messages are accepted below. Counting comes
      // before the throw, so the failing indices are part of the 100.
      if (i == 7 || i == 50) throw std::runtime_error("index " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what == "index 7" || what == "index 50") << what;
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ParallelLoops, MapKeepsIndexOrderAndNestingCompletes) {
  ThreadsEnv env("8");
  auto values = map_ordered_limited(64, 8, [](std::size_t i) {
    // Later indices finish first; an inner loop runs inside each lane.
    std::this_thread::sleep_for(std::chrono::microseconds(64 - i));
    // The outer lanes may hold every worker, so an inner loop must be able to finish without
    // waiting for a free one. For i = 3 its last value is 3 * 100 + 15 = 315.
    auto inner = map_ordered_limited(16, 8, [i](std::size_t j) { return i * 100 + j; });
    return inner.back();
  });
  ASSERT_EQ(values.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(values[i], i * 100 + 15);
}

TEST(ParallelLoops, PoolNeverShrinks) {
  ThreadsEnv env("8");
  detail::Pool::instance().grow(7);
  // Two lanes need one worker, but the seven grown above must remain.
  for_each_index_limited(10, 2, [](std::size_t) {});
  EXPECT_GE(detail::Pool::instance().worker_count(), 7u);
}

TEST(LaneClaims, BoundedByDecodeSlotAndThreads) {
  ThreadsEnv env("8");
  // With 8 threads the 4 units are the tighter bound. One unit is kept for the caller's own lane,
  // so three claims succeed and the fourth is refused.
  detail::decode_units_slot().store(4);
  EXPECT_TRUE(claim_extra_lane());
  EXPECT_TRUE(claim_extra_lane());
  EXPECT_TRUE(claim_extra_lane());
  EXPECT_EQ(kyv_decode_units(), 1u);  // 4 units, 3 claimed
  EXPECT_FALSE(claim_extra_lane());
  release_extra_lane();
  release_extra_lane();
  EXPECT_EQ(kyv_decode_units(), 3u);  // 1 claimed
  release_extra_lane();
  // A release without a claim must not wrap the count and free every lane.
  release_extra_lane();
  EXPECT_EQ(detail::extra_lane_claims_slot().load(), 0u);
  EXPECT_EQ(kyv_decode_units(), 4u);
  detail::decode_units_slot().store(8);
}

TEST(ThreadCount, EnvironmentIsReadAtEveryQuery) {
  struct Case {
    const char* value;
    std::uint64_t threads;
  };
  // Text that is no number counts as 1, like "0", and 100 is held to 32. A value cached at the
  // first query would fail the later cases.
  for (Case c : {Case{"6", 6}, Case{"0", 1}, Case{"many", 1}, Case{"100", 32}}) {
    ThreadsEnv env(c.value);
    EXPECT_EQ(kyv_threads(), c.threads) << c.value;
  }
  ThreadsEnv env("-1");  // negative: the slot decides, within 1 to 32
  const std::uint64_t saved = detail::thread_count_slot().load();
  for (auto [slot, threads] : {std::pair<std::uint64_t, std::uint64_t>{5, 5}, {0, 1}, {40, 32}}) {
    detail::thread_count_slot().store(slot);
    EXPECT_EQ(kyv_threads(), threads) << slot;
  }
  detail::thread_count_slot().store(saved);
}

TEST(LaneSlots, SettersClampToTheirRanges) {
  EXPECT_EQ(kyv_set_segnet_batch_size(0), 1u);
  EXPECT_EQ(kyv_set_segnet_batch_size(20), 8u);
  detail::max_decode_units_slot().store(8);
  // With 32 threads the maximum slot of 8 is the lowest bound on the 20 asked for.
  ThreadsEnv env("32");
  EXPECT_EQ(kyv_set_decode_units(20), 8u);  // capped by the max slot
  EXPECT_EQ(kyv_set_decode_units(-3), 1u);
  kyv_set_decode_units(8);
}

}  // namespace
