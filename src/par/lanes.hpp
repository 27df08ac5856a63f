#pragma once
// Process-wide lane slots: the thread count and the lane limits that every
// parallel part of the pipeline reads at each use.
#include <atomic>
#include <cstdint>

namespace kyv::par {

std::uint64_t kyv_threads();                // KYV_THREADS (1..32) or the thread-count slot
std::uint64_t kyv_segnet_units();           // min(segnet slot, thread count)
std::uint64_t kyv_set_segnet_units(int n);  // returns kyv_segnet_units afterwards
std::uint64_t kyv_decode_units();           // decode units free now
std::uint64_t kyv_set_decode_units(int n);  // returns kyv_decode_units afterwards
std::uint64_t kyv_segnet_batch_size();
std::uint64_t kyv_set_segnet_batch_size(int n);  // returns the batch stored
std::uint64_t kyv_page_text_intra();             // min(page-text slot, thread count), at least 1

namespace detail {

std::atomic<std::uint64_t>& thread_count_slot();
std::atomic<std::uint64_t>& segnet_units_slot();
std::atomic<std::uint64_t>& max_segnet_units_slot();
std::atomic<std::uint64_t>& decode_units_slot();
std::atomic<std::uint64_t>& max_decode_units_slot();
std::atomic<std::uint64_t>& segnet_batch_size_slot();
std::atomic<std::uint64_t>& extra_lane_claims_slot();
std::atomic<int>& accelerated_override_slot();       // -1 not set, 0 CPU, 1 Core ML
std::atomic<std::uint64_t>& page_text_intra_slot();  // the plan's page-text threads, 1 until a plan is applied

std::uint64_t default_thread_count();  // KYV_THREADS when present and not negative, else hardware concurrency

}  // namespace detail
}  // namespace kyv::par
