/*
 * Prepares a page image, segments it into per-class masks, then finds staves from the masks'
 * contours and the prepared picture. Masks and picture travel together in one SegmentedPage, which
 * can be painted as a class picture or handed to staff detection. A caller who wants both from one
 * page must paint before moving it into staves_of. Staves stay in resized-page coordinates, and
 * source_row converts a y back.
 */
#include "survey/page_staves.hpp"

#include <array>
#include <utility>

#include "staff/base/contours.hpp"
#include "staff/step7.hpp"
#include "staff/step7_core.hpp"

namespace kyv::survey {

namespace {
// The stride and halo the page run segments with.
constexpr std::uint64_t kStride = 320;
constexpr std::uint64_t kHalo = 4;
constexpr staff::ClefContourMinSize kClefMin{8.0f, 28.0f};
}  // namespace

SegmentedPage segment_page(const std::string& image_path, const std::string& segnet_path) {
  SegmentedPage out;
  out.prepared = image::load_and_preprocess(image_path, image::kBackgroundBlock);
  const ml::SegmentationModel model(segnet_path);
  out.layers = model.segment(out.prepared.resized, kStride, kHalo);
  return out;
}

PageStaves staves_of(SegmentedPage page) {
  // contours and fact hold pointers into page, so page must stay whole until detection has
  // returned; only then is prepared moved out.
  const ml::SegmentationLayers& layers = page.layers;
  staff::ContoursFact contours;
  contours.masks = {&layers.staff, &layers.noteheads, &layers.connectors, &layers.clefs_keys, &layers.stems_rests};
  contours.clef_min = kClefMin;
  contours.numbers = staff::ContourFilterNumbers::product();

  staff::StaffDetectionFact fact;
  fact.contours = staff::contours_from_masks(contours);
  fact.staff_mask = &layers.staff;
  fact.page = &page.prepared.resized;
  fact.numbers = staff::StaffDetectionNumbers::product();
  staff::PhysicalStaffs found = staff::physical_staffs_from_contours(fact, staff::detect_staff);
  staff::require_staves(found.staffs);

  PageStaves out;
  out.prepared = std::move(page.prepared);
  out.staffs = std::move(found.staffs);
  out.log_lines = std::move(found.log_lines);
  return out;
}

PageStaves find_page_staves(const std::string& image_path, const std::string& segnet_path) {
  return staves_of(segment_page(image_path, segnet_path));
}

Array3<std::uint8_t> class_picture(const SegmentedPage& page) {
  const Array3<std::uint8_t>& grey = page.prepared.resized;
  Array3<std::uint8_t> out(grey.rows, grey.cols, 3);
  // Stems and rests, heads, clefs and keys, staff lines, connectors.
  const std::pair<const Array2<std::uint8_t>*, std::array<std::uint8_t, 3>> classes[] = {
      {&page.layers.stems_rests, {0, 160, 0}},
      {&page.layers.noteheads, {220, 0, 0}},
      {&page.layers.clefs_keys, {200, 0, 200}},
      {&page.layers.staff, {0, 0, 230}},
      {&page.layers.connectors, {240, 140, 0}}};
  for (std::size_t r = 0; r < grey.rows; ++r) {
    for (std::size_t c = 0; c < grey.cols; ++c) {
      // Squeezes grey into 160 to 255 so the class colours stand out: 0 gives 160, 128 gives 207,
      // 255 gives 255.
      const auto pale = static_cast<std::uint8_t>(160 + grey.at(r, c, 0) * 95 / 255);
      std::array<std::uint8_t, 3> colour{pale, pale, pale};
      // There is no break, so where masks overlap the later entry wins: a pixel in both noteheads
      // and staff ends up in the staff colour.
      for (const auto& [mask, paint] : classes)
        if (mask->at(r, c) != 0) colour = paint;
      for (std::size_t k = 0; k < 3; ++k) out.at(r, c, k) = colour[k];
    }
  }
  return out;
}

double source_row(const image::PreparedPage& page, double resized_y) {
  // Only the resized y is divided by the scale; the offsets are added unscaled. With crop y 100,
  // origin 10 and scale 0.5, y 50 gives 210.
  return page.crop_rect.y + page.origin_y + resized_y / page.scale_y;
}

}  // namespace kyv::survey
