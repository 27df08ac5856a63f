/*
 * Checks the thread-based job runner and the reading of power supplies from a folder. A test
 * registers a handler, submits a job and flips an atomic power flag that the runner reads through
 * a callback. Promises carry what happens in the handlers back to the test, which waits with a
 * time limit.
 */
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "platform/linux/deferred_jobs_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;
using namespace std::chrono_literals;

constexpr const char* kJob = "chorvale.prepare-neural-engine";

// The flag comes before the jobs so that it is constructed first and destroyed last, since the
// jobs' callback reads it.
struct Runner {
  std::atomic<bool> power{true};
  ThreadDeferredJobs jobs{[this] { return power.load(); }, 10ms};
};

template <class T>
bool arrives(std::future<T>& f, std::chrono::milliseconds d = 2s) {
  // Waiting does not consume the value, so the same future can be tried again after a timeout, or
  // read with get() afterwards.
  return f.wait_for(d) == std::future_status::ready;
}

TEST(DeferredJobs, RunsWhenThePowerAllowsAndNotOnceCancelled) {
  Runner r;
  std::promise<std::shared_ptr<DeferredTask>> launched;
  std::atomic<int> launches{0};
  ASSERT_TRUE(r.jobs.registerHandler(kJob, [&](std::shared_ptr<DeferredTask> t) {
    // Setting a promise twice throws, so only the first launch hands over its task; the later ones
    // are just counted.
    if (launches++ == 0) launched.set_value(t);
  }));
  EXPECT_FALSE(r.jobs.registerHandler(kJob, [](auto) {}));
  EXPECT_THROW(r.jobs.submit({"unregistered", false, false, {}}), DeferredJobError);

  r.power = false;
  r.jobs.submit({kJob, true, false, {}});
  auto f = launched.get_future();
  EXPECT_FALSE(arrives(f, 100ms)) << "waits for external power";
  r.power = true;
  ASSERT_TRUE(arrives(f));
  auto task = f.get();
  EXPECT_EQ(task->identifier(), kJob);
  task->setCompleted(true);
  task->setCompleted(false);
  EXPECT_EQ(task->completion(), true) << "only the first completion counts";

  // The power is taken away before submitting, so the job cannot start before it is cancelled. It
  // then returns, and the launch count must stay at 1.
  r.power = false;
  r.jobs.submit({kJob, true, false, {}});
  r.jobs.cancel(kJob);
  r.power = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(launches, 1);
}

TEST(DeferredJobs, ARunningJobExpiresWhenThePowerGoesOrTheRunnerEnds) {
  std::promise<void> expiredOnPower, expiredAtEnd;
  std::promise<std::shared_ptr<DeferredTask>> first;
  {
    Runner r;
    int n = 0;
    r.jobs.registerHandler(kJob, [&](std::shared_ptr<DeferredTask> t) {
      if (n++ == 0) {
        // The handler holds its own reference to the task, so it can still complete it when it
        // runs.
        t->setExpirationHandler([&expiredOnPower, t] {
          t->setCompleted(false);
          expiredOnPower.set_value();
        });
        first.set_value(t);
      } else {
        t->setExpirationHandler([&expiredAtEnd] { expiredAtEnd.set_value(); });
      }
    });
    r.jobs.submit({kJob, true, false, {}});
    auto f = first.get_future();
    ASSERT_TRUE(arrives(f));
    r.power = false;
    auto e = expiredOnPower.get_future();
    ASSERT_TRUE(arrives(e));
    EXPECT_EQ(f.get()->completion(), false);

    r.power = true;
    // This job does not ask for external power. It never completes itself, so it is still running
    // when the scope closes and the runner is destroyed.
    r.jobs.submit({kJob, false, false, {}});
    std::this_thread::sleep_for(100ms);
  }
  // The promises are declared outside the scope and so outlive the runner. With a wait of 0 ms,
  // the expiry has to have happened by the time the runner's destructor returned.
  auto e = expiredAtEnd.get_future();
  EXPECT_TRUE(arrives(e, 0ms)) << "the second job, still running, expired when the runner ended";
}

TEST(DeferredJobs, ExternalPowerFromThePowerSupplies) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> supplies;  // type, online
    bool onPower;
  } cases[] = {
      {"no supplies at all", {}, true},
      {"mains online", {{"Mains", "1"}, {"Battery", ""}}, true},
      {"mains offline", {{"Mains", "0"}, {"Battery", ""}}, false},
      {"a battery alone", {{"Battery", ""}}, false},
      {"a USB supply", {{"USB", "1"}, {"Battery", ""}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    int n = 0;
    for (const auto& [type, online] : c.supplies) {
      auto folder = dir / ("supply" + std::to_string(n++));
      std::filesystem::create_directories(folder);
      writeFile(folder / "type", type + "\n");
      // Empty text means that no "online" file is written, as for the batteries in the cases.
      if (!online.empty()) writeFile(folder / "online", online + "\n");
    }
    EXPECT_EQ(onExternalPower(dir.path()), c.onPower);
  }
}

}  // namespace
}  // namespace chorvale::platform
