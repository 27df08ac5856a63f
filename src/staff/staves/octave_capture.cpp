/*
 * Measures the ink under a staff's opening clef and over its top line, and packs those measures
 * with a page crop into records. reading_of joins the staff's frame, the clef box from
 * find_clef_box and the band derived from both; the measuring helpers work on that Reading and the
 * page. The public functions check page and staff first, so the helpers can divide by the unit and
 * read three channels without tests of their own. capture_eights copies octave_shift and
 * octave_printed_eight as they stand, so it has to run after vocal_tenor_clefs has set them.
 */
#include "staff/staves/octave_capture.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/components.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/page_ink.hpp"

namespace kyv::staff {
namespace {

// What the reading takes of a staff: its start and end, outer lines and unit.
struct StaffFrame {
  // Page pixels, y growing downwards. top and bottom come from the first sample alone, so on a
  // sloping staff they fit the clef's end and not the far one.
  float start = 0.0f, end = 0.0f, top = 0.0f, bottom = 0.0f, unit = 0.0f;
};

// The order of ys does not matter, but start and end rely on samples running left to right. The
// negated test also turns away a NaN unit, which would spoil every later division.
std::optional<StaffFrame> frame_of(const Staff& staff) {
  if (staff.samples.empty() || staff.samples.front().ys.empty() || !(staff.unit > 0.0f)) return std::nullopt;
  const auto& ys = staff.samples.front().ys;
  const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  return StaffFrame{staff.samples.front().x, staff.samples.back().x, *lo, *hi, staff.unit};
}

using detail::pixel_bound;

// Half-open pixel ranges. The bounds are unsigned, so empty() must be asked before a width or
// height is taken: x1 - x0 would wrap to a huge value if x0 were larger.
struct Window {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Window window_of(const Array3<std::uint8_t>& page, float x0, float x1, float y0, float y1) {
  return Window{pixel_bound(x0, page.cols), pixel_bound(x1, page.cols), pixel_bound(y0, page.rows),
                pixel_bound(y1, page.rows)};
}

// Compares the Rec. 601 luma of the first three channels; a pixel exactly at the threshold is not
// ink. It holds a reference, so the page must outlive it.
class InkTest {
 public:
  InkTest(const Array3<std::uint8_t>& page, float threshold) : page_(page), threshold_(threshold) {}
  bool operator()(std::size_t r, std::size_t c) const {
    const std::uint8_t* px = &page_.data[(r * page_.cols + c) * page_.channels];
    return 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2] < threshold_;
  }

