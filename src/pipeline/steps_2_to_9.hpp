#pragma once
// Steps 2 to 9 of one page: page preparation, segmentation into the five
// class masks, and the staff pipeline (staves, notes, systems), with one
// flattening of a bowed page and a second reading of it.
#include <cstdint>
#include <functional>

#include "core/array.hpp"
#include "pipeline/page_records.hpp"
#include "pipeline/step10_input.hpp"

namespace kyv::ml {
struct SegmentationModel;
struct SegmentationLayers;
}  // namespace kyv::ml

namespace kyv::pipeline {

// The smallest clef blob Step 6 keeps, in pixels.
inline constexpr float kClefMinWidth = 8.0f;
inline constexpr float kClefMinHeight = 28.0f;

// Reports progress kinds 1 to 3 (unless the thread is muted). text_wanted
// and dumping keep the masks the page text and the dumps read; the staff mask
// is also kept when the run detects number headings. With a debug output
// directory the Step 9 dumps are written there. Throws NoStaffsDetected for a
// page without staves after Step 8; every other failure passes through.
// `page_fitted`, when given, is called with the input once its page is
// fitted, before the segmentation; what it sets in `lined_ahead` is dropped
// when the page is laid flat or turned afterwards.
Step10Input run_steps_2_to_9(const ml::SegmentationModel& segmentation, const Array3<std::uint8_t>& image,
                             const PageRun& run, bool text_wanted, bool dumping,
                             const std::function<void(Step10Input&)>& page_fitted = {});

// The 64-bit FNV-1a hash (offset basis 0x14650FB0739D0383) of the five masks'
// bytes in class order: stems and rests, note heads, clefs and keys, staff
// fragments, class 5.
std::uint64_t segmentation_digest(const ml::SegmentationLayers& layers);

}  // namespace kyv::pipeline
