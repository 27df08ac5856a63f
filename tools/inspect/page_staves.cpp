/*
 * Takes one page image through preparation, segmentation, contours and staff detection, each step
 * fed by the one before, and maps rows of the prepared page back to the source image.
 */
#include "inspect/page_staves.hpp"

#include "ml/segmentation.hpp"
#include "staff/contours.hpp"
#include "staff/step7.hpp"
#include "staff/step7_core.hpp"

namespace kyv::inspect {

namespace {
// The stride and halo the page run segments with.
constexpr std::uint64_t kStride = 320;
constexpr std::uint64_t kHalo = 4;
constexpr staff::ClefContourMinSize kClefMin{8.0f, 28.0f};
}  // namespace

PageStaves find_page_staves(const std::string& image_path, const std::string& segnet_path) {
  PageStaves out;
  out.prepared = image::load_and_preprocess(image_path, image::kBackgroundBlock);

  const ml::SegmentationModel model(segnet_path);
  const ml::SegmentationLayers layers = model.segment(out.prepared.resized, kStride, kHalo);

  staff::ContoursFact contours;
  // The masks here, and the staff mask and page below, are passed by address, so layers and
  // out.prepared must stay alive and unmoved until detection has returned.
  contours.masks = {&layers.staff, &layers.noteheads, &layers.connectors, &layers.clefs_keys, &layers.stems_rests};
  contours.clef_min = kClefMin;
  contours.numbers = staff::ContourFilterNumbers::product();

  staff::StaffDetectionFact fact;
  fact.contours = staff::contours_from_masks(contours);
  fact.staff_mask = &layers.staff;
  fact.page = &out.prepared.resized;
  fact.numbers = staff::StaffDetectionNumbers::product();
  staff::PhysicalStaffs found = staff::physical_staffs_from_contours(fact, staff::detect_staff);
  staff::require_staves(found.staffs);
  out.staffs = std::move(found.staffs);
  out.log_lines = std::move(found.log_lines);
  return out;
}

// Undoes the scale first, then the crop: with a crop at row 100 and a scale of 0.5, row 40 becomes
// 100 + 40 / 0.5 = 180.
double source_row(const image::PreparedPage& page, double resized_y) {
  return page.crop_rect.y + resized_y / page.scale_y;
}

}  // namespace kyv::inspect
