#include "par/ahead_once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kyv::par::AheadOnce;

TEST(AheadOnce, RunsOnceAheadOrOnTheFirstCallerThatNeedsIt) {
  // Started: the task runs on a thread of its own, once, however often it
  // is started or waited for.
  {
    std::atomic<int> runs{0};
    std::thread::id ran_on;
    AheadOnce once([&] {
      ran_on = std::this_thread::get_id();
      ++runs;
    });
    once.start();
    once.start();
    once.wait();
    once.wait();
    once.start();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(ran_on, std::this_thread::get_id());
  }
  // Never started: the first wait runs it on the caller's thread.
  {
    std::atomic<int> runs{0};
    std::thread::id ran_on;
    AheadOnce once([&] {
      ran_on = std::this_thread::get_id();
      ++runs;
    });
    once.wait();
    once.start();
    once.wait();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  }
}

TEST(AheadOnce, CallersWaitingTogetherShareOneRun) {
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  AheadOnce once([&] {
    ++runs;
    released.wait();
  });
  once.start();
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 6; ++i) waiters.push_back(std::async(std::launch::async, [&] { once.wait(); }));
  for (auto& w : waiters) EXPECT_EQ(w.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release.set_value();
  for (auto& w : waiters) w.get();
  EXPECT_EQ(runs.load(), 1);
}

TEST(AheadOnce, AFailureReachesTheCallerAndTheNextCallTriesAgain) {
  std::atomic<int> runs{0};
  std::atomic<bool> fails{true};
  AheadOnce once([&] {
    ++runs;
    if (fails) throw std::runtime_error("the model file cannot be read");
  });
  once.start();
  EXPECT_THROW(
      {
        try {
          once.wait();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the model file cannot be read");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(runs.load(), 1);
  // Waited again without a start: tried again here, and fails again.
  EXPECT_THROW(once.wait(), std::runtime_error);
  EXPECT_EQ(runs.load(), 2);
  fails = false;
  once.start();
  once.wait();
  once.wait();
  EXPECT_EQ(runs.load(), 3);
}

// Callers on several threads meet one failed run: each gets the reason in an
// exception of its own, which it may keep after the others have let theirs go.
TEST(AheadOnce, CallersOnSeveralThreadsEachGetTheFailure) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  AheadOnce once([released] {
    released.wait();
    throw std::runtime_error("the model file cannot be read");
  });
  once.start();
  std::vector<std::future<std::string>> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.push_back(std::async(std::launch::async, [&once]() -> std::string {
      try {
        once.wait();
      } catch (const std::runtime_error& e) {
        return e.what();
      }
      return "no failure";
    }));
  release.set_value();
  for (auto& w : waiters) EXPECT_EQ(w.get(), "the model file cannot be read");
}

TEST(AheadOnce, EndingWaitsForARunAheadAndRunsNothingElse) {
  // A run ahead finishes before the object goes, since it may read what its
  // owner frees next.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    AheadOnce once([finished] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      *finished = true;
    });
    once.start();
  }
  EXPECT_TRUE(*finished);
  // Nothing started, or a failed run given up: nothing runs at the end.
  std::atomic<int> runs{0};
  {
    AheadOnce once([&] { ++runs; });
  }
  {
    AheadOnce once([&] {
      ++runs;
      throw std::runtime_error("no");
    });
    EXPECT_THROW(once.wait(), std::runtime_error);
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(AheadOnce, SettlingWaitsForARunAheadAndLeavesItsFailureToTheNextWait) {
  std::atomic<int> runs{0};
  AheadOnce once([&] {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    throw std::runtime_error("the model file cannot be read");
  });
  once.settle();  // nothing started: nothing runs
  EXPECT_EQ(runs.load(), 0);
  once.start();
  once.settle();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_THROW(once.wait(), std::runtime_error);  // the run's own failure
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
