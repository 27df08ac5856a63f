/*
 * Measures how dark the page is at the expected bar-line positions and blackens the faint ones
 * when enough of them are faint. faint_barlines drives the pass: faint_grid_lines turns the
 * systems into one position per staff and bar, read_bar_column gives each a column and a grey,
 * faint_marks decides for the page as a whole, and draw_bar_lines paints the chosen columns into a
 * copy. Greys and thicknesses are measured on the page while the painting goes to draw_on, so both
 * images must share one pixel grid.
 */
#include "step10/senza/faint_barlines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "staff/base/units.hpp"
#include "step10/senza/cut_tokens.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/senza/senza_reread.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

// Saturating sums: bar positions and line ys come from floats, so any value
// can reach here.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  // An addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which limit to return.
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}
std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t rounded(double v) { return trunc_to<std::int64_t>(std::round(v)); }

std::int64_t width_of(const Array3<std::uint8_t>& image) { return static_cast<std::int64_t>(image.cols); }
std::int64_t height_of(const Array3<std::uint8_t>& image) { return static_cast<std::int64_t>(image.rows); }

// The channels' mean, truncated to the grey level the sums count in.
std::int64_t grey_at(const Array3<std::uint8_t>& image, std::int64_t r, std::int64_t c) {
  return static_cast<std::int64_t>(ink::channel_mean(image, static_cast<std::size_t>(r), static_cast<std::size_t>(c)));
}

// The unit of the line's own sample: its fifth line less its first, over 4.
std::int64_t unit_of(const FaintGridLine& line) {
  // The fraction is dropped: lines at 100 and 143 give 43 / 4 = 10.75, hence 10. Only the first
  // five lines count, even on a ten-line staff, and callers must have checked that five exist.
  return trunc_to<std::int64_t>((static_cast<double>(line.line_ys[4]) - static_cast<double>(line.line_ys[0])) / 4.0);
}

}  // namespace

bool is_faint(float grey) { return grey > faint_barlines_thresholds().faint_above; }

namespace {

// The system's bar lines and, once each, Step 9's witnesses beside them (faint
// columns and bar lines that lost a segment): a faint column past the last
// head found still ends a bar when the heads of the bar after it were missed.
std::optional<std::vector<float>> with_faint_witnesses(const staff::MultiStaff& system,
                                                       std::optional<std::vector<float>> bars) {
  const staff::Staff* grid = grid_staff(system);
  if (grid == nullptr || grid->barline_witness_xs.empty()) return bars;
  const float unit = staff::system_geometry(system).unit;
  std::vector<float> xs = bars.value_or(std::vector<float>{});
  // Each witness is compared with the bars and with the witnesses already added, so two witnesses
  // within one unit of each other give a single position.
  for (const float w : grid->barline_witness_xs)
    if (std::none_of(xs.begin(), xs.end(), [&](float x) { return std::fabs(x - w) <= unit; })) xs.push_back(w);
  std::stable_sort(xs.begin(), xs.end());
  return xs;
}

}  // namespace

std::vector<FaintGridLine> faint_grid_lines(const std::vector<staff::MultiStaff>& systems) {
  std::vector<FaintGridLine> lines;
  std::size_t k = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::optional<std::vector<float>> bars = with_faint_witnesses(system, senza_reread::printed_bars_of(system));
    if (!bars) {
      // A skipped system still uses up its staff numbers, because k has to match the page order of
      // staves.
      k += system.staves.size();
      continue;
    }
    for (const staff::Staff& staff : system.staves) {
      if (!staff.samples.empty())
        for (float x : *bars) {
          const staff::StaffPoint* sample = staff.get_at(x);
          if (sample == nullptr || sample->ys.size() < 5) continue;
          FaintGridLine line{k, rounded(x), {}};
          for (float y : sample->ys) line.line_ys.push_back(rounded(y));
          lines.push_back(std::move(line));
        }
      ++k;
    }
  }
  return lines;
}

