/*
 * Chooses a lane plan by trying every combination of segmentation lanes, decode units and batch
 * that fits the memory budget and keeping the highest score, then weighs the Core ML variants
 * against it. The thread count comes from the installed option or the core count. Applying a plan
 * writes its values to the lane slots, the environment and the installed options, and grows the
 * worker pool. Resolving changes no settings, so a plan can be inspected before it is applied.
 */
#include "par/plan.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "config/installed_options.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace kyv::par {
namespace {

// Memory for one segmentation lane and one decode unit at batch u: 820 MiB at 1, the same as
// kMemoryFloorBytes, and 1205 MiB at 8. u must be at least 1, or u - 1 wraps.
std::uint64_t base_need(unsigned u) { return (820 + 55 * std::uint64_t{u - 1}) * kMiB; }
std::uint64_t lane_need(unsigned u) { return (80 + 55 * std::uint64_t{u - 1}) * kMiB; }
constexpr std::uint64_t kDecodeUnitNeed = 320 * kMiB;

// A lane's relative worth by batch size, from 0.60625 at 1 to 1.0 at 8.
double lane_weight(unsigned u) { return 0.55 + 0.05625 * static_cast<double>(u); }
// Rates the Core ML session like 3.5 processor lanes plus a constant: at batch 8 it gives 13.7,
// before the thread term both kinds of plan share.
double accelerated_score(unsigned u) { return 2.0 + 3.0 * (3.5 * lane_weight(u) + 0.4); }

unsigned clamp_threads(std::uint64_t d) { return static_cast<unsigned>(std::clamp<std::uint64_t>(d, 1, 32)); }

// Where nothing fits: the thread count and single lanes, so the out record
// never reports 0 threads.
LanePlan unplanned(unsigned threads) {
  LanePlan plan;
  plan.threads = threads;
  return plan;
}

}  // namespace

namespace detail {

std::uint64_t installed_threads_option() {
  std::lock_guard lock(abi::settings_mutex());
  return abi::installed_run_options().inference_seam.threads;
}

LanePlan resolve_with(const PlanRequest& request, const std::function<std::uint64_t()>& threads_option) {
  const std::uint64_t cores = std::max<std::uint64_t>(request.cores, 1);
  // Set before the try, so that a throwing threads_option() still leaves a valid thread count for
  // the handler.
  unsigned fallback_threads = clamp_threads(cores);
  try {
    const std::uint64_t option = threads_option();
    const std::uint64_t d = option != 0 ? option : cores;
    const unsigned t = clamp_threads(d);
    fallback_threads = t;
    LanePlan plan = unplanned(t);
    if (request.budget_bytes < kMemoryFloorBytes) return plan;

    // Below any real score, so the first combination that fits is taken. Later ones must be
    // strictly better, which leaves ties with fewer segmentation lanes, then fewer decode units,
    // then the smaller batch.
    double best = -1.0;
    for (unsigned s = 1; s <= t; ++s) {
      for (unsigned p = 1; p <= t; ++p) {
        for (unsigned u = 1; u <= 8; ++u) {
          // Two segmentation lanes and two decode units at batch 8 need 1205 + 465 + 320 = 1990
          // MiB.
          const std::uint64_t need = base_need(u) + (s - 1) * lane_need(u) + (p - 1) * kDecodeUnitNeed;
          if (need > request.budget_bytes) continue;
          // The thread term is equal for all candidates of a request, so it doesn't affect which
          // one wins.
          const double score = 0.1 * t + (2.0 * p + (s * lane_weight(u)) * 3.0);
          if (score > best) {
            best = score;
            plan.fits = true;
            plan.segnet_lanes = s;
            plan.decode_units = p;
            plan.segnet_batch = u;
          }
        }
      }
    }
    if (request.accelerated_allowed) {
      // base_need() grows with u, so the first batch that doesn't fit ends the loop.
      for (unsigned u = 1; u <= 8 && base_need(u) <= request.budget_bytes; ++u) {
        const double score = 0.1 * t + accelerated_score(u);
        if (score > best) {
          best = score;
          plan.fits = true;
          plan.accelerated = true;
          plan.segnet_lanes = 1;
          plan.decode_units = 1;
          plan.segnet_batch = u;
        }
      }
    }

    // The thresholds below use d, the count before clamping to 32. When Core ML is allowed but a
    // processor plan with several decode units wins, 8 to 11 threads give 2 intra-operation
    // threads, and 12 or more give 4.
    const bool single_unit = plan.decode_units < 2;
    if (!request.accelerated_allowed) {
      plan.intra_threads = 1;
      plan.page_text_overlap = single_unit || d < 8;
    } else if (d < 8) {
      plan.intra_threads = 1;
      plan.page_text_overlap = true;
    } else {
      plan.intra_threads = single_unit ? 1 : (d < 12 ? 2 : 4);
      plan.page_text_overlap = single_unit;
    }
    // The page text is the longest single task of a page and runs beside the
    // decode lanes, so it takes half the threads, up to the four past which
    // the detector gains little.
    plan.page_text_intra = std::clamp(t / 2, 1u, 4u);
    return plan;
  } catch (...) {
    return unplanned(fallback_threads);
  }
}

}  // namespace detail

