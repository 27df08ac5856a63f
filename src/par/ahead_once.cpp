#include "par/ahead_once.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace kyv::par {

AheadOnce::AheadOnce(std::function<void()> task) : task_(std::move(task)) {}

AheadOnce::~AheadOnce() { settle(); }

void AheadOnce::settle() noexcept {
  std::shared_future<void> run;
  {
    std::lock_guard lock(mutex_);
    run = run_;
  }
  // A run nobody started is not run here.
  if (run.valid() && run.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) run.wait();
}

void AheadOnce::start() {
  std::lock_guard lock(mutex_);
  if (run_.valid()) return;
  try {
    run_ = std::async(std::launch::async, task_).share();
  } catch (const std::system_error&) {
    // No thread to spare: the first wait() runs it.
  }
}

void AheadOnce::wait() {
  std::shared_future<void> run;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!run_.valid()) run_ = std::async(std::launch::deferred, task_).share();
    run = run_;
    generation = generation_;
  }
  try {
    run.get();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (generation_ == generation) {
      run_ = {};
      ++generation_;
    }
    throw;
  }
}

}  // namespace kyv::par