BarReading darkest_column(const Array3<std::uint8_t>& image, std::int64_t first, std::int64_t last, std::int64_t top,
                          std::int64_t bottom) {
  first = std::max<std::int64_t>(first, 0);
  last = std::min(last, width_of(image) - 1);
  top = std::max<std::int64_t>(top, 0);
  bottom = std::min(bottom, height_of(image) - 1);
  // Nothing to read reads as paper.
  if (first > last || top > bottom) return {first, 255.0f};
  BarReading best{first, 0.0f};
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t c = first; c <= last; ++c) {
    std::int64_t sum = 0;
    for (std::int64_t r = top; r <= bottom; ++r) sum += grey_at(image, r, c);
    // The strict comparison keeps the leftmost of equally dark columns. Comparing sums is enough,
    // as each column covers the same rows.
    if (sum < least) {
      least = sum;
      best.column = c;
    }
  }
  best.grey = static_cast<float>(static_cast<double>(least) / static_cast<double>(bottom - top + 1));
  return best;
}

namespace {

// Dark in every space between the staff lines, as a bar line is; a stem beside
// the faint column, from a head inside the staff, leaves a space pale.
bool dark_in_every_space(const Array3<std::uint8_t>& image, std::int64_t column,
                         const std::vector<std::int64_t>& line_ys) {
  // Each space is read with both of its bounding lines included, and one pale space rejects the
  // column however dark its overall mean is.
  for (std::size_t i = 0; i + 1 < line_ys.size(); ++i)
    if (is_faint(darkest_column(image, column, column, line_ys[i], line_ys[i + 1]).grey)) return false;
  return true;
}

}  // namespace

std::optional<BarReading> read_bar_column(const Array3<std::uint8_t>& image, const FaintGridLine& line) {
  const FaintBarlinesThresholds& t = faint_barlines_thresholds();
  const auto reach = static_cast<std::int64_t>(std::min<std::uint64_t>(t.reach, 1u << 30));
  if (image.empty() || line.line_ys.empty()) return std::nullopt;
  const std::int64_t top = line.line_ys.front(), bottom = line.line_ys.back();
  const std::int64_t w = width_of(image);
  // The narrow window must fit inside the image and is not clipped: with a reach of 3 and a width
  // of 100, x may run from 3 to 96.
  if (line.x < reach || line.x >= w - reach || top < 0 || bottom >= height_of(image) || top >= bottom)
    return std::nullopt;
  BarReading reading = darkest_column(image, line.x - reach, line.x + reach, top, bottom);
  // The wider look happens only after a faint first reading and replaces it only when its column
  // passes both tests; otherwise the faint reading stands and may be drawn.
  if (reading.grey > t.faint_above && line.line_ys.size() >= 5) {
    const std::int64_t near = std::max<std::int64_t>(rounded(double{t.black_reach_units} * unit_of(line)), 0);
    const BarReading wide = darkest_column(image, std::max<std::int64_t>(minus(line.x, near), 0),
                                           std::min(plus(line.x, near), w - 1), top, bottom);
    if (!(wide.grey > t.faint_above) && dark_in_every_space(image, wide.column, line.line_ys)) reading = wide;
  }
  return reading;
}

std::int64_t bar_line_thickness(const Array3<std::uint8_t>& image, const FaintGridLine& line) {
  if (image.empty() || line.line_ys.size() < 5 ||
      static_cast<double>(line.line_ys[4]) - static_cast<double>(line.line_ys[0]) < 8.0)
    return 1;
  const std::int64_t q = unit_of(line);
  const std::int64_t t = rounded(double{faint_barlines_thresholds().line_window_units} * static_cast<double>(q));
  const std::int64_t a = std::max<std::int64_t>(minus(line.x, t), 0);
  const std::int64_t b = std::min(plus(line.x, t), width_of(image) - 1);
  if (b < a) return 1;
  // With q = 10, h is 4, so the nine rows around each line are summed without reaching the next
  // line.
  const std::int64_t h = (q - 1) / 2;
  std::vector<std::int64_t> thicknesses;
  std::vector<std::int64_t> sums;
  for (std::int64_t y : line.line_ys) {
    if (minus(y, h) < 0 || plus(y, h) >= height_of(image)) continue;
    sums.clear();
    for (std::int64_t r = y - h; r <= y + h; ++r) {
      std::int64_t s = 0;
      for (std::int64_t c = a; c <= b; ++c) s += grey_at(image, r, c);
      sums.push_back(s);
    }
    const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
    // A row counts as line when it is darker than halfway between the darkest and the lightest
    // row. Sums of 900, 300, 320 and 880 give mid = 1200; 600 and 640 fall below it, so the
    // thickness is 2. Rows all alike count 0.
    const std::int64_t mid = *lo + *hi;
    thicknesses.push_back(std::count_if(sums.begin(), sums.end(), [&](std::int64_t s) { return 2 * s < mid; }));
  }
  if (thicknesses.empty()) return 1;
  const std::int64_t middle = *upper_median(std::move(thicknesses));
  if (middle < 1) return 1;
  // The cap keeps other ink near the bar from making the drawn line too thick: q = 12 allows at
  // most 3, and a q of 7 or less gives 1.
  return std::min(middle, q > 7 ? q / 4 : std::int64_t{1});
}

