#include "pipeline/page_text/reading/bar_number_ink.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/reading/ink_runs.hpp"
#include "pipeline/page_text/reading/recogniser.hpp"

namespace kyv::pipeline::page_text {

namespace {

// Glyph sizes, in staff units: a bar number's digits are smaller than the
// staff's own glyphs but never dots; three of them stay within a few units.
constexpr double kGlyphMinHeight = 0.6;
constexpr double kGlyphMaxHeight = 2.5;
constexpr double kGlyphMaxWidth = 2.5;
constexpr double kGlyphGap = 0.8;     // between two digits of one number
constexpr double kNumberWidth = 4.5;  // three digits and their gaps
constexpr double kReach = 1.5;        // searched beyond the window for the glyphs' edges
constexpr double kGap = 0.3;          // white between the glyphs read and around them
constexpr int kInkLevel = 128;
// A digit set a pixel from a bracket's hook joins it through the grey of the
// scaled page at the usual level; only the darker core keeps them apart.
constexpr int kCoreInkLevel = 96;

bool overlaps(const BoxRect& a, const OtherLine& b) { return boxes_overlap(a, {b.x0, b.y0, b.x1, b.y1}); }

std::optional<NumberInk> ink_run(const Array3<std::uint8_t>& page, const bar_number::NumberWindow& window, int level) {
  const double u = window.unit;
  std::vector<BoxRect> glyphs;
  for (const InkBlob& b :
       ink_blobs(page, window.x0 - kReach * u, window.y0 - kReach * u, window.x1 + kReach * u, window.y1, level)) {
    const double h = b.box.y1 - b.box.y0, w = b.box.x1 - b.box.x0;
    if (b.at_edge || h < kGlyphMinHeight * u || h > kGlyphMaxHeight * u || w > kGlyphMaxWidth * u) continue;
    glyphs.push_back(b.box);
  }

  // The glyph nearest the corner starts the run; digits beside it join it.
  std::optional<std::size_t> seed;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const double cx = (glyphs[i].x0 + glyphs[i].x1) / 2.0, cy = (glyphs[i].y0 + glyphs[i].y1) / 2.0;
    if (!window.holds(cx, cy)) continue;
    const double d = std::hypot(cx - window.left, cy - window.top);
    if (d < best) best = d, seed = i;
  }
  if (!seed) return std::nullopt;
  std::vector<bool> taken;
  const BoxRect run = grow_run(glyphs, *seed, kGlyphGap * u, taken);
  if (run.x1 - run.x0 > kNumberWidth * u || !window.holds((run.x0 + run.x1) / 2.0, (run.y0 + run.y1) / 2.0))
    return std::nullopt;
  NumberInk out;
  out.box = run;
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    if (taken[i]) out.glyphs.push_back(glyphs[i]);
  std::sort(out.glyphs.begin(), out.glyphs.end(), [](const BoxRect& a, const BoxRect& b) { return a.x0 < b.x0; });
  return out;
}

// Whether the core breaks one of the usual level's glyphs in two: a digit's
// thin stroke, not a digit parted from the hook.
bool breaks_a_glyph(const NumberInk& usual, const NumberInk& core) {
  for (const BoxRect& g : usual.glyphs) {
    const auto inside = std::count_if(core.glyphs.begin(), core.glyphs.end(), [&](const BoxRect& c) {
      const double cx = (c.x0 + c.x1) / 2.0, cy = (c.y0 + c.y1) / 2.0;
      return g.x0 <= cx && cx <= g.x1 && g.y0 <= cy && cy <= g.y1;
    });
    if (inside > 1) return true;
  }
  return false;
}

}  // namespace

std::optional<NumberInk> bar_number_ink(const Array3<std::uint8_t>& page, const bar_number::NumberWindow& window) {
  std::optional<NumberInk> run = ink_run(page, window, kInkLevel);
  if (run && run->glyphs.size() >= 3) return run;
  std::optional<NumberInk> core = ink_run(page, window, kCoreInkLevel);
  if (core && (!run || (core->glyphs.size() > run->glyphs.size() && !breaks_a_glyph(*run, *core)))) return core;
  return run;
}

Array3<std::uint8_t> spaced_glyphs(const Array3<std::uint8_t>& page, const NumberInk& ink, std::size_t gap) {
  const auto index = [](double v) { return static_cast<std::size_t>(std::max(v, 0.0)); };
  const std::size_t top = index(ink.box.y0), bottom = std::min(index(ink.box.y1), page.rows);
  if (bottom <= top || ink.glyphs.empty()) return {};
  std::size_t cols = gap;
  for (const BoxRect& g : ink.glyphs) cols += index(g.x1) - index(g.x0) + gap;
  Array3<std::uint8_t> out(bottom - top + 2 * gap, cols, page.channels, 255);
  std::size_t at = gap;
  for (const BoxRect& g : ink.glyphs) {
    const std::size_t x0 = index(g.x0), x1 = std::min(index(g.x1), page.cols);
    for (std::size_t r = top; r < bottom; ++r)
      for (std::size_t c = x0; c < x1; ++c)
        for (std::size_t k = 0; k < page.channels; ++k) out.at(r - top + gap, at + c - x0, k) = page.at(r, c, k);
    at += index(g.x1) - x0 + gap;
  }
  return out;
}

void read_missed_bar_numbers(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             const PageTextSessions& sessions, const PageShape& shape,
                             const Array3<std::uint8_t>& page_bgr, PageTextResult& out) {
  std::vector<OtherLine> found;
  for (const bar_number::SystemRange& range : bar_number::system_ranges(shape.staffs, shape.page_staffs_per_system)) {
    const bar_number::NumberWindow window = bar_number::number_window(shape.staffs, range);
    const bool numbered = std::any_of(out.other.begin(), out.other.end(), [&](const OtherLine& l) {
      return bar_number::short_number(l.text) && window.holds(l.x, l.y);
    });
    if (numbered) continue;
    const std::optional<NumberInk> ink = bar_number_ink(page_bgr, window);
    if (!ink ||
        std::any_of(out.other.begin(), out.other.end(), [&](const OtherLine& l) { return overlaps(ink->box, l); }))
      continue;
    const auto gap = static_cast<std::size_t>(std::lround(kGap * window.unit));
    const RecReading reading = apply_min_conf(read_one_crop(options, sessions, spaced_glyphs(page_bgr, *ink, gap), 0),
                                              sessions.candidate.min_conf);
    const BoxRect* box = &ink->box;
    if (diagnostics.debug)
      std::fprintf(stderr, "page-text bar-number ink: x0=%.1f y0=%.1f x1=%.1f y1=%.1f read '%s' conf=%.3f\n", box->x0,
                   box->y0, box->x1, box->y1, reading.text.c_str(), reading.conf);
    if (!bar_number::short_number(reading.text)) continue;
    OtherLine line;
    line.text = reading.text;
    line.conf = reading.conf;
    line.x = (box->x0 + box->x1) / 2.0;
    line.y = (box->y0 + box->y1) / 2.0;
    line.x0 = box->x0;
    line.x1 = box->x1;
    line.y0 = box->y0;
    line.y1 = box->y1;
    found.push_back(std::move(line));
  }
  for (OtherLine& line : found) out.other.push_back(std::move(line));
}

}  // namespace kyv::pipeline::page_text
