/*
 * Makes a one-line staff readable as a staff of five lines, and reduces what is decoded from it to
 * rhythm. On the way in, a tall mark at the crop's left is painted white and the missing lines are
 * drawn parallel to the printed one; on the way out, perc_decode drops pitch and other staff
 * signs. The printed line is the sample entry at index 2, and the other entries say where lines
 * are to be drawn. Clear the mark before drawing, because whitening takes all ink in its box,
 * drawn lines included.
 */
#include "step10/crops/perc_staff.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "staff/base/units.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

// The crops are the staff preparation's blue-first copy.
std::int32_t pixel_luma(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c) {
  return round_i32(ink::copy_luma(image, r, c));
}

// A luma equal to the threshold is paper.
bool is_ink_pixel(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c) {
  return pixel_luma(image, r, c) < perc_decode_thresholds().ink_luma;
}

void whiten_box(Array3<std::uint8_t>& image, const ClefBox& box) {
  if (image.rows == 0 || image.cols == 0) return;
  const auto last_row = static_cast<std::int32_t>(std::min<std::size_t>(image.rows - 1, 1u << 30));
  const auto last_col = static_cast<std::int32_t>(std::min<std::size_t>(image.cols - 1, 1u << 30));
  // Both corners belong to the box. After clamping, a box wholly outside the image has its ends
  // crossed, and nothing is painted.
  const std::int32_t y0 = std::max(box.y0, 0), y1 = std::min(box.y1, last_row);
  const std::int32_t x0 = std::max(box.x0, 0), x1 = std::min(box.x1, last_col);
  for (std::int32_t r = y0; r <= y1; ++r)
    for (std::int32_t c = x0; c <= x1; ++c)
      for (std::size_t k = 0; k < image.channels; ++k)
        image.data[(static_cast<std::size_t>(r) * image.cols + static_cast<std::size_t>(c)) * image.channels + k] = 255;
}

// The row near `centre` whose lumas sum least, the first on a tie; `centre`
// when the image or the range is empty.
float darkest_row(const Array3<std::uint8_t>& image, std::int32_t radius, float centre) {
  if (image.rows == 0 || image.cols == 0) return centre;
  const std::int32_t c = round_i32(centre);
  const std::int64_t from = std::max<std::int64_t>(std::int64_t{c} - radius, 0);
  const std::int64_t to = std::min<std::int64_t>(std::int64_t{c} + radius, static_cast<std::int64_t>(image.rows) - 1);
  if (from > to) return centre;
  std::int64_t best_row = from, best = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t r = from; r <= to; ++r) {
    std::int64_t sum = 0;
    // Summing the full width lets a line that crosses the crop win over a short dark mark.
    for (std::size_t x = 0; x < image.cols; ++x) sum += pixel_luma(image, static_cast<std::size_t>(r), x);
    if (sum < best) {
      best = sum;
      best_row = r;
    }
  }
  return static_cast<float>(best_row);
}

// 0 stands for "no usable value" and makes the caller measure instead; 1 to 5 pass through, 6
// becomes 0.
std::int32_t clamp_thickness(std::uint64_t value) {
  return value >= 1 && value <= 5 ? static_cast<std::int32_t>(value) : 0;
}

std::size_t bar_line_count(const music::SymbolStream& stream) {
  return static_cast<std::size_t>(std::count_if(
      stream.begin(), stream.end(), [](const music::EncodedSymbol& s) { return music::is_bar_line_token(s.rhythm); }));
}

}  // namespace

std::string rhythm_tokens_text(const music::SymbolStream& stream) {
  std::string out;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (i > 0) out += ',';
    out += stream[i].rhythm;
  }
  return out;
}

// Each one-line staff becomes a system of its own with no boxes, in page order. The staves are
// copies, so changing them leaves `systems` as it was.
std::vector<staff::MultiStaff> one_line_staves(const std::vector<staff::MultiStaff>& systems) {
  std::vector<staff::MultiStaff> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (s.kind == staff::StaffKind::one_line)
        out.emplace_back(std::vector<staff::Staff>{s}, std::vector<geometry::RotatedBoundingBox>{});
  return out;
}

