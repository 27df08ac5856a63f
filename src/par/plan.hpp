#pragma once
// The memory and thread plan: a memory budget and a core count become the
// engine's thread count, its segmentation lanes and batch, its decode units,
// the intra-operation threads per session, the page-text overlap and the
// Core ML choice; applying a plan stores it into the lane slots.
#include <cstdint>
#include <functional>

namespace kyv::par {

// 1 MiB and the memory floor below which nothing fits (820 MiB).
inline constexpr std::uint64_t kMiB = 1048576;
inline constexpr std::uint64_t kMemoryFloorBytes = 820 * kMiB;

struct PlanRequest {
  std::uint64_t budget_bytes = 0;
  std::uint32_t cores = 1;  // at least 1; 0 counts as 1
  bool accelerated_allowed = false;
};

struct LanePlan {
  bool fits = false;
  unsigned threads = 1;  // 1 to 32
  unsigned segnet_lanes = 1;
  unsigned decode_units = 1;
  unsigned segnet_batch = 1;   // 1 to 8
  unsigned intra_threads = 1;  // 1, 2 or 4
  bool page_text_overlap = true;
  bool accelerated = false;
  unsigned page_text_intra = 1;  // the page-text detector's and readers' threads, 1 to 4

  bool operator==(const LanePlan&) const = default;
};

// The best plan for the request. The installed threads option, when not 0,
// replaces the core count. Never throws: a failure gives a plan that does not
// fit but still has a thread count of 1 to 32 and single lanes.
LanePlan kyv_resolve(const PlanRequest& request);

// Stores a fitting plan into the lane slots, the thread count (unless
// KYV_THREADS is set), the accelerated override, KYV_INTRA and
// KYV_PAGE_TEXT_OVERLAP (never overwritten), the page-text threads and the installed
// inference_seam.coreml. 0 applied; -1 when the plan does not fit or a step
// failed (the steps before it stay done). The caller holds the engine mutex.
int kyv_apply_plan(const LanePlan& plan);

// Sets the installed threads option to max(n, 1) and the thread-count slot to
// that value clamped to 32, grows the pool; returns kyv_threads(), or 1 on
// any failure.
std::uint64_t kyv_set_threads(int n);

namespace detail {

// kyv_resolve with the source of the installed threads option given, so a
// failing read can be shown to give a sound plan.
LanePlan resolve_with(const PlanRequest& request, const std::function<std::uint64_t()>& threads_option);

// The installed inference_seam.threads, read under the settings mutex.
std::uint64_t installed_threads_option();

}  // namespace detail
}  // namespace kyv::par
