/*
 * Reduces quads to upright rectangles and staffs to plain records, then uses both to decide which
 * extra boxes may follow the lined ones. An extra passes the overlap test first, then the band,
 * side and width tests, which need the staff that lyric_band_of finds. That lookup walks sorted
 * records: the merge sorts its own copy, while other callers sort beforehand. No state is kept
 * between calls.
 */
#include "pipeline/page_text/reading/nostaff_merge.hpp"

#include <algorithm>

#include "pipeline/page_text/base/thresholds.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {
namespace {

double area_of(const BoxRect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0); }

}  // namespace

BoxRect box_bounds(const TextQuad& box) {
  // Starting from a real corner makes the result right for any corner order and for negative
  // coordinates.
  BoxRect r{box.corners[0].x, box.corners[0].y, box.corners[0].x, box.corners[0].y};
  for (const QuadPoint& p : box.corners) {
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  }
  return r;
}

double box_centre_y(const TextQuad& box) {
  return (box.corners[0].y + box.corners[1].y + box.corners[2].y + box.corners[3].y) / 4.0;
}

std::size_t ascii_letter_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }));
}

std::vector<StaffRecord> staff_records_of(const std::vector<staff::Staff>& staffs) {
  std::vector<StaffRecord> out;
  out.reserve(staffs.size());
  for (const staff::Staff& s : staffs) out.push_back({s.min_y, s.max_y, s.unit, s.min_x, s.max_x});
  return out;
}

void sort_staff_records(std::vector<StaffRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const StaffRecord& a, const StaffRecord& b) {
    return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
  });
}

std::optional<std::size_t> lyric_band_of(const std::vector<StaffRecord>& records, double y) {
  const NostaffThresholds& t = nostaff_thresholds();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const StaffRecord& s = records[i];
    // Both ends count as inside, and where two bands overlap the upper staff wins because the scan
    // stops at its first hit. A last staff with bottom 200 and unit 10 reaches down to 240.
    const double from = s.bottom - t.lyric_into_staff * s.unit;
    const double to =
        i + 1 < records.size() ? records[i + 1].top + t.lyric_pad_units * s.unit : s.bottom + 4.0 * s.unit;
    if (y >= from && y <= to) return i;
  }
  return std::nullopt;
}

bool in_lyric_band(const std::vector<StaffRecord>& records, double y) { return lyric_band_of(records, y).has_value(); }

bool same_detection(const BoxRect& a, const BoxRect& b) {
  const NostaffThresholds& t = nostaff_thresholds();
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // Both sides are tested, since two negative gaps would multiply into a positive area for boxes
  // that lie apart.
  const double inter = w > 0 && h > 0 ? w * h : 0.0;
  const double uni = area_of(a) + area_of(b) - inter;
  const double smaller = std::min(area_of(a), area_of(b));
  const double iou = uni > 0 ? inter / uni : 0.0;
  // Catches a fragment inside a long box: 10 by 10 within 100 by 20 gives an IoU of 0.05 but a
  // containment of 1. A box without area scores 0 in both.
  const double contain = smaller > 0 ? inter / smaller : 0.0;
  return iou >= t.merge_iou || contain >= t.merge_contain;
}

std::vector<TextQuad> merge_nostaff_boxes(const std::vector<TextQuad>& lined, const std::vector<TextQuad>& extra,
                                          std::vector<StaffRecord> records) {
  const NostaffThresholds& t = nostaff_thresholds();
  sort_staff_records(records);
  std::vector<BoxRect> lined_rects;
  lined_rects.reserve(lined.size());
  for (const TextQuad& b : lined) lined_rects.push_back(box_bounds(b));
  std::vector<TextQuad> out = lined;
  for (const TextQuad& e : extra) {
    const BoxRect r = box_bounds(e);
    // Extras are compared with the lined boxes, not with one another.
    if (std::any_of(lined_rects.begin(), lined_rects.end(), [&](const BoxRect& l) { return same_detection(r, l); }))
      continue;
    const std::optional<std::size_t> band = lyric_band_of(records, box_centre_y(e));
    if (!band) continue;
    const StaffRecord& s = records[*band];
    const double cx = (r.x0 + r.x1) / 2.0;
    if (cx < s.left || cx > s.right) continue;
    // A limit of zero or less switches the width test off.
    if (t.min_extra_width_units > 0 && r.x1 - r.x0 < t.min_extra_width_units * s.unit) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
