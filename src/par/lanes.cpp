/*
 * Keeps the process-wide lane settings in atomic slots and derives the effective limits from them
 * at each call. Slots hold what was asked for, while the getters apply the current thread count,
 * so lowering the thread count narrows the lanes without rewriting their slots. KYV_THREADS is
 * read anew each time and wins over the thread-count slot. Lane claims made elsewhere are
 * subtracted from the decode units on reading.
 */
#include "par/lanes.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

namespace kyv::par {
namespace {

// The value of KYV_THREADS when it is present and parses to a non-negative
// number; strtol semantics, so a non-number reads as 0.
std::optional<long> env_threads() {
  const char* text = std::getenv("KYV_THREADS");
  if (text == nullptr) return std::nullopt;
  long v = std::strtol(text, nullptr, 10);
  if (v < 0) return std::nullopt;
  return v;
}

std::uint64_t clamp_u64(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return std::clamp(v, lo, hi); }

std::uint64_t at_least_one(int n) { return n < 1 ? 1u : static_cast<std::uint64_t>(n); }

}  // namespace

namespace detail {

// Set up on first use and stored unclamped: a machine with 64 hardware threads puts 64 here, which
// kyv_threads() reads as 32.
std::atomic<std::uint64_t>& thread_count_slot() {
  static std::atomic<std::uint64_t> slot{default_thread_count()};
  return slot;
}
std::atomic<std::uint64_t>& segnet_units_slot() {
  static std::atomic<std::uint64_t> slot{8};
  return slot;
}
std::atomic<std::uint64_t>& max_segnet_units_slot() {
  static std::atomic<std::uint64_t> slot{8};
  return slot;
}
std::atomic<std::uint64_t>& decode_units_slot() {
  static std::atomic<std::uint64_t> slot{8};
  return slot;
}
std::atomic<std::uint64_t>& max_decode_units_slot() {
  static std::atomic<std::uint64_t> slot{8};
  return slot;
}
std::atomic<std::uint64_t>& segnet_batch_size_slot() {
  static std::atomic<std::uint64_t> slot{8};
  return slot;
}
std::atomic<std::uint64_t>& extra_lane_claims_slot() {
  static std::atomic<std::uint64_t> slot{0};
  return slot;
}
std::atomic<int>& accelerated_override_slot() {
  static std::atomic<int> slot{-1};
  return slot;
}
std::atomic<std::uint64_t>& page_text_intra_slot() {
  static std::atomic<std::uint64_t> slot{1};
  return slot;
}

std::uint64_t default_thread_count() {
  if (auto v = env_threads()) return *v < 2 ? 1u : static_cast<std::uint64_t>(*v);
  // The standard lets this return 0 when the count is unknown, which becomes 1 below.
  unsigned hw = std::thread::hardware_concurrency();
  return hw < 2 ? 1u : hw;
}

}  // namespace detail

std::uint64_t kyv_threads() {
  // The variable is clamped too: 0, or text that is no number, gives 1, and 100 gives 32.
  if (auto v = env_threads()) return clamp_u64(static_cast<std::uint64_t>(*v), 1, 32);
  return clamp_u64(detail::thread_count_slot().load(), 1, 32);
}

std::uint64_t kyv_segnet_units() { return std::min(detail::segnet_units_slot().load(), kyv_threads()); }

std::uint64_t kyv_set_segnet_units(int n) {
  // The slot is held to its maximum, but the return value also to the threads: with a maximum of 8
  // and 4 threads, asking for 12 stores 8 and returns 4.
  detail::segnet_units_slot().store(std::min(at_least_one(n), detail::max_segnet_units_slot().load()));
  return kyv_segnet_units();
}

std::uint64_t kyv_decode_units() {
  std::uint64_t d = std::min(detail::decode_units_slot().load(), kyv_threads());
  std::uint64_t c = detail::extra_lane_claims_slot().load();
  // With a slot of 8, 6 threads and 2 claims, 4 units are free. At 6 claims or more the answer
  // stays 1, since the caller's own lane remains, and the unsigned subtraction can't wrap.
  return c < d ? d - c : 1;
}

std::uint64_t kyv_set_decode_units(int n) {
  detail::decode_units_slot().store(std::min(at_least_one(n), detail::max_decode_units_slot().load()));
  return kyv_decode_units();
}

std::uint64_t kyv_segnet_batch_size() { return detail::segnet_batch_size_slot().load(); }

std::uint64_t kyv_page_text_intra() {
  return clamp_u64(detail::page_text_intra_slot().load(), 1, std::max<std::uint64_t>(kyv_threads(), 1));
}

std::uint64_t kyv_set_segnet_batch_size(int n) {
  std::uint64_t b = std::min<std::uint64_t>(at_least_one(n), 8);
  detail::segnet_batch_size_slot().store(b);
  return b;
}

}  // namespace kyv::par