 private:
  const Array3<std::uint8_t>& page_;
  float threshold_;
};

struct Reading {
  StaffFrame frame;
  ClefBounds clef;
  EightBand band;
};

std::optional<Reading> reading_of(const Staff& staff, const std::vector<RotatedBoundingBox>& clefs) {
  const auto frame = frame_of(staff);
  if (!frame) return std::nullopt;
  const auto clef = find_clef_box(staff, clefs);
  if (!clef) return std::nullopt;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const float u = frame->unit;
  // Both vertical bounds hang from the bottom line, not from the clef box. With bottom 200, unit
  // 10 and factors of, say, 1 and 3, the band covers rows 210 to 230 however far down the box
  // reaches.
  EightBand band{clef->left - t.band_pad_x_units * u, clef->right + t.band_pad_x_units * u,
                 frame->bottom + t.band_top_units * u, frame->bottom + t.band_bottom_units * u};
  return Reading{*frame, *clef, band};
}

bool readable(const Array3<std::uint8_t>& page) { return page.channels >= 3 && !page.empty(); }

float density_in(const Array3<std::uint8_t>& page, const Reading& r) {
  const Window w = window_of(page, r.band.x0, r.band.x1, r.band.y0, r.band.y1);
  // Without this return an empty window would divide by zero below.
  if (w.empty()) return 0.0f;
  const InkTest ink(page, octave_clef_thresholds().ink_threshold);
  std::size_t count = 0;
  for (std::size_t y = w.y0; y < w.y1; ++y)
    for (std::size_t x = w.x0; x < w.x1; ++x) count += ink(y, x) ? 1 : 0;
  return static_cast<float>(count) / static_cast<float>((w.x1 - w.x0) * (w.y1 - w.y0));
}

// Scans each row run by run until one proves a bowl. With run_min 6 and gap_max 5, ink in columns
// 10-11 and 15-16 counts: neither run is wide, but the second starts 3 blank columns after the
// first has ended.
float bowl_share_in(const Array3<std::uint8_t>& page, const Reading& r) {
  const Window w = window_of(page, r.band.x0, r.band.x1, r.band.y0, r.band.y1);
  if (w.empty()) return 0.0f;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const InkTest ink(page, t.ink_threshold);
  const float run_min = t.bowl_run_units * r.frame.unit;
  const float gap_max = t.bowl_gap_units * r.frame.unit;
  std::size_t rows_with_bowl = 0;
  for (std::size_t y = w.y0; y < w.y1; ++y) {
    bool bowl = false;
    std::optional<std::size_t> previous_end;
    std::size_t x = w.x0;
    while (!bowl && x < w.x1) {
      if (!ink(y, x)) {
        ++x;
        continue;
      }
      const std::size_t start = x;
      while (x < w.x1 && ink(y, x)) ++x;
      const bool wide = static_cast<float>(x - start) >= run_min;
      // A run cut by the window's right edge may be anything beyond it: only
      // its own width counts. Otherwise the crown or waist of an 8 is one wide
      // run, and the two sides of a loop are two runs close together.
      if (x == w.x1) {
        bowl = wide;
        break;
      }
      if (wide || (previous_end && static_cast<float>(start - *previous_end) <= gap_max)) bowl = true;
      // One past the run's last column, so start - previous_end is the number of blank columns
      // between two runs.
      previous_end = x;
    }
    rows_with_bowl += bowl ? 1 : 0;
  }
  return static_cast<float>(rows_with_bowl) / static_cast<float>(w.y1 - w.y0);
}

// Labels the ink of a window set apart from the band, then keeps the pieces that touch the band's
// middle columns. Ink further down that is not joined to such a piece adds nothing, while a stroke
// that carries on downwards raises the result, at most to the window's lower end.
float reach_in(const Array3<std::uint8_t>& page, const Reading& r) {
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const float u = r.frame.unit;
  const Window grow = window_of(page, r.band.x0, r.band.x1, r.frame.bottom + t.reach_top_units * u,
                                r.frame.bottom + t.reach_cap_units * u);
  if (grow.empty()) return 0.0f;
  const Window band = window_of(page, r.band.x0, r.band.x1, r.band.y0, r.band.y1);
  const float inset = (r.band.x1 - r.band.x0) * t.reach_seed_inset_frac;
  // Only the columns of this window are used; its rows are placeholders.
  const Window seeds = window_of(page, r.band.x0 + inset, r.band.x1 - inset, 0.0f, 0.0f);
  const InkTest ink(page, t.ink_threshold);

  // The ink eight-connected, inside the window, to any seed: its lowest row.
  const std::size_t gw = grow.x1 - grow.x0, gh = grow.y1 - grow.y0;
  std::vector<std::uint8_t> mask(gw * gh, 0);
  for (std::size_t y = grow.y0; y < grow.y1; ++y)
    for (std::size_t x = grow.x0; x < grow.x1; ++x) mask[(y - grow.y0) * gw + (x - grow.x0)] = ink(y, x);
  std::vector<std::int32_t> labels;
  const std::vector<image::MaskComponent> pieces =
      image::connected_components(mask, gh, gw, image::Connectivity::eight, &labels);
  std::optional<std::size_t> lowest;
  // Seeds must lie in both windows, since labels covers the grow window alone and is indexed from
  // its corner.
  for (std::size_t y = std::max(band.y0, grow.y0); y < std::min(band.y1, grow.y1); ++y)
    for (std::size_t x = std::max(seeds.x0, grow.x0); x < std::min(seeds.x1, grow.x1); ++x) {
      const std::int32_t label = labels[(y - grow.y0) * gw + (x - grow.x0)];
      if (label < 0) continue;
      const image::MaskComponent& piece = pieces[static_cast<std::size_t>(label)];
      // piece.y counts from the top of the grow window; adding grow.y0 gives the page row.
      const std::size_t bottom =
          grow.y0 + static_cast<std::size_t>(piece.y) + static_cast<std::size_t>(piece.height) - 1;
      lowest = std::max(lowest.value_or(0), bottom);
    }
  if (!lowest) return 0.0f;
  // Adding 1 takes the lower edge of the row: lowest 229 with bottom 200 and unit 10 gives 30 / 10
  // = 3 units.
  return (static_cast<float>(*lowest) + 1.0f - r.frame.bottom) / u;
}

// Climbs row by row from a start set off from the top line and stops at the first row without ink,
// so a blank start row gives 0 even with ink higher up. With top 100, unit 10 and unbroken ink up
// to row 85 it returns 1.5.
float rise_of_ink(const Array3<std::uint8_t>& page, const StaffFrame& f, float left_x, float right_x) {
  const OctaveClefThresholds& t = octave_clef_thresholds();
  const double start = std::round(static_cast<double>(f.top - t.ink_above_start_units * f.unit));
  // Checked while still a double, because the ink test does no bounds check of its own.
  if (start < 0.0 || start >= static_cast<double>(page.rows)) return 0.0f;
  const std::size_t x0 = pixel_bound(left_x, page.cols), x1 = pixel_bound(right_x, page.cols);
  const float limit = f.top - t.ink_above_reach_units * f.unit;
  const InkTest ink(page, t.ink_threshold);
  std::optional<std::size_t> last;
  // y is signed so that the loop can step past row 0 and end; an unsigned one would wrap.
  for (auto y = static_cast<std::ptrdiff_t>(start); y >= 0 && static_cast<float>(y) > limit; --y) {
    bool any = false;
    for (std::size_t x = x0; x < x1 && !any; ++x) any = ink(static_cast<std::size_t>(y), x);
    if (!any) break;
    last = static_cast<std::size_t>(y);
  }
  if (!last) return 0.0f;
  return (f.top - static_cast<float>(*last)) / f.unit;
}

// The clef's rise over the top line: its box or its ink, whichever is higher.
float clef_rise(const Array3<std::uint8_t>& page, const Reading& r) {
  // vocal_tenor_clefs builds the same maximum for itself. Change both together, or the records no
  // longer show the rise its decision was based on.
  return std::max((r.frame.top - r.clef.top) / r.frame.unit, rise_of_ink(page, r.frame, r.clef.left, r.clef.right));
}

}  // namespace

std::optional<ClefBounds> find_clef_box(const Staff& staff, const std::vector<RotatedBoundingBox>& clefs) {
  const auto f = frame_of(staff);
  if (!f) return std::nullopt;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  std::optional<ClefBounds> best;
  for (const RotatedBoundingBox& box : clefs) {
    const auto [x0, y0, x1, y1] = box.to_aabb();
    const float cx = (x0 + x1) / 2.0f, cy = (y0 + y1) / 2.0f;
    // The box's centre is tested, not its edges, so a large clef may jut out past the margins.
    const bool at_start =
        cx >= f->start - t.clef_search_left_units * f->unit && cx <= f->start + t.clef_search_right_units * f->unit;
    const bool between =
        cy >= f->top - t.clef_search_y_units * f->unit && cy <= f->bottom + t.clef_search_y_units * f->unit;
    if (!at_start || !between) continue;
    // Strictly taller, so the first of equally tall boxes stays.
    if (!best || y1 - y0 > best->bottom - best->top) best = ClefBounds{x0, y0, x1, y1};
  }
  return best;
}

std::optional<EightBand> eight_band(const Staff& staff, const std::vector<RotatedBoundingBox>& clefs) {
  const auto r = reading_of(staff, clefs);
  if (!r) return std::nullopt;
  return r->band;
}

float eight_band_density(const Array3<std::uint8_t>& page, const Staff& staff,
                         const std::vector<RotatedBoundingBox>& clefs) {
  // A share cannot be negative, so -1 keeps "not measured" apart from a band without ink.
  const auto r = readable(page) ? reading_of(staff, clefs) : std::nullopt;
  return r ? density_in(page, *r) : -1.0f;
}

float eight_band_bowl_share(const Array3<std::uint8_t>& page, const Staff& staff,
                            const std::vector<RotatedBoundingBox>& clefs) {
  const auto r = readable(page) ? reading_of(staff, clefs) : std::nullopt;
  return r ? bowl_share_in(page, *r) : -1.0f;
}

float eight_reach(const Array3<std::uint8_t>& page, const Staff& staff, const std::vector<RotatedBoundingBox>& clefs) {
  const auto r = readable(page) ? reading_of(staff, clefs) : std::nullopt;
  return r ? reach_in(page, *r) : -1.0f;
}

// Needs no clef box, and answers 0 rather than -1 for an unusable page or staff, so callers can
// put the value straight into a maximum.
float ink_above_staff(const Array3<std::uint8_t>& page, const Staff& staff, float left_x, float right_x) {
  const auto f = frame_of(staff);
  if (!f || !readable(page)) return 0.0f;
  return rise_of_ink(page, *f, left_x, right_x);
}

std::vector<EightCapture> capture_eights(const Array3<std::uint8_t>& page, const std::vector<RotatedBoundingBox>& clefs,
                                         const std::vector<Staff>& staves, bool octave_eight_light) {
  std::vector<EightCapture> out;
  if (!readable(page)) return out;
  const OctaveClefThresholds& t = octave_clef_thresholds();
  for (std::size_t i = 0; i < staves.size(); ++i) {
    const Staff& staff = staves[i];
    const auto r = reading_of(staff, clefs);
    // A skipped staff leaves no gap in out, so a record's place is not its staff index; the staff
    // field holds that.
    if (!r) continue;
    const float u = r->frame.unit;
    // With unit 10, a staff starting at 100 and a clef from 110 to 140, the columns run from 70 to
    // 180 before they are fitted to the page.
    const Window w =
        window_of(page, std::min(r->frame.start, r->clef.left) - 3.0f * u, r->clef.right + 4.0f * u,
                  std::min(r->frame.top, r->clef.top) - 5.0f * u, std::max(r->frame.bottom, r->clef.bottom) + 5.0f * u);
    EightCapture c;
    c.staff = i;
    c.origin_x = w.x0;
    c.origin_y = w.y0;
    // An empty window still yields a record, just without a filled crop.
    if (!w.empty()) {
      c.crop = Array3<std::uint8_t>(w.y1 - w.y0, w.x1 - w.x0, 3);
      for (std::size_t y = w.y0; y < w.y1; ++y)
        for (std::size_t x = w.x0; x < w.x1; ++x)
          for (std::size_t k = 0; k < 3; ++k) c.crop.at(y - w.y0, x - w.x0, k) = page.at(y, x, k);
    }
    // The window's whole-pixel origin is subtracted, not the unrounded bound, so that positions
    // match the crop's pixels. end_x may lie beyond the crop, which covers only the clef's
    // surroundings.
    const float ox = static_cast<float>(w.x0), oy = static_cast<float>(w.y0);
    c.unit = u;
    c.start_x = r->frame.start - ox;
    c.end_x = r->frame.end - ox;
    for (float y : staff.samples.front().ys) c.lines.push_back(y - oy);
    c.clef = ClefBounds{r->clef.left - ox, r->clef.top - oy, r->clef.right - ox, r->clef.bottom - oy};
    c.density = density_in(page, *r);
    c.bowl = bowl_share_in(page, *r);
    c.rise = clef_rise(page, *r);
    // The same gate as light in vocal_tenor_clefs. A reach of 0 can therefore also mean that it
    // was not measured.
    c.reach = octave_eight_light && c.density >= t.light_density_threshold ? reach_in(page, *r) : 0.0f;
    c.eight = staff.octave_printed_eight;
    c.shift = staff.octave_shift;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace kyv::staff
