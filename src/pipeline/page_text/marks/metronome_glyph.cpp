/*
 * Reads the note value of a metronome mark from the pixels left of its sign. read_metronome_glyph
 * cuts a window out of the page, looks for head-shaped blobs in the notehead mask or else in the
 * thresholded grey pixels, and takes the rightmost one within reach. The fill of that head,
 * together with a stem and a flag, gives the beat unit, and a small blob to its right gives the
 * dot. Blobs and crops use window coordinates, so the window's origin must be added before
 * comparing them with the mark or the staff. Where the evidence is missing or unclear, the result
 * is none instead of a guess.
 */
#include "pipeline/page_text/marks/metronome_glyph.hpp"

#include <algorithm>
#include <cmath>

#include "image/threshold.hpp"
#include "image/components.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

using image::connected_components;
using image::Connectivity;
using image::MaskComponent;

namespace {

// Keeps the window and the size limits, which are multiples of the unit, from shrinking to nothing
// when the unit is tiny or zero.
double raised(double unit) { return std::max(unit, 4.0); }

// A floor or a rounded value held within [0, limit].
std::size_t held(double v, std::size_t limit) {
  // The negated test sends NaN to 0 along with negative values. Both bounds are tested before the
  // cast, because converting a double outside the range of size_t is undefined.
  if (!(v > 0.0)) return 0;
  return v >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(v);
}

double anchor_of(const TempoMark& mark) { return mark.anchor_x ? *mark.anchor_x : mark.left ? *mark.left : mark.x; }

}  // namespace

std::optional<GlyphWindow> glyph_window(const TempoMark& mark, std::size_t rows, std::size_t cols,
                                        const std::optional<StaffGeom>& staff, double unit) {
  const double u = raised(unit);
  const double anchor = anchor_of(mark);
  double top0 = 0.0, bottom0 = 0.0;
  // The vertical extent comes from the best data at hand: the mark's own box, then the staff, then
  // the mark's y. With unit 10 and a box from 100 to 120, the rows run from 65 to 124.
  if (mark.top && mark.bottom) {
    top0 = std::round(*mark.top - 3.5 * u);
    bottom0 = std::round(*mark.bottom + 0.4 * u);
    // Cutting the window at the staff's top keeps the staff lines out of the crop.
    if (staff) bottom0 = std::min(std::round(staff->top), bottom0);
  } else if (staff) {
    top0 = std::round(staff->top - 10.0 * u);
    bottom0 = std::round(staff->top);
  } else if (mark.y) {
    top0 = std::round(*mark.y - 5.0 * u);
    bottom0 = std::round(*mark.y + 1.5 * u);
  } else {
    return std::nullopt;
  }
  // The window reaches far to the left and only a little past the anchor: with unit 10 and anchor
  // 200, the columns run from 140 to 205.
  const std::size_t left = held(std::round(anchor - 6.0 * u), cols);
  std::size_t right = held(std::round(anchor + 0.45 * u), cols);
  right = std::min(std::max(right, left + 1), cols);
  const std::size_t y0 = held(top0, rows);
  // A bottom at or above the top leaves one row, which the size test below then refuses. y0 + 1
  // can pass the last row, hence the clamp that follows.
  std::size_t y1 = bottom0 >= 0.0 && held(bottom0, rows) > y0 ? held(bottom0, rows) : y0 + 1;
  y1 = std::min(y1, rows);
  if (right < left + 4 || y1 < y0 + 4) return std::nullopt;
  return GlyphWindow{left, y0, right, y1};
}

std::uint8_t grey_level(const std::uint8_t* pixel, std::size_t channels) {
  if (channels < 3) return pixel[0];
  // The page image is RGB: red weighs 0.299 and blue 0.114.
  const double v = std::round(0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2]);
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

std::optional<GlyphCrop> crop_glyph_window(const Array3<std::uint8_t>& image, const GlyphWindow& w) {
  // Everything is checked before the first pixel is read, since the loops below index the image
  // without further tests.
  if (image.channels == 0 || w.x1 <= w.x0 || w.y1 <= w.y0 || w.x1 > image.cols || w.y1 > image.rows)
    return std::nullopt;
  GlyphCrop crop;
  crop.rows = w.y1 - w.y0;
  crop.cols = w.x1 - w.x0;
  crop.grey.resize(crop.rows * crop.cols);
  crop.ink.resize(crop.rows * crop.cols);
  const std::uint8_t ink_grey = tempo_thresholds().ink_gray;
  for (std::size_t r = 0; r < crop.rows; ++r)
    for (std::size_t c = 0; c < crop.cols; ++c) {
      const std::uint8_t g = grey_level(&image.at(w.y0 + r, w.x0 + c, 0), image.channels);
      crop.grey[r * crop.cols + c] = g;
      crop.ink[r * crop.cols + c] = g <= ink_grey ? 1 : 0;
    }
  return crop;
}

