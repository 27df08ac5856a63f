/*
 * Exercises the executors that run posted work, and the coroutine tasks that hop between them,
 * sleep and await callbacks. All tests but the last use a fake actor that runs work only when told
 * to, by runPending or advance, so the order of steps is exact and no real time has to pass. The
 * last one drives the GLib actor with real threads and a real loop.
 */
#include <glib.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/log.hpp"
#include "platform/task.hpp"

namespace chorvale::platform {
namespace {

using fake::FakeMainActor;

TEST(MainActor, FakeRunsPostedWorkInOrderAndTimersByTheirTime) {
  FakeMainActor actor;
  std::vector<std::string> ran;
  actor.postAfter(Seconds(2), [&] { ran.push_back("t2"); });
  auto cancelled = actor.postAfter(Seconds(1), [&] { ran.push_back("cancelled"); });
  actor.postAfter(Seconds(1), [&] {
    ran.push_back("t1");
    actor.post([&] { ran.push_back("after t1"); });
  });
  actor.post([&] { ran.push_back("a"); });
  actor.post([&] {
    ran.push_back("b");
    actor.post([&] { ran.push_back("c"); });
  });
  cancelled->cancel();
  EXPECT_TRUE(ran.empty());  // nothing runs by itself
  // Posted work goes first, including what it posts itself, then the timer due at 1 second and its
  // follow-up. The timer for 2 seconds stays pending although it was set first.
  actor.advance(Seconds(1.5));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "t1", "after t1"}));
  EXPECT_EQ(actor.pendingTimers(), 1u);
  actor.advance(Seconds(0.5));
  EXPECT_EQ(ran.back(), "t2");
  EXPECT_EQ(actor.now() - std::chrono::steady_clock::time_point{}, std::chrono::seconds(2));
}

// The part after the hop runs on the worker. An exception thrown there is kept and rethrown where
// the task is awaited.
Task<int> twice(Executor& worker, int n) {
  co_await resumeOn(worker);
  if (n < 0) throw std::runtime_error("Negative numbers are not doubled.");
  co_return 2 * n;
}

TEST(MainActor, TasksHopBetweenExecutorsAndCarryResultsAndErrors) {
  FakeMainActor main, worker;
  std::vector<std::string> steps;
  // The lambda captures nothing and takes all it needs as parameters. The closure is gone once
  // this statement ends, before the body starts, while parameters live on in the coroutine's
  // frame; captures would dangle.
  detach(main, [](Executor& main, Executor& worker, std::vector<std::string>& steps) -> Task<void> {
    steps.push_back("start");
    int four = co_await twice(worker, 2);
    // Awaiting a task does not bring the caller back to its own executor, so the hop is explicit.
    // The catch below has none and therefore runs during the worker's last turn.
    co_await resumeOn(main);
    steps.push_back("got " + std::to_string(four));
    try {
      co_await twice(worker, -1);
    } catch (const std::runtime_error& e) {
      steps.push_back(e.what());
    }
  }(main, worker, steps));
  EXPECT_TRUE(steps.empty());  // a detached task starts on a later turn
  main.runPending();
  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  worker.runPending();  // doubles, then hops back
  main.runPending();
  worker.runPending();
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "got 4", "Negative numbers are not doubled."}));
}

TEST(MainActor, SleepsFollowTheExecutorsClockAndEndEarlyWhenCancelled) {
  FakeMainActor main;
  CancelToken token;
  std::vector<std::string> steps;
  // The token is a copy, yet cancelling the test's own one ends the sleep, so copies share their
  // state.
  detach(main, [](Executor& main, CancelToken token, std::vector<std::string>& steps) -> Task<void> {
    co_await sleepFor(main, Seconds(3));
    steps.push_back("slept 3");
    try {
      co_await sleepFor(main, Seconds(3), token);
      steps.push_back("slept again");
    } catch (const TaskCancelled&) {
      steps.push_back("cancelled");
    }
  }(main, token, steps));
  main.advance(Seconds(2.9));
  EXPECT_TRUE(steps.empty());
  main.advance(Seconds(0.1));
  EXPECT_EQ(steps, std::vector<std::string>{"slept 3"});
  main.advance(Seconds(1));
  token.cancel();
  main.runPending();
  EXPECT_EQ(steps, (std::vector<std::string>{"slept 3", "cancelled"}));
  // The second sleep began at 3 seconds and was due at 6; this moves the clock from 4 to 9, past
  // that point.
  main.advance(Seconds(5));  // the cancelled timer does not resume it again
  EXPECT_EQ(steps.size(), 2u);
}

TEST(MainActor, ACallbackAnswersOnceFromAnyThreadAndAnAbandonedOneFails) {
  FakeMainActor main;
  std::vector<std::string> steps;
  detach(main, [](Executor& main, std::vector<std::string>& steps) -> Task<void> {
    int v = co_await answerOf<int>(main, [](Resume<int> resume) {
      // Joining makes the answer arrive before the starting function returns, a case the await has
      // to handle.
      std::thread([resume] {
        resume(7);
        resume(8);  // too late: ignored
      }).join();
    });
    steps.push_back("got " + std::to_string(v));
    try {
      // The last copy of the callback is destroyed without a call, which must raise an error, or
      // the task would wait for ever.
      co_await answerOf<int>(main, [](Resume<int>) {});  // dropped unanswered
    } catch (const std::logic_error& e) {
      steps.push_back(e.what());
    }
  }(main, steps));
  main.runPending();
  EXPECT_EQ(steps, (std::vector<std::string>{"got 7", "An awaited operation never answered."}));
}

TEST(MainActor, ADetachedTaskThatThrowsIsLogged) {
  FakeMainActor main;
  LogCapture log;
  detach(main, []() -> Task<void> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine. Without it the throw would happen at the
    // call itself, before detach had a task.
    co_return;
  }());
  main.runPending();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[task] a detached task ended with an error: boom"});
}

TEST(MainActor, GlibRunsWorkFromManyThreadsOnItsLoopInTheOrderEachPosted) {
  // A context of its own, not made this thread's default: pushing it would
  // acquire it, and this thread would count as on the loop throughout.
  GMainContext* context = g_main_context_new();
  {
    GlibMainActor actor(context);
    // Needs no lock: it is written only by posted work, which runs on this thread inside the
    // iteration below.
    std::vector<std::pair<int, int>> seen;
    std::atomic<int> offLoop{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) {
          actor.post([&, t, i] {
            if (!actor.isCurrent()) ++offLoop;
            seen.emplace_back(t, i);
          });
        }
      });
    }
    for (auto& th : threads) th.join();
    bool fired = false, cancelledFired = false;
    auto start = std::chrono::steady_clock::now();
    actor.postAfter(Seconds(0.05), [&] { fired = true; });
    actor.postAfter(Seconds(0.02), [&] { cancelledFired = true; })->cancel();
    EXPECT_FALSE(actor.isCurrent());  // not inside the loop here
    while (!fired) g_main_context_iteration(context, TRUE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(cancelledFired);
    ASSERT_EQ(seen.size(), 400u);
    EXPECT_EQ(offLoop, 0);
    std::vector<int> next(4, 0);
    // Order is promised per thread only, so next holds the number expected from each. (0,0),
    // (2,0), (0,1) passes, while (0,1) ahead of (0,0) fails.
    for (auto [t, i] : seen) EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);
  }
  // Comes after the inner block, so the actor is destroyed while its context is still held.
  g_main_context_unref(context);
}

}  // namespace
}  // namespace chorvale::platform
