#pragma once
// A task that runs once: ahead, on a thread of its own, or on the first
// caller that needs its result. A run that throws is tried again by the next
// caller, as std::call_once would.
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace kyv::par {

class AheadOnce {
 public:
  explicit AheadOnce(std::function<void()> task);
  // Waits for a run ahead, which may read what its owner is about to free.
  ~AheadOnce();

  AheadOnce(const AheadOnce&) = delete;
  AheadOnce& operator=(const AheadOnce&) = delete;

  // Starts the task on a thread of its own unless it has run or is running;
  // with no thread to spare it is left to wait().
  void start();

  // Returns once the task has run, running it here when nothing has started
  // it; rethrows its failure, after which the next start() or wait() runs it
  // again.
  void wait();

  // Returns once a run started ahead has ended, whatever its outcome, which
  // the next wait() meets; runs nothing itself.
  void settle() noexcept;

 private:
  // What a run's failure leaves for its waiters. Each waiter throws an
  // exception of its own: one exception object rethrown on several threads
  // is freed by whichever drops it last, through a count the thread checker
  // cannot see.
  struct Failure {
    bool failed = false;
    bool out_of_memory = false;
    std::string what;
  };
  Failure run_task() const noexcept;

  std::function<void()> task_;
  std::mutex mutex_;
  std::shared_future<Failure> run_;  // under mutex_
  std::uint64_t generation_ = 0;     // under mutex_: counts the runs given up
};

}  // namespace kyv::par