std::optional<std::vector<std::uint8_t>> mask_window(const Array2<std::uint8_t>& mask, const GlyphWindow& w) {
  if (mask.rows < w.y1 || mask.cols < w.x1 || w.x1 <= w.x0 || w.y1 <= w.y0) return std::nullopt;
  const std::size_t cols = w.x1 - w.x0;
  std::vector<std::uint8_t> out((w.y1 - w.y0) * cols, 0);
  bool any = false;
  for (std::size_t r = w.y0; r < w.y1; ++r)
    for (std::size_t c = w.x0; c < w.x1; ++c)
      if (mask.at(r, c) != 0) {
        out[(r - w.y0) * cols + (c - w.x0)] = 1;
        any = true;
      }
  // A window with no set pixel counts as no mask at all, which lets the caller fall back on the
  // image.
  if (!any) return std::nullopt;
  return out;
}

std::uint8_t crop_otsu_threshold(const std::vector<std::uint8_t>& grey) {
  if (grey.empty() || std::all_of(grey.begin(), grey.end(), [&](std::uint8_t g) { return g == grey.front(); }))
    return 128;
  // Otsu's method uses only the histogram, so the crop can be laid out as a single row.
  image::Gray image(1, grey.size());
  std::copy(grey.begin(), grey.end(), image.data.begin());
  return image::otsu_threshold(image);
}

std::vector<InkBlob> ink_blobs(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols) {
  std::vector<InkBlob> blobs;
  if (binary.size() < rows * cols) return blobs;
  for (const MaskComponent& m : connected_components(binary, rows, cols, Connectivity::four)) {
    InkBlob b;
    b.x0 = m.x;
    b.x1 = m.x + m.width;
    b.y0 = m.y;
    b.y1 = m.y + m.height;
    b.area = m.area;
    // The centre is the mean of the blob's pixels, so it can differ from the middle of its box.
    b.cx = static_cast<double>(m.sum_x) / m.area;
    b.cy = static_cast<double>(m.sum_y) / m.area;
    blobs.push_back(b);
  }
  return blobs;
}

// Erosion followed by dilation removes whatever can't hold a 3 × 3 square, such as a stem two
// pixels wide, and gives a solid 5 × 5 block back unchanged. Pixels outside the crop count as
// empty.
std::vector<std::uint8_t> open_3x3(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols) {
  if (std::none_of(binary.begin(), binary.end(), [](std::uint8_t v) { return v != 0; })) return binary;
  const auto at = [&](const std::vector<std::uint8_t>& m, std::ptrdiff_t r, std::ptrdiff_t c) -> bool {
    return r >= 0 && c >= 0 && r < static_cast<std::ptrdiff_t>(rows) && c < static_cast<std::ptrdiff_t>(cols) &&
           m[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] != 0;
  };
  std::vector<std::uint8_t> eroded(rows * cols, 0), out(rows * cols, 0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      bool all = true;
      for (int dr = -1; dr <= 1 && all; ++dr)
        for (int dc = -1; dc <= 1 && all; ++dc)
          all = at(binary, static_cast<std::ptrdiff_t>(r) + dr, static_cast<std::ptrdiff_t>(c) + dc);
      eroded[r * cols + c] = all ? 1 : 0;
    }
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      bool any = false;
      for (int dr = -1; dr <= 1 && !any; ++dr)
        for (int dc = -1; dc <= 1 && !any; ++dc)
          any = at(eroded, static_cast<std::ptrdiff_t>(r) + dr, static_cast<std::ptrdiff_t>(c) + dc);
      out[r * cols + c] = any ? 1 : 0;
    }
  return out;
}

