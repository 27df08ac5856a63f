#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/deferred_jobs.hpp"

namespace chorvale::platform {

// Whether the machine runs on external power: true when a mains supply is
// online or the machine has no battery at all, read from
// /sys/class/power_supply.
bool onExternalPower(const std::filesystem::path& powerSupplies = "/sys/class/power_supply");

// Deferred jobs on one thread of the runner's own. A waiting job starts when
// its conditions hold (checked when jobs are submitted and every
// `checkInterval`); a running job that needs external power expires when the
// power goes, and every running job expires when the runner is destroyed.
// The runner does not watch the network: a job that needs it is not held back.
class ThreadDeferredJobs : public DeferredJobs {
 public:
  using PowerProbe = std::function<bool()>;

  ThreadDeferredJobs();
  ThreadDeferredJobs(PowerProbe onPower, std::chrono::milliseconds checkInterval);
  ~ThreadDeferredJobs() override;

  bool registerHandler(std::string identifier, Handler handler) override;
  void submit(DeferredJobRequest request) override;
  void cancel(std::string_view identifier) override;

  // Checks the conditions now (tests; a change of power the runner cannot hear).
  void recheck();

  class Task;

 private:
  void run();

  PowerProbe onPower_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool recheck_ = false;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, DeferredJobRequest, std::less<>> waiting_;
  std::vector<std::shared_ptr<Task>> running_;
  std::thread thread_;
};

}  // namespace chorvale::platform