// k counts from 0. Samples with too few lines are passed over, and callers take a missing result
// to mean that the staff has no such line.
std::optional<float> line_median(const staff::Staff& staff, std::size_t k) {
  std::vector<float> ys;
  for (const staff::StaffPoint& p : staff.samples)
    if (p.ys.size() > k) ys.push_back(p.ys[k]);
  return upper_median(std::move(ys));
}

// Looks for the first group of columns whose ink stands far from the printed line, which a bare
// line does not do. The group must begin near the left edge and stay narrow, or there is no box.
// Rows and columns are the image's own, so printed_y must be too.
std::optional<ClefBox> clef_box_of(const Array3<std::uint8_t>& image, float printed_y, float unit, float margin_units) {
  if (!(unit > 0.0f) || image.rows == 0 || image.cols == 0 || image.channels < 3) return std::nullopt;
  const PercDecodeThresholds& t = perc_decode_thresholds();
  const double u = unit, p = printed_y;
  // The lower bounds in pixels here and below keep the test meaningful for very small units.
  const double band = std::max(t.clef_band_units * u, 2.0);
  const std::int64_t rows = static_cast<std::int64_t>(image.rows), cols = static_cast<std::int64_t>(image.cols);
  const std::int64_t first = std::max<std::int64_t>(floor_i32(p - band), 0);
  const std::int64_t last = std::max<std::int64_t>(std::min<std::int64_t>(trunc_i32(std::ceil(p + band)), rows - 1), 0);
  // A printed line far below the image is caught here; one far above leaves only row 0 to look at.
  if (first >= rows || last < first) return std::nullopt;
  const double tall = std::max(t.clef_tall_units * u, 2.0);
  const double width = std::max(t.clef_max_width_units * u, 4.0);
  const std::int64_t gap = std::max(round_i32(t.clef_gap_units * u), 1);

  // A column without ink keeps reach 0, which is below `tall` (at least 2), and limits that change
  // no minimum or maximum.
  std::vector<double> reach(static_cast<std::size_t>(cols), 0.0);
  std::vector<std::int64_t> top(static_cast<std::size_t>(cols), std::numeric_limits<std::int64_t>::max());
  std::vector<std::int64_t> bottom(static_cast<std::size_t>(cols), std::numeric_limits<std::int64_t>::min());
  for (std::int64_t c = 0; c < cols; ++c)
    for (std::int64_t r = first; r <= last; ++r) {
      if (!is_ink_pixel(image, static_cast<std::size_t>(r), static_cast<std::size_t>(c))) continue;
      const auto i = static_cast<std::size_t>(c);
      // The distance counts on either side of the line: with the line at 50 and ink at rows 42 and
      // 55 the reach is 8.
      reach[i] = std::max(reach[i], std::abs(static_cast<double>(r) - p));
      top[i] = std::min(top[i], r);
      bottom[i] = std::max(bottom[i], r);
    }

  std::int64_t s = 0;
  while (s < cols && !(reach[static_cast<std::size_t>(s)] >= tall)) ++s;
  // A first tall column too far from the crop's left edge is taken for something else, such as a
  // stem, and nothing is boxed.
  if (s == cols || static_cast<double>(s) > t.clef_search_units * u) return std::nullopt;
  std::int64_t e = s;
  // e is the last tall column so far, and up to `gap` low columns may lie between tall ones. With
  // gap 2 and tall columns 10, 11 and 14, e ends at 14; were 14 low as well, the group would end
  // at 11.
  for (std::int64_t k = s; k < cols && static_cast<double>(k - s) <= width; ++k) {
    if (reach[static_cast<std::size_t>(k)] >= tall)
      e = k;
    else if (k - e > gap)
      break;
  }
  // The loop looks one column past the permitted width, so a group that runs on is refused here
  // and not cut to size.
  if (static_cast<double>(e - s + 1) > width) return std::nullopt;

  std::int64_t y0 = std::numeric_limits<std::int64_t>::max(), y1 = std::numeric_limits<std::int64_t>::min();
  // The low columns inside the group count too, so the box covers ink that stays near the line
  // between two tall parts.
  for (std::int64_t c = s; c <= e; ++c) {
    y0 = std::min(y0, top[static_cast<std::size_t>(c)]);
    y1 = std::max(y1, bottom[static_cast<std::size_t>(c)]);
  }
  if (y1 < y0) return std::nullopt;
  // At least one pixel of padding takes in the mark's soft edge; the clamps below keep the box
  // inside the image.
  const std::int64_t pad = std::max(round_i32(u * margin_units), 1);
  return ClefBox{static_cast<std::int32_t>(std::max<std::int64_t>(s - pad, 0)),
                 static_cast<std::int32_t>(std::max<std::int64_t>(y0 - pad, 0)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(e + pad, cols - 1)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(y1 + pad, rows - 1))};
}