std::vector<InkBlob> head_blobs(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols,
                                double unit) {
  const double u = raised(unit);
  std::vector<InkBlob> kept;
  for (const InkBlob& b : ink_blobs(binary, rows, cols)) {
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    const double aspect = w / std::max(h, 1.0);
    // With unit 10, a head is 3.5 to 28 px wide and 3.5 to 17 px high, has an area of at least 12
    // px, and is 0.55 to 2.2 times as wide as high.
    if (w < 0.35 * u || h < 0.35 * u || w > 2.8 * u || h > 1.7 * u) continue;
    if (b.area < 0.12 * u * u || aspect < 0.55 || aspect > 2.2) continue;
    // At the window's right edge the shape test is tighter: a blob that reaches one of the last
    // two columns may be at most 1.4 times as wide as high.
    if (b.x1 >= static_cast<std::int32_t>(cols) - 1 && aspect > 1.4) continue;
    kept.push_back(b);
  }
  // read_metronome_glyph takes the first head within reach, so this order makes it the one closest
  // to the sign.
  std::stable_sort(kept.begin(), kept.end(), [](const InkBlob& a, const InkBlob& b) { return a.cx > b.cx; });
  return kept;
}

// Measures ink only in the middle of the head's box, where an open head is hollow; its outline
// would blur the difference. With a core of 0.5, a head from column 10 to 30 is sampled from 15 to
// 25.
double head_fill(const GlyphCrop& crop, const InkBlob& head) {
  const double core = tempo_thresholds().glyph_core;
  const double cx = (head.x0 + head.x1) / 2.0, cy = (head.y0 + head.y1) / 2.0;
  const double hw = core * 0.5 * (head.x1 - head.x0), hh = core * 0.5 * (head.y1 - head.y0);
  const std::size_t c0 = held(std::floor(std::max(cx - hw, 0.0)), crop.cols);
  const std::size_t c1 = std::min(held(std::floor(cx + hw) + 1, crop.cols), crop.cols);
  const std::size_t r0 = held(std::floor(std::max(cy - hh, 0.0)), crop.rows);
  const std::size_t r1 = std::min(held(std::floor(cy + hh) + 1, crop.rows), crop.rows);
  if (c1 <= c0 || r1 <= r0) return 0.0;
  std::size_t ink = 0;
  for (std::size_t r = r0; r < r1; ++r)
    for (std::size_t c = c0; c < c1; ++c) ink += crop.ink[r * crop.cols + c];
  return static_cast<double>(ink) / static_cast<double>((r1 - r0) * (c1 - c0));
}

bool has_stem(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols, const InkBlob& head,
              double unit) {
  const double u = raised(unit);
  const std::size_t c0 = held(std::floor(std::max(head.cx - 0.55 * u, 0.0)), cols);
  const std::size_t c1 = std::min(held(std::floor(head.cx + 0.55 * u) + 1, cols), cols);
  const std::size_t r0 = held(std::floor(std::max(head.y0 - 3.5 * u, 0.0)), rows);
  const std::size_t r1 = std::min(held(std::floor(head.y1 + 3.5 * u), rows), rows);
  if (c1 <= c0 || r1 <= r0) return false;
  // A row counts when any pixel of the band is set, so a leaning stem still makes one unbroken
  // run. One empty row starts the count again.
  std::size_t run = 0, longest = 0;
  for (std::size_t r = r0; r < r1; ++r) {
    bool set = false;
    for (std::size_t c = c0; c < c1 && !set; ++c) set = binary[r * cols + c] != 0;
    run = set ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) >= u;
}

bool has_flag(const GlyphCrop& crop, const InkBlob& head, double unit) {
  const double u = raised(unit);
  // The region starts at the head's right edge, where the flag of an upward stem hangs. With unit
  // 10 and a head whose top is 50 and right edge 30, it covers rows 26 to 53 and columns 30 to 51.
  const std::size_t r0 = held(std::floor(std::max(head.y0 - 2.4 * u, 0.0)), crop.rows);
  const std::size_t r1 = std::min(held(std::floor(head.y0 + 0.4 * u), crop.rows), crop.rows);
  const std::size_t c0 = held(std::max<double>(head.x1, 0.0), crop.cols);
  const std::size_t c1 = std::min(held(std::floor(head.x1 + 2.2 * u), crop.cols), crop.cols);
  if (r1 <= r0 || c1 <= c0) return false;
  std::size_t ink = 0;
  for (std::size_t r = r0; r < r1; ++r)
    for (std::size_t c = c0; c < c1; ++c) ink += crop.ink[r * crop.cols + c];
  const double share = static_cast<double>(ink) / static_cast<double>((r1 - r0) * (c1 - c0));
  // The share alone would let a few pixels pass when the crop's edge leaves only a sliver of the
  // region, so a minimum amount of ink is needed too.
  return share >= 0.12 && static_cast<double>(ink) >= 0.12 * u * u;
}

