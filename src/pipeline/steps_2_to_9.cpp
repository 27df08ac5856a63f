/*
 * Carries one page image from preparation through segmentation and staff detection to the input of
 * the next step. A single record is filled on the way: preparation sets its images, origin, crop
 * and scales, the class masks feed the staff pipeline, and the masks wanted later are moved in at
 * the end. If the first reading shows a bowed or tilted page, the page image is corrected and both
 * segmentation and staff detection are repeated once. The observer needs the masks whole, so it is
 * served before they are moved out.
 */
#include "pipeline/steps_2_to_9.hpp"

#include <optional>
#include <stdexcept>

#include "config/run_options.hpp"
#include "core/fnv1a.hpp"
#include "geomdbg/observer.hpp"
#include "image/page_fit.hpp"
#include "image/flatten.hpp"
#include "image/preprocess.hpp"
#include "ml/segmentation.hpp"
#include "par/progress.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/step_dumps.hpp"
#include "rundigest/digest.hpp"
#include "staff/staves/page_bend.hpp"
#include "staff/base/switches.hpp"

namespace kyv::pipeline {
namespace {

// The mask record holds pointers into layers, so layers must outlive the call. Both readings of a
// page go through here, which keeps their clef limits the same.
staff::StaffPage staves_of(const ml::SegmentationLayers& layers, const Array3<std::uint8_t>& page,
                           const staff::StaffSwitches& switches) {
  const staff::PageMasks masks{&layers.staff, &layers.noteheads, &layers.connectors, &layers.clefs_keys,
                               &layers.stems_rests};
  return staff::detect_page_staffs(masks, &page, staff::ClefContourMinSize{kClefMinWidth, kClefMinHeight}, switches);
}

}  // namespace

std::uint64_t segmentation_digest(const ml::SegmentationLayers& layers) {
  std::uint64_t hash = core::kRunDigestBasis;
  // Each mask's hash seeds the next one, so the result depends on the order of this list as well
  // as on the bytes.
  for (const Array2<std::uint8_t>* mask :
       {&layers.stems_rests, &layers.noteheads, &layers.clefs_keys, &layers.staff, &layers.connectors})
    hash = core::fnv1a(mask->data.data(), mask->data.size(), hash);
  return hash;
}

Step10Input run_steps_2_to_9(const ml::SegmentationModel& segmentation, const Array3<std::uint8_t>& image,
                             const PageRun& run, bool text_wanted, bool dumping,
                             const std::function<void(Step10Input&)>& page_fitted) {
  Step10Input input;
  std::optional<image::PaperFit> paper_fit;
  {
    // The block ends the prepared page's life early: large images that are needed later are moved
    // out, and what remains is released before the segmentation runs. The paper fit is copied
    // because a tilted page is fitted a second time below.
    image::PreparedPage prepared = image::preprocess(image, image::kBackgroundBlock);
    paper_fit = prepared.paper_fit;
    input.origin_x = prepared.origin_x;
    input.origin_y = prepared.origin_y;
    input.input_image = size_only(prepared.source);
    input.cropped = size_only(prepared.cropped);
    input.adjusted = std::move(prepared.enhanced);
    input.grey = std::move(prepared.background);
    input.page = std::move(prepared.resized);
    input.crop_x = prepared.crop_rect.x;
    input.crop_y = prepared.crop_rect.y;
    // a picture set on paper was cut to its ink: its turn, and its extent
    // on the page, are the cut picture's
    input.crop_width = paper_fit ? static_cast<std::uint32_t>(input.cropped.cols) : prepared.crop_rect.width;
    input.crop_height = paper_fit ? static_cast<std::uint32_t>(input.cropped.rows) : prepared.crop_rect.height;
    input.scale_x = prepared.scale_x;
    input.scale_y = prepared.scale_y;
  }
  progress::report(1, 1, 1);
  if (page_fitted) page_fitted(input);

  const config::Step5SegmentationOptions& seg = run.options.step5_segmentation;
  ml::SegmentationLayers layers = segmentation.segment(input.page, seg);
  progress::report(2, 1, 1);
  // Taken from the first segmentation; a repeat on a corrected page adds no second record.
  if (rundigest::enabled()) rundigest::record("05_segmentation", 0, segmentation_digest(layers));

  const staff::StaffSwitches switches = staff::staff_switches_of(run.options, run.diagnostics);
  input.staff_page = staves_of(layers, input.page, switches);

  // A bowed page is laid flat, and a tilted one turned level, once and read again.
  if (switches.page_flatten) {
    const staff::PageBend bend =
        staff::flattening_curves(input.staff_page.physical_staffs, static_cast<double>(input.page.cols));
    // Bending is tested first, so a page that is both bent and tilted is only flattened along its
    // curves and keeps turn_slope as it was.
    if (bend.bent || bend.tilted) {
      input.lined_ahead.reset();  // made from the page before it was laid flat
      if (bend.bent) {
        std::vector<image::flatten::Guide> guides;
        for (const staff::StaffCurve& c : bend.curves) guides.push_back({c.xs, c.ys});
        input.page = image::flatten::flatten(input.page, guides);
      } else {
        // Turned at the prepared page's full size and fitted again: turned
        // after fitting, thin staff lines came out too faint to be found whole.
        const double slope = bend.slope * input.scale_x / input.scale_y;
        input.page = image::fit_page(image::flatten::level(input.adjusted, slope), paper_fit).image;
        input.turn_slope = slope;  // the ink map brings its points back through it
      }
      // The first masks and staves describe the old pixels, so both are replaced. The new reading
      // is not tested for bending again.
      layers = segmentation.segment(input.page, seg);
      input.staff_page = staves_of(layers, input.page, switches);
    }
  }

  // Tested after the possible second reading, so the last reading decides, and before the dumps,
  // so a page without staves leaves none.
  if (input.staff_page.staffs.empty()) throw NoStaffsDetected();
  progress::report(3, 1, 1);

  if (run.debug_output_dir) {
    write_step9_dumps(run.debug_output_dir, input.staff_page.decisions, input.staff_page.pair_reading);
    write_captures(run.debug_output_dir, input.staff_page);
  }

  // Must come before the moves below, which would leave the observer emptied masks.
  if (geomdbg::Observer* o = geomdbg::observer_slot())
    o->masks_found(layers.staff, layers.noteheads, layers.connectors, layers.clefs_keys, layers.stems_rests);
  if (run.detect_number_headings || text_wanted || dumping) input.staff_mask = std::move(layers.staff);
  if (text_wanted || dumping) {
    input.notehead_mask = std::move(layers.noteheads);
    input.stems_rests_mask = std::move(layers.stems_rests);
  }
  return input;
}

}  // namespace kyv::pipeline