std::vector<bool> faint_marks(const std::vector<float>& greys) {
  const std::size_t faint = static_cast<std::size_t>(std::count_if(greys.begin(), greys.end(), is_faint));
  std::vector<bool> marks(greys.size(), false);
  // The comparison is strict: with a share of 0.5 and ten readings, five faint ones mark nothing,
  // while six mark those six. An empty list marks nothing.
  if (double{faint_barlines_thresholds().page_share} * static_cast<double>(greys.size()) < static_cast<double>(faint))
    for (std::size_t i = 0; i < greys.size(); ++i) marks[i] = is_faint(greys[i]);
  return marks;
}

Array3<std::uint8_t> draw_bar_lines(const Array3<std::uint8_t>& image, const std::vector<DrawnBar>& bars) {
  Array3<std::uint8_t> out = image;
  const std::int64_t w = width_of(out), h = height_of(out);
  for (const DrawnBar& bar : bars) {
    // An odd thickness is centred and an even one leans right: at column 50, thickness 3 covers 49
    // to 51 and thickness 2 covers 50 and 51.
    const std::int64_t s = minus(bar.column, minus(bar.thickness, 1) / 2);
    const std::int64_t c0 = std::max<std::int64_t>(s, 0), c1 = std::min(plus(s, bar.thickness), w);
    for (std::int64_t r = std::max<std::int64_t>(bar.top, 0); r <= std::min(bar.bottom, h - 1); ++r)
      for (std::int64_t c = c0; c < c1; ++c)
        for (std::size_t k = 0; k < out.channels; ++k)
          out.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c), k) = 0;
  }
  return out;
}

std::pair<std::optional<Array3<std::uint8_t>>, std::string> faint_barlines(
    const Array3<std::uint8_t>& page, const Array3<std::uint8_t>& draw_on,
    const std::vector<staff::MultiStaff>& systems) {
  const std::int64_t reach =
      static_cast<std::int64_t>(std::min<std::uint64_t>(faint_barlines_thresholds().reach, 1u << 30));
  // The pointers refer into lines, which must therefore stay alive and unchanged until the drawn
  // bars are built.
  std::vector<std::pair<const FaintGridLine*, BarReading>> read;
  const std::vector<FaintGridLine> lines = faint_grid_lines(systems);
  for (const FaintGridLine& line : lines)
    if (const std::optional<BarReading> r = read_bar_column(page, line)) read.emplace_back(&line, *r);
  std::size_t faint = 0, beside = 0;
  std::vector<float> greys;
  for (const auto& [line, r] : read) {
    faint += is_faint(r.grey);
    // Both lie inside the image, so the difference cannot overflow.
    beside += std::abs(r.column - line->x) > reach;
    greys.push_back(r.grey);
  }
  if (faint == 0 && beside == 0) return {std::nullopt, std::string()};
  const std::vector<bool> marks = faint_marks(greys);
  std::vector<DrawnBar> bars;
  std::set<std::size_t> staves;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!marks[i]) continue;
    const FaintGridLine& line = *read[i].first;
    bars.push_back({read[i].second.column, line.line_ys.front(), line.line_ys.back(), bar_line_thickness(page, line)});
    staves.insert(line.staff);
  }
  nlohmann::ordered_json counts;
  counts["lines"] = read.size();
  counts["faint"] = faint;
  counts["beside"] = beside;
  counts["drawn"] = bars.size();
  counts["staves"] = staves.size();
  std::optional<Array3<std::uint8_t>> image;
  // When too few readings are faint the image stays empty but the log line is still returned, so a
  // log line does not imply a drawing.
  if (!bars.empty()) image = draw_bar_lines(draw_on, bars);
  return {std::move(image), "faint_barlines: " + counts.dump()};
}

}  // namespace kyv::step10