bool has_dot(const GlyphCrop& crop, const InkBlob& head, double unit) {
  const double u = raised(unit);
  const double head_cy = (head.y0 + head.y1) / 2.0;
  for (const InkBlob& b : ink_blobs(crop.ink, crop.rows, crop.cols)) {
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    // With unit 10, the dot's centre lies 0.8 to 17 px right of the head and at most 7.5 px above
    // or below its middle, and its longer side is at most 5.5 px.
    if (b.cx < head.x1 + 0.08 * u || b.cx > head.x1 + 1.7 * u) continue;
    if (std::abs(b.cy - head_cy) > 0.75 * u) continue;
    if (std::max(w, h) > 0.55 * u || std::min(w, h) < 0.08 * u || b.area <= 3) continue;
    return true;
  }
  return false;
}

std::optional<MetronomeGlyph> read_metronome_glyph(const Array3<std::uint8_t>& image,
                                                   const Array2<std::uint8_t>* notehead_mask,
                                                   const Array2<std::uint8_t>* stem_mask, const TempoMark& mark,
                                                   const std::optional<StaffGeom>& staff, double unit) {
  const std::optional<GlyphWindow> window = glyph_window(mark, image.rows, image.cols, staff, unit);
  if (!window) return std::nullopt;
  const std::optional<GlyphCrop> crop = crop_glyph_window(image, *window);
  if (!crop) return std::nullopt;
  std::vector<InkBlob> heads;
  if (notehead_mask)
    if (const auto heads_mask = mask_window(*notehead_mask, *window))
      heads = head_blobs(*heads_mask, crop->rows, crop->cols, unit);
  if (heads.empty()) {
    const std::uint8_t t = crop_otsu_threshold(crop->grey);
    std::vector<std::uint8_t> binary(crop->grey.size());
    // A pixel must pass both the crop's own level and the fixed ink limit. Otsu's level always
    // splits a varied crop in two, even one that holds nothing but paper shades.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = crop->grey[i] <= t && crop->ink[i] ? 1 : 0;
    heads = head_blobs(open_3x3(binary, crop->rows, crop->cols), crop->rows, crop->cols, unit);
    // Opening can erase the thin ring of an open head, so the unopened pixels get a second try.
    if (heads.empty()) heads = head_blobs(binary, crop->rows, crop->cols, unit);
  }
  const double anchor = anchor_of(mark);
  const auto reach = [&](const InkBlob& b) {
    if (anchor - (b.cx + static_cast<double>(window->x0)) > 4.5 * unit) return false;
    return !staff || b.cy + static_cast<double>(window->y0) < staff->top;
  };
  const auto head = std::find_if(heads.begin(), heads.end(), reach);
  if (head == heads.end()) return std::nullopt;

  const TempoThresholds& t = tempo_thresholds();
  const double fill = head_fill(*crop, *head);
  if (fill < 0.18) return std::nullopt;
  // Fills strictly between the two limits could be either kind of head and give no reading. A fill
  // equal to the low limit still counts as open, one equal to the high limit as filled.
  if (fill > t.glyph_fill_low && fill < t.glyph_fill_high) return std::nullopt;
  bool stem = false;
  if (stem_mask)
    if (const auto stems = mask_window(*stem_mask, *window))
      stem = has_stem(*stems, crop->rows, crop->cols, *head, unit);
  // The stem mask can only confirm a stem; when it shows none, the ink is asked as well.
  if (!stem) stem = has_stem(crop->ink, crop->rows, crop->cols, *head, unit);
  const bool flag = has_flag(*crop, *head, unit);
  MetronomeGlyph glyph;
  // A flag without a stem leaves a filled head a quarter, and an open head is a half whatever the
  // stem and flag say.
  glyph.beat_unit = fill >= t.glyph_fill_high ? (stem && flag ? "eighth" : "quarter") : "half";
  glyph.dot = has_dot(*crop, *head, unit);
  return glyph;
}

}  // namespace kyv::pipeline::page_text
