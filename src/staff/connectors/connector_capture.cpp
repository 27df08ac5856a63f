/*
 * Crops the page round the left edge of each usable system and restates its boxes and staves
 * relative to the crop's corner. connector_captures screens the groups first, because
 * capture_group reads the first staff and scales its margins by that staff's unit. Kind names are
 * copied from the staves as they stand, so read_connectors has to run before the capture for its
 * reads to show.
 */
#include "staff/connectors/connector_capture.hpp"

#include <algorithm>

#include "staff/connectors/connector_ink.hpp"

namespace kyv::staff {
namespace {

ConnectorCapture capture_group(const Array3<std::uint8_t>& page, const MultiStaff& group, std::size_t index) {
  const float u = group.staves.front().unit;
  float bottom = 0.0f, top = 1e9f, left = 1e9f, right = 0.0f;
  for (const RotatedBoundingBox& b : group.connectors) {
    bottom = std::max(bottom, b.cy + b.height / 2.0f);
    top = std::min(top, b.cy - b.height / 2.0f);
    left = std::min(left, b.cx - b.width / 2.0f);
  }
  for (const Staff& s : group.staves) {
    bottom = std::max(bottom, s.max_y);
    top = std::min(top, s.min_y);
    // The largest start among the staves, so the crop also reaches past the start of the most
    // indented one.
    right = std::max(right, s.min_x);
  }
  // With u 10, left 100 and right 130 the crop takes columns 60 to 249; page_bound holds both ends
  // to the page.
  const std::size_t c0 = detail::page_bound(left - 4.0f * u, page.cols);
  const std::size_t c1 = detail::page_bound(right + 12.0f * u, page.cols);
  const std::size_t r0 = detail::page_bound(top - 5.0f * u, page.rows);
  const std::size_t r1 = detail::page_bound(bottom + 5.0f * u, page.rows);

  ConnectorCapture cap;
  cap.group = index;
  cap.origin_x = c0;
  cap.origin_y = r0;
  cap.unit = u;
  // The size test comes before the subtraction, since unsigned indices would wrap if a range came
  // out reversed.
  cap.crop = Array3<std::uint8_t>(r1 > r0 ? r1 - r0 : 0, c1 > c0 ? c1 - c0 : 0, 3, 255);
  // A grey page gives its one channel to all three.
  if (page.channels > 0)
    for (std::size_t r = 0; r < cap.crop.rows; ++r)
      for (std::size_t c = 0; c < cap.crop.cols; ++c)
        for (std::size_t k = 0; k < 3; ++k)
          cap.crop.at(r, c, k) = page.at(r0 + r, c0 + c, std::min(k, page.channels - 1));

  // The rounded and clamped corner is subtracted, not the float bound, so coordinates match the
  // crop's pixels.
  const float ox = static_cast<float>(c0), oy = static_cast<float>(r0);
  for (const RotatedBoundingBox& b : group.connectors)
    cap.boxes.push_back({b.cx - b.width / 2.0f - ox, b.cx + b.width / 2.0f - ox, b.cy - b.height / 2.0f - oy,
                         b.cy + b.height / 2.0f - oy});
  for (const Staff& s : group.staves) {
    CapturedStaff cs;
    if (!s.samples.empty())
      for (float y : s.samples.front().ys) cs.lines.push_back(y - oy);
    cs.unit = s.unit;
    cs.start_x = s.min_x - ox;
    cs.end_x = s.max_x - ox;
    cs.top = s.min_y - oy;
    cs.bottom = s.max_y - oy;
    cs.read = connector_kind_name(s.connector_kind);
    cap.staffs.push_back(std::move(cs));
  }
  return cap;
}

}  // namespace

std::vector<ConnectorCapture> connector_captures(const Array3<std::uint8_t>& page,
                                                 const std::vector<MultiStaff>& systems) {
  std::vector<ConnectorCapture> out;
  for (std::size_t g = 0; g < systems.size(); ++g) {
    const MultiStaff& group = systems[g];
    // Written as a negation so that a unit that is not a number is refused too.
    if (group.staves.empty() || group.connectors.empty() || !(group.staves.front().unit > 0.0f)) continue;
    out.push_back(capture_group(page, group, g));
  }
  return out;
}

}  // namespace kyv::staff
