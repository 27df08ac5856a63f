/*
 * Finds part labels directly in the ink of the margin before each staff and reads them with the
 * text recogniser. For a staff whose margin holds no line or word yet, the ink is split into
 * letters and small marks, a run is grown from the letter nearest the staff, and its box is
 * cropped onto white and recognised. Text that looks like a label becomes a line in the result's
 * margin labels. The result's other lines and staff tokens must be filled in beforehand, since
 * they decide which margins are searched.
 */
#include "pipeline/page_text/reading/label_ink.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/reading/ink_runs.hpp"
#include "pipeline/page_text/reading/recogniser.hpp"
#include "pipeline/page_text/roles/part_labels.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/words/script_twins.hpp"

namespace kyv::pipeline::page_text {

namespace {

// Sizes in staff units: a label's small letters stand above half a unit, its
// capitals above 0.6; a full stop is smaller than both.
constexpr double kLetterMinHeight = 0.35;
constexpr double kCapitalMinHeight = 0.6;
constexpr double kLetterMaxHeight = 2.5;
constexpr double kLetterMaxWidth = 3.0;
constexpr double kLetterGap = 0.8;  // between two letters of one label
constexpr double kLabelMaxWidth = 12.0;
constexpr double kStopReach = 0.8;  // a full stop after the last letter
constexpr double kBandReach = 1.0;  // searched above and below the staff's lines
constexpr double kFreeBand = 0.5;   // where a line or word already stands
constexpr double kPad = 0.3;        // white around the crop read
constexpr int kInkLevel = 128;

double height(const BoxRect& b) { return b.y1 - b.y0; }

// Whether a line or a word of the reading stands in the staff's margin.
bool margin_taken(const PageTextResult& out, const StaffGeom& staff) {
  const double u = staff.unit;
  // The band goes 0.2 units past the staff's left edge and half a unit above and below its lines,
  // so text that slightly overlaps the staff's start still marks the margin as taken.
  const BoxRect margin{staff.left - kLabelMarginUnits * u, staff.top - kFreeBand * u, staff.left + 0.2 * u,
                       staff.bottom + kFreeBand * u};
  for (const OtherLine& l : out.other)
    if (boxes_overlap(margin, {l.x0, l.y0, l.x1, l.y1})) return true;
  // Tokens store a centre and a size, so they are turned into corners here; the lines above
  // already carry corners.
  for (const StaffToken& t : out.staffs)
    if (boxes_overlap(margin, {t.x - t.w / 2.0, t.y - t.h / 2.0, t.x + t.w / 2.0, t.y + t.h / 2.0})) return true;
  return false;
}

// One code point and a letter: a label whose full stop the reading lost.
bool lone_letter_text(std::string_view text) {
  const std::vector<char32_t> points = code_points(text);
  return points.size() == 1 && is_letter(points.front());
}

}  // namespace

std::optional<LabelInk> label_ink(const Array3<std::uint8_t>& page, const StaffGeom& staff) {
  const double u = staff.unit;
  if (u <= 0.0) return std::nullopt;
  std::vector<BoxRect> letters, marks;
  // The search goes one unit beyond the staff's top and bottom so that a label level with an outer
  // line is not cut by the region's border, which would make it an edge blob and drop it.
  for (const InkBlob& b : ink_blobs(page, staff.left - kLabelMarginUnits * u, staff.top - kBandReach * u, staff.left,
                                    staff.bottom + kBandReach * u, kInkLevel)) {
    // Ink running out of the region, such as a bracket joined to the staff's lines, is dropped
    // before sizes are looked at.
    if (b.at_edge) continue;
    const double h = b.box.y1 - b.box.y0, w = b.box.x1 - b.box.x0;
    // With a unit of 20 pixels a letter is 7 to 50 high and at most 60 wide, and a mark is under 7
    // both ways. A flat dash 5 high and 12 wide is neither, so it can't start, extend or widen a
    // label.
    if (h >= kLetterMinHeight * u && h <= kLetterMaxHeight * u && w <= kLetterMaxWidth * u)
      letters.push_back(b.box);
    else if (h < kLetterMinHeight * u && w < kLetterMinHeight * u)
      marks.push_back(b.box);
  }

  // The letter nearest the staff's edge starts the run; letters beside it join it.
  std::optional<std::size_t> seed;
  // Only a letter whose centre lies between the staff's outer lines can be the seed, though
  // letters outside them may still join the run later. On equal right edges the earlier blob
  // stays.
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const double cy = (letters[i].y0 + letters[i].y1) / 2.0;
    if (cy < staff.top || cy > staff.bottom) continue;
    if (!seed || letters[i].x1 > letters[*seed].x1) seed = i;
  }
  if (!seed) return std::nullopt;
  std::vector<bool> taken;
  const BoxRect run = grow_run(letters, *seed, kLetterGap * u, taken);
  const double cy = (run.y0 + run.y1) / 2.0;
  // The limits are checked on the finished run, since joining letters can widen it or move its
  // centre off the staff. At a unit of 20 a run wider than 240 pixels or lower than 12 is refused.
  if (run.x1 - run.x0 > kLabelMaxWidth * u || height(run) < kCapitalMinHeight * u || cy < staff.top ||
      cy > staff.bottom)
    return std::nullopt;
  LabelInk out;
  for (std::size_t i = 0; i < letters.size(); ++i)
    if (taken[i]) out.letters.push_back(letters[i]);
  // Blobs arrive in component order, which need not be reading order, so the letters are sorted by
  // left edge.
  std::sort(out.letters.begin(), out.letters.end(), [](const BoxRect& a, const BoxRect& b) { return a.x0 < b.x0; });
  out.box = run;
  for (const BoxRect& m : marks) {
    const double mx = (m.x0 + m.x1) / 2.0, my = (m.y0 + m.y1) / 2.0;
    // Marks are tested against the run and not against the growing box, so one mark can't pull in
    // the next. At a unit of 20 and a run ending at column 100, a stop's centre may lie as far
    // right as 116 and 4 pixels below the run's foot.
    if (mx >= run.x0 && mx <= run.x1 + kStopReach * u && my >= run.y0 && my <= run.y1 + 0.2 * u)
      out.box = {std::min(out.box.x0, m.x0), std::min(out.box.y0, m.y0), std::max(out.box.x1, m.x1),
                 std::max(out.box.y1, m.y1)};
  }
  return out;
}

