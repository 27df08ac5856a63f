/*
 * Turns staff positions of the work image into lengths on the source page and sums them up as
 * margins, distances and measure widths. measure_page_layout comes first; measure_widths_by_system
 * divides by the staff space it found and gives nothing without one. Both go through page_x and
 * page_y, which undo scale and offsets but no turn, while page_point also undoes the turn.
 */
#include "pipeline/page_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "musicxml/streams/score_defaults.hpp"
#include "core/median.hpp"
#include "core/print_units.hpp"
#include "image/flatten.hpp"
#include "staff/base/units.hpp"

namespace kyv::pipeline {

namespace {

// The extent of one five-line staff in source page pixels, with the index of its system.
struct Box {
  double top, bottom, left, right;
  std::size_t system;
};

// A pixel length in millimetres; negative counts as 0, lengths below a
// millionth of a millimetre are 0.
double clamped_mm(double pixels, double dpi) {
  const double mm = std::max(0.0, pixels) / dpi * core::kMmPerInch;
  return mm < 0.000001 ? 0.0 : mm;
}

bool five_line(const staff::Staff& s) { return s.kind == staff::StaffKind::five_line; }

}  // namespace

namespace {

double picture_x(const PageFrame& f, double x) { return x / (f.scale_x == 0 ? 1.0 : f.scale_x); }
double picture_y(const PageFrame& f, double y) { return y / (f.scale_y == 0 ? 1.0 : f.scale_y); }

}  // namespace

double page_x(const PageFrame& f, double x) { return picture_x(f, x) + f.origin_x + f.crop_x + f.trim_left; }
double page_y(const PageFrame& f, double y) { return picture_y(f, y) + f.origin_y + f.crop_y + f.trim_top; }

bool turned(const PageFrame& f) { return !turn_of(f).none(); }

PagePoint page_point(const PageFrame& f, const image::flatten::Turn& turn, double x, double y) {
  if (turn.none()) return {page_x(f, x), page_y(f, y)};
  // The turn lies between the two other steps: it is about the crop's centre on the prepared page,
  // so the scale must be undone before it and the offsets added after it.
  const auto [sx, sy] = turn.source(picture_x(f, x), picture_y(f, y));
  return {sx + f.origin_x + f.crop_x + f.trim_left, sy + f.origin_y + f.crop_y + f.trim_top};
}

PagePoint page_point(const PageFrame& f, double x, double y) { return page_point(f, turn_of(f), x, y); }

std::optional<double> pdf_of(const PageFrame& f, double page_value) {
  // The negated comparison also refuses a resolution that is not a number. At 300 dpi a value of
  // 600 gives 144 points.
  if (!f.dpi_given || !(f.dpi > 0)) return std::nullopt;
  return page_value * 72.0 / f.dpi;
}

musicxml::MeasuredPageLayout measure_page_layout(const PageFrame& frame,
                                                 const std::vector<staff::MultiStaff>& systems) {
  if (!frame.dpi_given || !(frame.dpi > 0)) return {};
  std::vector<double> units;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (const float u = staff::staff_unit(s); five_line(s) && u > 0) units.push_back(u);
  // Other kinds of staves set the unit only when no five-line staff has one.
  if (units.empty())
    for (const staff::MultiStaff& system : systems)
      for (const staff::Staff& s : system.staves)
        if (const float u = staff::staff_unit(s); u > 0) units.push_back(u);
  musicxml::MeasuredPageLayout layout =
      musicxml::base_page_layout(frame.width, frame.height, units, frame.dpi, frame.scale_y);
  if (!layout.valid) return layout;

  std::vector<Box> boxes;
  for (std::size_t k = 0; k < systems.size(); ++k)
    for (const staff::Staff& s : systems[k].staves)
      if (five_line(s))
        boxes.push_back(
            {page_y(frame, s.min_y), page_y(frame, s.max_y), page_x(frame, s.min_x), page_x(frame, s.max_x), k});
  // Sorting by top makes neighbours in the list neighbours down the page, which the gaps below
  // depend on.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
  if (boxes.empty()) return layout;

  std::vector<double> lefts, rights;
  double top = boxes.front().top, bottom = frame.height - boxes.front().bottom;
  for (const Box& b : boxes) {
    lefts.push_back(b.left);
    rights.push_back(frame.width - b.right);
    top = std::min(top, b.top);
    bottom = std::min(bottom, frame.height - b.bottom);
  }
  // Medians keep one indented staff from moving the side margins: lefts of 100, 100 and 180 give
  // 100. Top and bottom use the outermost staff instead.
  layout.left_margin_mm = clamped_mm(*upper_median(lefts), frame.dpi);
  layout.right_margin_mm = clamped_mm(*upper_median(rights), frame.dpi);
  layout.top_margin_mm = clamped_mm(top, frame.dpi);
  layout.bottom_margin_mm = clamped_mm(bottom, frame.dpi);

  if (boxes.size() >= 2 && layout.staff_space_mm > 0) {
    std::vector<double> system_gaps, staff_gaps;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      const double gap = boxes[i].top - boxes[i - 1].bottom;
      // Staves that overlap or stand side by side give no distance; the rest count as staff or
      // system gaps by whether both boxes share a system.
      if (!(gap > 0)) continue;
      (boxes[i].system == boxes[i - 1].system ? staff_gaps : system_gaps).push_back(gap);
    }
    if (!system_gaps.empty()) layout.system_distance_mm = clamped_mm(*upper_median(system_gaps), frame.dpi);
    if (!staff_gaps.empty()) layout.staff_distance_mm = clamped_mm(*upper_median(staff_gaps), frame.dpi);
  }
  return layout;
}

std::vector<std::vector<double>> measure_widths_by_system(const std::vector<staff::MultiStaff>& systems,
                                                          const PageFrame& frame,
                                                          const musicxml::MeasuredPageLayout& layout) {
  if (!frame.dpi_given || !(frame.dpi > 0) || !(layout.staff_space_mm > 0)) return {};
  std::vector<std::vector<double>> widths;
  for (const staff::MultiStaff& system : systems) {
    const staff::Staff* pick = nullptr;
    // The staff with the most printed bar lines speaks for its system; on a tie the first stays.
    for (const staff::Staff& s : system.staves)
      if (five_line(s) && s.printed_barlines &&
          (pick == nullptr || s.printed_barlines->size() > pick->printed_barlines->size()))
        pick = &s;
    if (pick == nullptr) return {};
    std::vector<double> xs{page_x(frame, pick->min_x)};
    for (const float x : *pick->printed_barlines) xs.push_back(page_x(frame, x));
    xs.push_back(page_x(frame, pick->max_x));
    std::sort(xs.begin(), xs.end());
    std::vector<double> kept;
    // Positions within one pixel of the last kept are dropped, so a bar line on the staff's edge
    // makes no sliver of a measure: 100, 100.5 and 400 leave 100 and 400.
    for (const double x : xs)
      if (kept.empty() || x > kept.back() + 1) kept.push_back(x);
    if (kept.size() < 2) return {};
    std::vector<double> row;
    // Four staff spaces are 40 tenths. At 300 dpi, 600 pixels are 50.8 mm; with a staff space of
    // 1.75 mm that is 50.8 / 7 * 40, about 290 tenths.
    for (std::size_t i = 1; i < kept.size(); ++i)
      row.push_back((kept[i] - kept[i - 1]) / frame.dpi * core::kMmPerInch / (4 * layout.staff_space_mm) * 40);
    widths.push_back(std::move(row));
  }
  return widths;
}

}  // namespace kyv::pipeline