// The staff must be in the crop's coordinates: its line is used as a crop row with no offset,
// unlike in perc_prepare_staff, which takes first_row.
void perc_clef_box(Array3<std::uint8_t>& crop, const staff::Staff& staff, bool debug, float margin_units) {
  std::optional<float> p = line_median(staff, 2);
  if (!p) {
    if (staff.samples.empty() || staff.samples.front().ys.empty()) return;
    p = staff.printed_line_y();
  }
  const float unit = staff::staff_unit(staff);
  const std::optional<ClefBox> box = clef_box_of(crop, *p, unit, margin_units);
  // Without a box the crop stays untouched.
  if (!box) return;
  if (debug)
    std::fprintf(stderr, "perc clef_box x=%d..%d y=%d..%d printed_y=%.1f unit=%.1f\n", box->x0, box->x1, box->y0,
                 box->y1, static_cast<double>(*p), static_cast<double>(unit));
  whiten_box(crop, *box);
}

// Samples some columns along the row, measures the unbroken vertical ink through it in each, and
// takes the median. `row` has to lie on the printed line, since columns that are white there give
// no height.
std::int32_t measure_line_thickness(const Array3<std::uint8_t>& image, std::int32_t row, std::int32_t first,
                                    std::int32_t last_column) {
  const PercDecodeThresholds& t = perc_decode_thresholds();
  if (image.rows == 0 || image.cols == 0 || row < 0 || static_cast<std::size_t>(row) >= image.rows)
    return t.line_thickness_fallback;
  const std::int64_t last = std::min<std::int64_t>(last_column, static_cast<std::int64_t>(image.cols) - 1);
  if (last < first || first < 0) return t.line_thickness_fallback;
  // A long stretch is sampled in about nine places or a few more: columns 0 to 80 give a step of
  // 10 and nine samples. Short stretches are read column by column, and the step is never 0.
  const std::int64_t step = last - first > 7 ? (last - first) / 8 : 1;
  const auto r = static_cast<std::size_t>(row);
  std::vector<std::int32_t> heights;
  for (std::int64_t c = first; c <= last; c += step) {
    const auto x = static_cast<std::size_t>(c);
    if (!is_ink_pixel(image, r, x)) continue;
    std::int32_t h = 1;
    for (std::size_t y = r; y > 0 && is_ink_pixel(image, y - 1, x); --y) ++h;
    for (std::size_t y = r + 1; y < image.rows && is_ink_pixel(image, y, x); ++y) ++h;
    // Taller ink is a note head or stem crossing the line, and would make the line seem thicker
    // than it is.
    if (h <= 3) heights.push_back(h);
  }
  if (heights.empty()) return t.line_thickness_fallback;
  return std::min(*upper_median(std::move(heights)), t.line_thickness_max);
}

void draw_line(Array3<std::uint8_t>& image, std::int32_t row, std::int32_t thickness) {
  const std::int64_t inset = perc_decode_thresholds().line_inset_px;
  const auto cols = static_cast<std::int64_t>(image.cols), rows = static_cast<std::int64_t>(image.rows);
  if (image.channels < 3 || rows == 0 || 2 * inset >= cols) return;
  // Thickness 3 at row 50 covers 49 to 51, and thickness 2 covers 50 and 51, so an even line leans
  // downward. The end is counted from the unclamped start, so a line cut by the top edge loses
  // rows and does not move.
  const std::int64_t from = std::int64_t{row} - (thickness - 1) / 2;
  const std::int64_t to = std::min<std::int64_t>(from + thickness, rows);
  for (std::int64_t r = std::max<std::int64_t>(from, 0); r < to; ++r)
    for (std::int64_t c = inset; c <= cols - 1 - inset; ++c)
      for (std::size_t k = 0; k < image.channels; ++k)
        image.data[(static_cast<std::size_t>(r) * image.cols + static_cast<std::size_t>(c)) * image.channels + k] = 0;
}

