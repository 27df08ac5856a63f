/*
 * Turns page measurements into MusicXML layout values. Pixel sizes become millimetres through the
 * resolution, and a layout marked valid is then converted to tenths relative to its staff height.
 * Measure widths take a separate path: they are written into the parts only after every part has
 * been checked against the page's systems.
 */
#include "musicxml/streams/score_defaults.hpp"

#include <algorithm>
#include <cstddef>
#include <variant>

#include "core/median.hpp"
#include "core/print_units.hpp"

namespace kyv::musicxml {

namespace {

// The measures of each system of a part, a system opening at the first
// measure and at every new-system print.
std::vector<std::size_t> system_sizes(const Part& part) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    const bool opens =
        std::any_of(part.measures[i].elements.begin(), part.measures[i].elements.end(), [](const MeasureElement& e) {
          const Print* p = std::get_if<Print>(&e);
          return p != nullptr && p->new_system == "yes";
        });
    // The first measure opens a system even without a print, so back() always has an element to
    // count on.
    if (i == 0 || opens)
      sizes.push_back(1);
    else
      ++sizes.back();
  }
  return sizes;
}

}  // namespace

MeasuredPageLayout base_page_layout(std::uint32_t width_px, std::uint32_t height_px, const std::vector<double>& units,
                                    double dpi, double scale_y) {
  MeasuredPageLayout layout;
  // The negated comparison refuses a NaN resolution along with zero and negative ones.
  if (!(dpi > 0) || width_px == 0 || height_px == 0) return layout;
  const double scale = scale_y == 0 ? 1.0 : scale_y;
  std::vector<double> source_units;
  for (double u : units)
    if (u > 0) source_units.push_back(u / scale);
  if (source_units.empty()) return layout;
  layout.page_width_mm = width_px / dpi * core::kMmPerInch;
  layout.page_height_mm = height_px / dpi * core::kMmPerInch;
  layout.staff_space_mm = *upper_median(source_units) / dpi * core::kMmPerInch;
  layout.valid = true;
  return layout;
}

Defaults page_defaults(const GeneratorContext& context) {
  const MeasuredPageLayout& l = context.page_layout;
  Defaults d;
  if (!l.valid || !(l.staff_space_mm > 0)) return d;
  // A staff is four spaces high and counts as 40 tenths. With a 2 mm space the height is 8 mm, and
  // a page length of 280 mm becomes 280 / 8 * 40 = 1400 tenths.
  const double height = 4 * l.staff_space_mm;
  const auto tenths = [height](double mm) { return mm / height * 40; };
  d.scaling = Scaling{height, 40};
  PageLayout page{tenths(l.page_height_mm), tenths(l.page_width_mm), std::nullopt};
  // Margins are set only when all four are known; a partial set is dropped.
  if (l.left_margin_mm && l.right_margin_mm && l.top_margin_mm && l.bottom_margin_mm)
    page.page_margins = PageMargins{tenths(*l.left_margin_mm), tenths(*l.right_margin_mm), tenths(*l.top_margin_mm),
                                    tenths(*l.bottom_margin_mm)};
  d.page_layout = page;
  if (l.system_distance_mm && *l.system_distance_mm > 0)
    d.system_layout = SystemLayout{tenths(*l.system_distance_mm), 0};
  if (l.staff_distance_mm && *l.staff_distance_mm > 0) d.staff_layout = StaffLayout{tenths(*l.staff_distance_mm)};
  return d;
}

void apply_measure_widths(Score& score, const GeneratorContext& context) {
  if (context.measure_widths.empty()) return;
  std::vector<double> widths;
  std::vector<std::size_t> sizes;
  for (const std::vector<double>& system : context.measure_widths) {
    widths.insert(widths.end(), system.begin(), system.end());
    sizes.push_back(system.size());
  }
  // All parts are compared before the first width is written, so a mismatch in the last part
  // leaves the whole score untouched. Equal totals are not enough: systems of 3 and 2 measures do
  // not match 2 and 3.
  for (const Part& part : score.parts)
    if (part.measures.size() != widths.size() || system_sizes(part) != sizes) return;
  for (Part& part : score.parts)
    for (std::size_t i = 0; i < part.measures.size(); ++i) part.measures[i].width = widths[i];
}

}  // namespace kyv::musicxml
