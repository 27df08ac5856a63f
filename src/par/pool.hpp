#pragma once
// The process-wide worker pool and the engine's two parallel loops.
//
// A loop runs on min(kyv_threads(), limit, n) lanes, the calling thread being
// one of them; indices are claimed one at a time from a shared counter, so
// row loops balance themselves. Below two lanes the loop runs in index order
// on the caller. The first exception of any lane is rethrown after every lane
// has ended; the remaining indices still run.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "par/lanes.hpp"

namespace kyv::par {
namespace detail {

struct Job {
  // The lane function as a plain pointer pair, so a run allocates nothing.
  void (*fn)(void* context, std::size_t lane) = nullptr;
  void* context = nullptr;
  std::size_t lanes = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::size_t inside = 0;  // under the pool's queue mutex
  std::mutex error_mutex;
  std::exception_ptr error;
};

class Pool {
 public:
  static Pool& instance();
  void grow(std::size_t n);
  void run(Job& job);
  std::size_t worker_count();

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

 private:
  Pool() = default;
  void worker_loop();
  void run_lanes(Job& job);
  void remove_job(Job& job);  // under the queue mutex

  std::mutex growth_mutex_;
  std::vector<std::thread> workers_;
  std::mutex queue_mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Job*> jobs_;
  bool stop_ = false;
};

// Grows the pool to kyv_threads() - 1 workers.
void ensure_workers();

template <class F>
void run_on_lanes(std::size_t lanes, F& lane_fn) {
  Job job;
  job.fn = [](void* context, std::size_t lane) { (*static_cast<F*>(context))(lane); };
  job.context = &lane_fn;
  job.lanes = lanes;
  Pool::instance().run(job);
  if (job.error) std::rethrow_exception(job.error);
}

inline std::size_t lane_count(std::size_t n, std::size_t limit) {
  std::uint64_t t = kyv_threads();
  return static_cast<std::size_t>(std::min<std::uint64_t>({t, static_cast<std::uint64_t>(limit), n}));
}

}  // namespace detail

template <class F>
void for_each_index_limited(std::size_t n, std::size_t limit, F&& f) {
  if (n == 0) return;
  const std::size_t lanes = detail::lane_count(n, limit);
  if (lanes < 2) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  detail::Pool::instance().grow(lanes - 1);
  std::atomic<std::size_t> counter{0};
  auto lane_fn = [&](std::size_t) {
    for (std::size_t i = counter.fetch_add(1); i < n; i = counter.fetch_add(1)) f(i);
  };
  detail::run_on_lanes(lanes, lane_fn);
}

template <class F>
auto map_ordered_limited(std::size_t n, std::size_t limit, F&& f) {
  using T = std::decay_t<decltype(f(std::size_t{0}))>;
  std::vector<T> out;
  if (n == 0) return out;
  const std::size_t lanes = detail::lane_count(n, limit);
  out.reserve(n);
  if (lanes < 2) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(f(i));
    return out;
  }
  std::vector<std::optional<T>> slots(n);
  for_each_index_limited(n, limit, [&](std::size_t i) { slots[i].emplace(f(i)); });
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// Lane claims for extra work beside a page run (page text, early decodes):
// a claim succeeds while claims + 1 stays below min(decode slot, thread count).
bool claim_extra_lane();
void release_extra_lane();

// The extra lanes that the work running on this thread holds itself (a task
// started on a claimed lane), so that work it starts counts only the claims
// of others. Set for a scope; 0 on every other thread.
std::uint64_t own_lane_claims();
class OwnLaneClaims {
 public:
  explicit OwnLaneClaims(std::uint64_t held);
  ~OwnLaneClaims();
  OwnLaneClaims(const OwnLaneClaims&) = delete;
  OwnLaneClaims& operator=(const OwnLaneClaims&) = delete;

 private:
  std::uint64_t saved_;
};

}  // namespace kyv::par
