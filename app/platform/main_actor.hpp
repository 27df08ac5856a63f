#pragma once
// Serial executors: the main actor, on which the interface and the stores
// run, and anything else that runs posted work one piece at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace chorvale::platform {

using Seconds = std::chrono::duration<double>;

// A pending piece of delayed work; cancelling it (from any thread) keeps it
// from running if it has not begun.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
};

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs `work` on the executor after the work posted before it, never
  // inside this call. Any thread may post.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` on the executor once `delay` has passed on its clock.
  virtual std::shared_ptr<Timer> postAfter(Seconds delay, std::function<void()> work) = 0;
  // Whether the caller runs on the executor now.
  virtual bool isCurrent() const = 0;
  // The executor's clock; a fake executor's stands still until stepped.
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

// An unsubscribe action run once, when the subscription is destroyed or
// ended. Services that call back hand one out per callback.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      end();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { end(); }
  void end() {
    if (auto f = std::exchange(end_, nullptr)) f();
  }

 private:
  std::function<void()> end_;
};

}  // namespace chorvale::platform
