/*
 * Runs jobs of numbered lanes on a set of persistent threads, with the caller working as one of
 * the lanes. run() queues a pointer to the caller's Job, and workers and caller claim lanes from
 * its counter until none are left. The queue mutex guards the queue, the stop flag and each job's
 * inside count, which together decide when a Job may be destroyed. Extra-lane claims are counted
 * separately, through the lane slots.
 */
#include "par/pool.hpp"

#include <algorithm>

namespace kyv::par {
namespace detail {

Pool& Pool::instance() {
  static Pool pool;
  return pool;
}

Pool::~Pool() {
  {
    std::lock_guard lock(queue_mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  // Joined with the queue mutex free, because waking workers need it to see stop_.
  for (auto& w : workers_) w.join();
}

std::size_t Pool::worker_count() {
  std::lock_guard lock(growth_mutex_);
  return workers_.size();
}

void ensure_workers() {
  std::uint64_t t = kyv_threads();
  if (t > 1) Pool::instance().grow(static_cast<std::size_t>(t - 1));
}

void Pool::grow(std::size_t n) {
  std::lock_guard lock(growth_mutex_);
  while (workers_.size() < n) workers_.emplace_back([this] { worker_loop(); });
}

void Pool::remove_job(Job& job) {
  auto it = std::find(jobs_.begin(), jobs_.end(), &job);
  if (it != jobs_.end()) jobs_.erase(it);
}

void Pool::run(Job& job) {
  {
    std::lock_guard lock(queue_mutex_);
    jobs_.push_back(&job);
  }
  work_cv_.notify_all();
  // The caller claims lanes too, so the job finishes even if every worker is busy.
  run_lanes(job);
  std::unique_lock lock(queue_mutex_);
  remove_job(job);
  // The Job lives on the caller's stack, so all lanes being done isn't enough: a worker may still
  // be inside run_lanes(). Removing the job first keeps new workers from entering.
  done_cv_.wait(lock, [&] { return job.done.load(std::memory_order_acquire) == job.lanes && job.inside == 0; });
}

void Pool::run_lanes(Job& job) {
  for (;;) {
    std::size_t lane = job.next.fetch_add(1);
    if (lane >= job.lanes) return;
    try {
      job.fn(job.context, lane);
    } catch (...) {
      std::lock_guard lock(job.error_mutex);
      if (!job.error) job.error = std::current_exception();
    }
    if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.lanes) {
      // Taking the mutex prevents the notification from falling between run()'s check and its
      // sleep, where it would be lost.
      std::lock_guard lock(queue_mutex_);
      done_cv_.notify_all();
    }
  }
}

void Pool::worker_loop() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(queue_mutex_);
      work_cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = jobs_.front();
      // A job whose lanes are all claimed leaves the queue, so it never blocks later jobs.
      if (job->next.load() >= job->lanes) {
        jobs_.pop_front();
        continue;
      }
      // Counted before the mutex is released, so run() can't return while this worker holds the
      // pointer.
      ++job->inside;
    }
    run_lanes(*job);
    {
      std::lock_guard lock(queue_mutex_);
      remove_job(*job);
      --job->inside;
    }
    // Touches only the pool, since the Job may be gone once inside has dropped.
    done_cv_.notify_all();
  }
}

}  // namespace detail

bool claim_extra_lane() {
  auto& claims = detail::extra_lane_claims_slot();
  for (;;) {
    std::uint64_t c = claims.load();
    std::uint64_t bound = std::min(detail::decode_units_slot().load(), kyv_threads());
    // One unit is kept back for the page run: with a bound of 4, three claims succeed, and with a
    // bound of 1 none do.
    if (c + 1 >= bound) return false;
    if (claims.compare_exchange_weak(c, c + 1)) return true;
  }
}

namespace {
std::uint64_t& own_claims_slot() {
  thread_local std::uint64_t held = 0;
  return held;
}
}  // namespace

std::uint64_t own_lane_claims() { return own_claims_slot(); }

// Saving the previous value lets scopes nest on one thread.
OwnLaneClaims::OwnLaneClaims(std::uint64_t held) : saved_(own_claims_slot()) { own_claims_slot() = held; }

OwnLaneClaims::~OwnLaneClaims() { own_claims_slot() = saved_; }

// A release without a claim leaves the count at 0: wrapping below it would
// read as an enormous claim count and let every later claim through.
void release_extra_lane() {
  auto& claims = detail::extra_lane_claims_slot();
  std::uint64_t c = claims.load();
  while (c > 0 && !claims.compare_exchange_weak(c, c - 1)) {}
}

}  // namespace kyv::par