LanePlan kyv_resolve(const PlanRequest& request) {
  return detail::resolve_with(request, detail::installed_threads_option);
}

namespace {

// Raises a maximum slot to `wanted` (clamped to 1..32) when it is higher, and
// then the slot itself to the same value; the maximum never goes down.
void raise_max(std::atomic<std::uint64_t>& slot, std::atomic<std::uint64_t>& max_slot, unsigned wanted) {
  // With a maximum of 8, a wanted 12 lifts both to 12; a later 5 lowers only the slot. A wanted 0
  // is stored as 1 by the last line.
  if (wanted > max_slot.load()) {
    const std::uint64_t v = std::clamp<std::uint64_t>(wanted, 1, 32);
    max_slot.store(v);
    slot.store(v);
  }
  slot.store(std::min<std::uint64_t>(std::max(wanted, 1u), max_slot.load()));
}

}  // namespace

int kyv_apply_plan(const LanePlan& plan) {
  if (!plan.fits) return -1;
  try {
    raise_max(detail::segnet_units_slot(), detail::max_segnet_units_slot(), plan.segnet_lanes);
    raise_max(detail::decode_units_slot(), detail::max_decode_units_slot(), plan.decode_units);
    detail::segnet_batch_size_slot().store(std::clamp(plan.segnet_batch, 1u, 8u));

    if (std::getenv("KYV_THREADS") == nullptr) {
      auto& slot = detail::thread_count_slot();  // first use initialises it
      slot.store(clamp_threads(plan.threads));
      detail::ensure_workers();
    }
    detail::accelerated_override_slot().store(plan.accelerated ? 1 : 0);

    const std::string intra = std::to_string(std::max(plan.intra_threads, 1u));
    // The final 0 keeps an existing value, so one set by the user or by an earlier plan stays in
    // force.
    setenv("KYV_INTRA", intra.c_str(), 0);
    setenv("KYV_PAGE_TEXT_OVERLAP", plan.page_text_overlap ? "1" : "0", 0);
    detail::page_text_intra_slot().store(std::clamp(plan.page_text_intra, 1u, 4u));

    std::lock_guard lock(abi::settings_mutex());
    abi::installed_run_options().inference_seam.coreml = plan.accelerated;
    return 0;
  } catch (...) {
    return -1;
  }
}

std::uint64_t kyv_set_threads(int n) {
  try {
    const std::uint64_t wanted = n < 1 ? 1u : static_cast<std::uint64_t>(n);
    {
      std::lock_guard lock(abi::settings_mutex());
      abi::installed_run_options().inference_seam.threads = wanted;
    }
    // The option keeps the full number while the slot is capped: 40 is installed as 40 and stored
    // here as 32. The settings mutex is already released when threads are started.
    detail::thread_count_slot().store(std::min<std::uint64_t>(wanted, 32));
    detail::ensure_workers();
    return kyv_threads();
  } catch (...) {
    return 1;
  }
}

}  // namespace kyv::par