Array3<std::uint8_t> label_crop(const Array3<std::uint8_t>& page, const LabelInk& ink, std::size_t pad) {
  const auto index = [](double v) { return static_cast<std::size_t>(std::max(v, 0.0)); };
  const std::size_t x0 = index(ink.box.x0), y0 = index(ink.box.y0);
  const std::size_t x1 = std::min(index(ink.box.x1), page.cols), y1 = std::min(index(ink.box.y1), page.rows);
  // A box that is empty after clamping gives an empty array, without the padding.
  if (x1 <= x0 || y1 <= y0) return {};
  // The array starts filled with 255, so the border stays white in each channel and only the inner
  // part is copied over.
  Array3<std::uint8_t> out(y1 - y0 + 2 * pad, x1 - x0 + 2 * pad, page.channels, 255);
  for (std::size_t r = y0; r < y1; ++r)
    for (std::size_t c = x0; c < x1; ++c)
      for (std::size_t k = 0; k < page.channels; ++k) out.at(r - y0 + pad, c - x0 + pad, k) = page.at(r, c, k);
  return out;
}

void read_missed_labels(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                        const PageTextSessions& sessions, const PageShape& shape, const Array3<std::uint8_t>& page_bgr,
                        PageTextResult& out) {
  std::vector<OtherLine> found;
  for (const StaffGeom& staff : shape.staffs) {
    // A unit of zero or less would make the sizes and distances meaningless, so such a staff is
    // passed over.
    if (staff.unit <= 0.0 || margin_taken(out, staff)) continue;
    const std::optional<LabelInk> ink = label_ink(page_bgr, staff);
    if (!ink) continue;
    // The white border scales with the staff: a unit of 20 gives 6 pixels.
    const auto pad = static_cast<std::size_t>(std::lround(kPad * staff.unit));
    RecReading reading = apply_min_conf(read_one_crop(options, sessions, label_crop(page_bgr, *ink, pad), 0),
                                        sessions.candidate.min_conf);
    // Folding comes before the trimming and the label tests, so they see the folded spelling.
    reading.text = cyrillic_twins_folded(reading.text);
    const BoxRect& box = ink->box;
    if (diagnostics.debug)
      std::fprintf(stderr, "page-text label ink: x0=%.1f y0=%.1f x1=%.1f y1=%.1f read '%s' conf=%.3f\n", box.x0, box.y0,
                   box.x1, box.y1, reading.text.c_str(), reading.conf);
    const std::string_view text = trim_label_blanks(reading.text);
    if (text.empty() || folded_letter_count(text) == 0) continue;
    // Passing one of the three tests is enough: a printed label form, a known part name, or a
    // single letter. Other margin text, such as a stray word, is left out.
    if (printed_label_form(text) == PrintedLabel::none && !part_canon_of(text) && !lone_letter_text(text)) continue;
    OtherLine line;
    // `text` is a view, so the line takes its own copy before `reading` goes out of scope.
    line.text = std::string(text);
    line.conf = reading.conf;
    line.x = (box.x0 + box.x1) / 2.0;
    line.y = (box.y0 + box.y1) / 2.0;
    line.x0 = box.x0;
    line.x1 = box.x1;
    line.y0 = box.y0;
    line.y1 = box.y1;
    found.push_back(std::move(line));
  }
  // Replaces earlier margin labels, also with an empty list when nothing was found.
  out.margin_labels = std::move(found);
}

}  // namespace kyv::pipeline::page_text
