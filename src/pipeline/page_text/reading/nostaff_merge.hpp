#pragma once
// Which boxes of the detection on the page without staff lines join the
// page's boxes: one that repeats a box of the lined page, lies outside every
// staff's lyric band, or stands beside its staff is refused; the rest follow
// the lined boxes. Also the small box and band operations of the pass.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::staff {
struct Staff;
}

namespace kyv::pipeline::page_text {

// A box's rectangle: least and greatest corner x and y.
struct BoxRect {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  bool operator==(const BoxRect&) const = default;
};
// Whether two boxes share some of their inside (touching edges do not).
inline bool boxes_overlap(const BoxRect& a, const BoxRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
BoxRect box_bounds(const TextQuad& box);
// The mean of the four corners' y, not the rectangle's centre.
double box_centre_y(const TextQuad& box);
// Bytes A to Z and a to z.
std::size_t ascii_letter_count(std::string_view text);

// A staff as the lyric bands read it, from its single-precision extent.
struct StaffRecord {
  double top = 0.0, bottom = 0.0, unit = 0.0, left = 0.0, right = 0.0;
  bool operator==(const StaffRecord&) const = default;
};
std::vector<StaffRecord> staff_records_of(const std::vector<staff::Staff>& staffs);
// By top, then bottom.
void sort_staff_records(std::vector<StaffRecord>& records);
// The first record whose band, from nostaff.lyric_into_staff units above its
// bottom line to nostaff.lyric_pad_units below the next record's top (4 units
// under the last one's bottom), holds y. The records are sorted.
std::optional<std::size_t> lyric_band_of(const std::vector<StaffRecord>& records, double y);
bool in_lyric_band(const std::vector<StaffRecord>& records, double y);

// Intersection over union at least nostaff.merge_iou, or over the smaller
// area at least nostaff.merge_contain.
bool same_detection(const BoxRect& a, const BoxRect& b);

// The lined boxes in their order, then the extras admitted, in theirs.
std::vector<TextQuad> merge_nostaff_boxes(const std::vector<TextQuad>& lined, const std::vector<TextQuad>& extra,
                                          std::vector<StaffRecord> records);

}  // namespace kyv::pipeline::page_text