// The staff is in page rows and first_row is the page row of the crop's row 0. The crop is changed
// in place, and left alone when the staff has no line at index 2 or no positive unit.
void perc_prepare_staff(Array3<std::uint8_t>& crop, const staff::Staff& staff, std::uint64_t line_thickness,
                        std::int32_t first_row) {
  const std::optional<float> q = line_median(staff, 2);
  const float u = staff::staff_unit(staff);
  if (!q || !(u > 0.0f)) return;
  const double top = first_row;
  const double diff = *q - top;
  const std::int32_t radius = std::max(round_i32(0.75 * u), 2);
  // The printed line is looked for near its expected row, within 0.75 units and at least 2 pixels,
  // to take up small errors in the samples. This has to come before any drawing, as a drawn line
  // would be a dark row too.
  const double d = darkest_row(crop, radius, static_cast<float>(diff));
  std::int32_t thickness = clamp_thickness(line_thickness);
  if (thickness == 0) {
    const auto cols = static_cast<std::int64_t>(std::min<std::size_t>(crop.cols, 1u << 30));
    // Measures in the last four tenths of the crop, away from the signs at its start: 1000 columns
    // give 600 to 999.
    const std::int64_t from = std::min<std::int64_t>(cols - 1, cols * 6 / 10);
    thickness = measure_line_thickness(crop, round_i32(d), static_cast<std::int32_t>(from),
                                       static_cast<std::int32_t>(cols - 1));
  }
  std::size_t count = 5;
  if (!staff.samples.empty()) {
    count = staff.samples.front().ys.size();
    // Fewer than five entries in the first sample do not describe a full staff, so nothing is
    // drawn.
    if (count < 5) return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The middle line is the printed one and is already in the crop.
    if (i == count / 2) continue;
    const std::optional<float> y = line_median(staff, i);
    if (!y) continue;
    // Keeps each line's distance from the printed one but counts it from the row found. With q =
    // 250, top = 200 and d = 52, a line at 240 lands on row 42, ten above 52.
    const std::int32_t row = round_i32(d + (*y - top) - diff);
    if (row >= 0 && static_cast<std::size_t>(row) < crop.rows) draw_line(crop, row, thickness);
  }
}

// Notes and rests keep their rhythm and get "_" in the other fields, bar lines and time signatures
// pass, and all other tokens are dropped. The joiner is held back until the next kept token shows
// whether it is needed.
music::SymbolStream perc_decode(const music::SymbolStream& stream) {
  music::SymbolStream out;
  out.reserve(stream.size());
  // A chord joiner stays only between two notes it joins, so that notes
  // struck together keep one onset.
  bool joiner = false;
  for (const music::EncodedSymbol& s : stream) {
    const std::string& r = s.rhythm;
    if (music::is_note_token(r) || music::is_rest_token(r)) {
      // Note, chord, note stays as it is, while note, chord, rest becomes note, rest. A dropped
      // token between the chord and the next note does not break the join.
      if (joiner && music::is_note_token(r)) out.emplace_back("chord");
      joiner = false;
      out.emplace_back(r, "_", "_", "_", "_");
    } else if (music::is_bar_line_token(r) || music::is_time_signature_token(r)) {
      joiner = false;
      out.emplace_back(r);
    } else if (r == "chord") {
      // Looks at what was kept, not at what was read, so a chord at the start or after a rest or
      // bar line is lost, and two in a row give one.
      joiner = !out.empty() && music::is_note_token(out.back().rhythm);
    }
  }
  return out;
}

std::string perc_decode_line(std::size_t index, const music::SymbolStream& result) {
  return "perc decode i=" + std::to_string(index) + " bars=" + std::to_string(bar_line_count(result)) +
         " tokens=" + rhythm_tokens_text(result);
}

void perc_decode_log(std::size_t index, const music::SymbolStream& result, bool perc_debug) {
  // The text is built only when asked for, so a quiet run does not join the tokens.
  if (perc_debug) std::fprintf(stderr, "%s\n", perc_decode_line(index, result).c_str());
}

}  // namespace kyv::step10
