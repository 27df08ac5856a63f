#include "staff/base/contours.hpp"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "geometry/bounding_box.hpp"
#include "geometry/contour_finder.hpp"
#include "image/morphology.hpp"

namespace kyv::staff {
namespace {

geometry::ContourFinder neutral_finder(float min_area) {
  geometry::ContourFinder f;
  f.min_area = min_area;
  f.max_area = std::numeric_limits<float>::max();
  f.min_ratio = 0.0f;
  f.max_ratio = std::numeric_limits<float>::max();
  f.skip_merging = false;
  return f;
}

const Array2<std::uint8_t>& mask_or_throw(const Array2<std::uint8_t>* mask, const char* name) {
  if (!mask) throw std::invalid_argument(std::string("Step 6 was given no ") + name + " mask.");
  return *mask;
}

// A run of pixels one row thick, as a thin staff line comes out of the mask
// where the print is light: its pixel centres span no height, so the box the
// finder fits is refused as not tall. It is a line one pixel tall; a staff
// whose lines came out so lost them and was not found at all.
std::optional<RotatedBoundingBox> one_row_line(std::size_t index, geometry::Contour& contour,
                                               const geometry::ContourFinder& finder) {
  if (contour.empty()) return std::nullopt;
  const geometry::Rect r = geometry::bounding_rect(contour);
  if (r.height != 0.0f || !finder.keeps_rotated_sides(r.width, 1.0f)) return std::nullopt;
  geometry::Contours held;
  held.push_back(std::move(contour));
  RotatedBoundingBox b =
      RotatedBoundingBox::with_contours(Point{r.x + r.width / 2.0f, r.y}, {r.width, 1.0f}, 0.0f, std::move(held));
  b.contour_index = index;
  return b;
}

// The boxes of the mask's contours as the finder gives them, with every border
// pixel of each contour kept (Step 7 cuts wide staff fragments along their
// points, which a turns-only trace reduces to the corners), and lines one row
// thick kept.
std::vector<RotatedBoundingBox> staff_line_boxes(const Array2<std::uint8_t>& mask,
                                                 const geometry::ContourFinder& finder) {
  geometry::Contours contours =
      geometry::find_contours(mask, geometry::RetrievalMode::kNested, geometry::ApproxMethod::kAllPixels);
  std::vector<RotatedBoundingBox> boxes;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (auto line = one_row_line(i, contours[i], finder)) {
      boxes.push_back(std::move(*line));
    } else if (auto b = finder.process_rotated_box(i, std::move(contours[i]))) {
      boxes.push_back(std::move(*b));
    }
  }
  return boxes;
}

}  // namespace

geometry::ContourFinder staff_fragment_finder(const ContourFilterNumbers& n) {
  geometry::ContourFinder f = neutral_finder(n.staff_min_area);
  f.min_size = std::pair{n.staff_min_w, n.staff_min_h};
  f.max_size = std::pair{n.staff_max_w, n.staff_max_h};
  f.skip_merging = n.staff_skip_merging;
  return f;
}

std::vector<RotatedBoundingBox> staff_fragment_boxes(const Array2<std::uint8_t>& mask,
                                                     const ContourFilterNumbers& numbers) {
  const geometry::ContourFinder finder = staff_fragment_finder(numbers);
  // Merged boxes carry no points worth keeping, so only unmerged fragments
  // are traced with every border pixel, and only they keep lines one row thick.
  return finder.skip_merging ? staff_line_boxes(mask, finder) : finder.create_rotated_bounding_boxes(mask);
}

ContourLists contours_from_masks(const ContoursFact& fact) {
  const ContourFilterNumbers& n = fact.numbers;
  const auto& staff_mask = mask_or_throw(fact.masks.staff_fragments, "staff-fragment");
  const auto& clef_mask = mask_or_throw(fact.masks.clefs_keys, "clefs-and-keys");
  const auto& stems_mask = mask_or_throw(fact.masks.stems_rests, "stems-and-rests");
  const auto& head_mask = mask_or_throw(fact.masks.noteheads, "note-head");

  ContourLists out;

  out.staff_fragments = staff_fragment_boxes(staff_mask, n);

  geometry::ContourFinder clefs = neutral_finder(n.clef_min_area);
  clefs.min_size = std::pair{fact.clef_min.width, fact.clef_min.height};
  clefs.max_size = std::pair{n.clef_max_w, n.clef_max_h};
  out.clefs = clefs.create_rotated_bounding_boxes(clef_mask);

  const geometry::ContourFinder stems = neutral_finder(n.stems_min_area);
  out.stems = stems.create_rotated_bounding_boxes(stems_mask);

  geometry::ContourFinder heads = neutral_finder(n.notehead_min_area);
  heads.min_size = std::pair{n.notehead_min_w, n.notehead_min_h};
  heads.skip_merging = n.notehead_skip_merging;
  out.noteheads = heads.create_bounding_ellipses(head_mask);

  // A bar line broken by small gaps becomes one tall blob.
  geometry::ContourFinder bars = neutral_finder(n.bar_min_area);
  bars.min_size = std::pair{n.bar_min_w, n.bar_min_h};
  bars.skip_merging = n.bar_skip_merging;
  const Array2<std::uint8_t> dilated = image::dilate(stems_mask, static_cast<std::size_t>(n.bar_dilate_rows),
                                                     static_cast<std::size_t>(n.bar_dilate_cols));
  out.bar_lines = bars.create_rotated_bounding_boxes(dilated);

  return out;
}

}  // namespace kyv::staff
