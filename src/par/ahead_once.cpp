/*
 * Runs one task at most once successfully, either ahead on its own thread or inside the first
 * wait(). Both routes put a shared future into run_ under mutex_, and callers copy it out so that
 * waiting and running happen with the mutex free. run_task() turns every exception into a Failure
 * value, from which wait() builds a fresh exception for its caller.
 */
#include "par/ahead_once.hpp"

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kyv::par {

AheadOnce::AheadOnce(std::function<void()> task) : task_(std::move(task)) {}

AheadOnce::~AheadOnce() { settle(); }

AheadOnce::Failure AheadOnce::run_task() const noexcept try {
  task_();
  return {};
} catch (const std::bad_alloc&) {
  return {.failed = true, .out_of_memory = true, .what = {}};
} catch (const std::exception& error) {
  // Copying the message can itself run out of memory, and an exception leaving this noexcept
  // function would end the process.
  try {
    return {.failed = true, .out_of_memory = false, .what = error.what()};
  } catch (...) {
    return {.failed = true, .out_of_memory = true, .what = {}};
  }
} catch (...) {
  return {.failed = true, .out_of_memory = false, .what = "The task run ahead failed with no reason given."};
}

void AheadOnce::settle() noexcept {
  std::shared_future<Failure> run;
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
    run_ = std::async(std::launch::async, [this] { return run_task(); }).share();
  } catch (const std::system_error&) {
    // No thread to spare: the first wait() runs it.
  }
}

void AheadOnce::wait() {
  std::shared_future<Failure> run;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!run_.valid()) run_ = std::async(std::launch::deferred, [this] { return run_task(); }).share();
    run = run_;
    generation = generation_;
  }
  // A deferred run executes here, on the calling thread. The local future keeps the referenced
  // Failure alive after run_ is cleared below.
  const Failure& failure = run.get();
  if (!failure.failed) return;
  {
    std::lock_guard lock(mutex_);
    // Two waiters may meet the same failed run 0: the first clears it and moves the count to 1, so
    // the second leaves a retry already begun alone.
    if (generation_ == generation) {
      run_ = {};
      ++generation_;
    }
  }
  if (failure.out_of_memory) throw std::bad_alloc();
  throw std::runtime_error(failure.what);
}

}  // namespace kyv::par
