/*
 * Decides for each staff whether its opening clef carries a printed 8, and separately records how
 * far that clef extends past the outer lines. vocal_tenor_clefs clears a staff's earlier result,
 * takes the clef box and the band measures from octave_capture, and writes shift, flag and band so
 * that they agree. clef_dots searches the pieces from ink_islands for a stacked pair, but here its
 * answer goes only into the log. measure_clef_extents needs none of those results and can run
 * without a page.
 */
#include "staff/staves/octave_clefs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "image/components.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/page_ink.hpp"

namespace kyv::staff {
namespace {

// What the reading takes of a staff: its outer lines and unit.
struct Lines {
  float top = 0.0f, bottom = 0.0f, unit = 0.0f;
};

// Applies the same conditions as frame_of in octave_capture.cpp, so a staff refused here gets no
// clef box either.
std::optional<Lines> lines_of(const Staff& s) {
  if (s.samples.empty() || s.samples.front().ys.empty() || !(s.unit > 0.0f)) return std::nullopt;
  const auto& ys = s.samples.front().ys;
  const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  return Lines{*lo, *hi, s.unit};
}

using detail::pixel_bound;

}  // namespace

// Width and height are tested separately, limits included, so a thin dash fails on its height even
// when its width fits.
bool is_dot_sized(const InkIsland& island, float unit) {
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const float lo = t.dot_min_units * unit, hi = t.dot_max_units * unit;
  return lo <= island.width && island.width <= hi && lo <= island.height && island.height <= hi;
}

// Labels only the window, so a shape crossing its edge is measured by the part inside. The touches
// flags let a caller turn away pieces cut at the left or right; nothing marks a cut at the top or
// bottom.
std::vector<InkIsland> ink_islands(const Array3<std::uint8_t>& page, float fx0, float fx1, float fy0, float fy1) {
  std::vector<InkIsland> out;
  if (!detail::colour_page(page)) return out;
  const std::size_t x0 = pixel_bound(fx0, page.cols), x1 = pixel_bound(fx1, page.cols);
  const std::size_t y0 = pixel_bound(fy0, page.rows), y1 = pixel_bound(fy1, page.rows);
  if (x0 >= x1 || y0 >= y1) return out;
  const float threshold = octave_clef_thresholds().ink_threshold;
  const std::size_t w = x1 - x0, h = y1 - y0;
  std::vector<std::uint8_t> ink(w * h, 0);
  for (std::size_t r = y0; r < y1; ++r)
    for (std::size_t c = x0; c < x1; ++c) ink[(r - y0) * w + (c - x0)] = detail::luminance(page, r, c) < threshold;
  for (const image::MaskComponent& m : image::connected_components(ink, h, w, image::Connectivity::eight)) {
    // Pixel sums are whole numbers well inside a double's exact range.
    const auto n = static_cast<double>(m.area);
    // Moves the sum from window to page columns by adding x0 once per pixel. Pixels at window
    // columns 2, 3 and 4 with x0 100 give 9 + 300 = 309, and 309 / 3 = 103.
    const auto sx = static_cast<double>(m.sum_x + static_cast<std::int64_t>(x0) * m.area);
    const auto sy = static_cast<double>(m.sum_y + static_cast<std::int64_t>(y0) * m.area);
    out.push_back({static_cast<float>(sx / n), static_cast<float>(sy / n), static_cast<float>(m.width),
                   static_cast<float>(m.height), m.x == 0,
                   static_cast<std::size_t>(m.x) + static_cast<std::size_t>(m.width) == w});
  }
  return out;
}

bool clef_dots(const Array3<std::uint8_t>& page, const Staff& staff, const std::vector<RotatedBoundingBox>& clefs,
               bool dot_island) {
  const auto lines = lines_of(staff);
  const auto clef = find_clef_box(staff, clefs);
  if (!lines || !clef || !detail::colour_page(page)) return false;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const float u = lines->unit;
  // One unit above the bottom line lies the second line from below, the G line of a treble clef:
  // bottom 200 and unit 10 give 190.
  const float g = lines->bottom - u;
  const float x0 = clef->left + (clef->right - clef->left) * t.dot_x0_frac;
  const float x1 = clef->right + t.dot_x_right_units * u;
  const float y0 = g - t.dot_y_extent_units * u, y1 = g + t.dot_y_extent_units * u;
  const std::size_t px0 = pixel_bound(x0, page.cols), px1 = pixel_bound(x1, page.cols);
  const std::size_t py0 = pixel_bound(y0, page.rows), py1 = pixel_bound(y1, page.rows);
  if (px0 >= px1 || py0 >= py1) return false;
  // Compares with the pixel bounds, half-open like the window, and not with the unrounded x0 to
  // y1.
  auto inside = [&](const InkIsland& i) {
    return i.cx >= static_cast<float>(px0) && i.cx < static_cast<float>(px1) && i.cy >= static_cast<float>(py0) &&
           i.cy < static_cast<float>(py1);
  };
  std::vector<InkIsland> dots;
  // A shape cut by the window's side can pass for a dot. Widening by the largest dot size shows
  // more of it, so it turns out too big or touches the new side and is dropped. inside() then
  // keeps the centres to the original window.
  if (dot_island) {
    const float widen = t.dot_max_units * u;
    for (const InkIsland& i : ink_islands(page, x0 - widen, x1 + widen, y0, y1))
      if (!i.touches_left && !i.touches_right && is_dot_sized(i, u) && inside(i)) dots.push_back(i);
  } else {
    for (const InkIsland& i : ink_islands(page, x0, x1, y0, y1))
      if (is_dot_sized(i, u)) dots.push_back(i);
  }
  for (std::size_t a = 0; a < dots.size(); ++a)
    for (std::size_t b = a + 1; b < dots.size(); ++b) {
      // Islands come in raster order of their first pixel, which need not be the order of their
      // centres, so each pair is sorted by cy.
      const InkIsland& upper = dots[a].cy <= dots[b].cy ? dots[a] : dots[b];
      const InkIsland& lower = dots[a].cy <= dots[b].cy ? dots[b] : dots[a];
      const float sep = lower.cy - upper.cy;
      // The dots must line up, clear the G line on either side and stand neither too close nor too
      // far apart. With g 190 and unit 10, centres at 185 and 195 are each 0.5 units clear and 1
      // unit apart.
      if (std::fabs(upper.cx - lower.cx) <= t.dot_align_units * u && g - upper.cy >= t.dot_clear_units * u &&
          lower.cy - g >= t.dot_clear_units * u && sep >= t.dot_sep_min_units * u && sep <= t.dot_sep_max_units * u)
        return true;
    }
  return false;
}

std::vector<std::string> vocal_tenor_clefs(const Array3<std::uint8_t>& page,
                                           const std::vector<RotatedBoundingBox>& clefs, std::vector<Staff>& staves,
                                           bool bowl_switch, bool light_switch, bool dot_island, bool debug) {
  std::vector<std::string> log;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  for (std::size_t i = 0; i < staves.size(); ++i) {
    Staff& s = staves[i];
    // Cleared before any continue, so a staff without a clef or a usable page does not keep the
    // result of an earlier run.
    s.octave_shift = 0;
    s.octave_printed_eight = false;
    s.eight_band.reset();
    const auto lines = lines_of(s);
    const auto clef = find_clef_box(s, clefs);
    if (!lines || !clef || !detail::colour_page(page)) continue;
    const float density = eight_band_density(page, s, clefs);
    const float bowl = eight_band_bowl_share(page, s, clefs);
    // The higher of box and ink, so a box drawn too low does not hide a clef that climbs over the
    // top line.
    const float rise =
        std::max((lines->top - clef->top) / lines->unit, ink_above_staff(page, s, clef->left, clef->right));
    const bool light = light_switch && density >= t.light_density_threshold;
    const float reach = light ? eight_reach(page, s, clefs) : 0.0f;
    const bool bowled = bowl >= t.bowl_rows_min_frac;
    // A clef that does not rise far enough over the top line is ruled out whatever lies beneath
    // it. Dense ink then suffices, with a bowl if bowl_switch asks for one. Fainter ink must show
    // a bowl even with that switch off, and its reach must pass the band's top yet end by
    // reach_max_units, which excludes strokes that run on down.
    const bool eight =
        rise >= t.eight_rise_min_units && (!bowl_switch || bowled) &&
        (density > t.density_threshold || (light && bowled && reach > t.band_top_units && reach <= t.reach_max_units));
    // The dots decide nothing: they are looked for only for the debug line.
    const bool dots = debug && clef_dots(page, s, clefs, dot_island);
    // Only the printed 8 lowers the staff: two dots found beside a plain
    // treble clef would put a whole part an octave wrong.
    s.octave_shift = eight ? -1 : 0;
    s.octave_printed_eight = eight;
    if (eight) s.eight_band = eight_band(s, clefs);
    // Staves that come near the light threshold are logged too, so refused cases can be seen. A
    // reach of 0.00 may mean that it was not measured.
    if (debug && (eight || dots || density >= t.light_density_threshold)) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "vocal_tenor staff %zu: eight=%s dots=%s density=%.3f bowl=%.2f reach=%.2fu rise=%.2fu shift=%d", i,
                    eight ? "true" : "false", dots ? "true" : "false", density, bowl, reach, rise, s.octave_shift);
      log.emplace_back(buf);
    }
  }
  return log;
}

void measure_clef_extents(const Array3<std::uint8_t>* page, const std::vector<RotatedBoundingBox>& clefs,
                          std::vector<Staff>& staves) {
  for (Staff& s : staves) {
    // Cleared first, so a staff that has lost its clef box does not keep an old extent.
    s.clef_extent.reset();
    const auto lines = lines_of(s);
    const auto clef = find_clef_box(s, clefs);
    if (!lines || !clef) continue;
    ClefExtent e;
    // Signed, with y growing downwards: a clef top at 85 over a top line at 100 with unit 10 gives
    // -1.5, while a positive bottom_units hangs below the staff. rise_units counts the other way,
    // upwards as positive.
    e.top_units = (clef->top - lines->top) / lines->unit;
    e.bottom_units = (clef->bottom - lines->bottom) / lines->unit;
    if (page) e.rise_units = ink_above_staff(*page, s, clef->left, clef->right);
    s.clef_extent = e;
  }
}

}  // namespace kyv::staff
