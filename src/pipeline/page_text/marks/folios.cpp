/*
 * Picks a page number out of the text lines by where they stand, then compares such numbers across
 * sheets. All staves are merged into one box, and a line counts when its whole text is a small
 * number lying both off the top or bottom of that box and near one side. Two such lines cancel
 * each other. The cross-sheet step works on pairs its caller has gathered, so no state is shared.
 */
#include "pipeline/page_text/marks/folios.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

bool at_most_space(unsigned char c) { return c <= 0x20; }

// 1 to 3 ASCII digits worth at least 1.
std::optional<std::int64_t> folio_digits(std::string_view text) {
  const std::string_view t = trim_bytes(text, at_most_space);
  // Checked after trimming, this caps the value at 999: " 007 " gives 7, while "000" fails the
  // test for at least 1.
  if (t.empty() || t.size() > 3) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::int64_t> page_folio(const config::PageTextDiagnostics& diagnostics, const PageTextResult& result,
                                       const std::vector<StaffGeom>& staves) {
  if (staves.empty()) return std::nullopt;
  double top = staves.front().top, bottom = staves.front().bottom;
  double left = staves.front().left, right = staves.front().right, unit = 1.0;
  for (const StaffGeom& g : staves) {
    top = std::min(top, g.top);
    bottom = std::max(bottom, g.bottom);
    left = std::min(left, g.left);
    right = std::max(right, g.right);
    // The largest staff unit scales both margins, and the floor of 1 keeps them from shrinking to
    // nothing.
    unit = std::max(unit, std::max(g.unit, 1.0));
  }
  const PageNumberThresholds& t = page_number_thresholds();
  const double outside = unit * t.outside_min_units, edge = unit * t.edge_max_units;

  std::size_t counted = 0;
  std::int64_t value = 0;
  for (const OtherLine& line : result.other) {
    const std::optional<std::int64_t> v = folio_digits(line.text);
    if (!v) continue;
    const bool margin_row = line.y < top - outside || line.y > bottom + outside;
    // Only the inner side is bounded: with left 100 and edge 30, any x up to 130 passes.
    const bool margin_column = line.x <= left + edge || line.x >= right - edge;
    if (!margin_row || !margin_column) continue;
    ++counted;
    value = *v;
  }

  if (page_numbers_debug(diagnostics)) {
    std::string verdict;
    if (counted == 1)
      verdict = "printed page " + std::to_string(value);
    else if (counted > 1)
      verdict = std::to_string(counted) + " digits in the margin, which is none";
    else
      verdict = "no digit in the margin";
    std::fprintf(stderr, "page-numbers: staves [%.0f..%.0f]x[%.0f..%.0f] unit %.1f -> %s\n", left, right, top, bottom,
                 unit, verdict.c_str());
  }
  if (counted == 1) return value;
  return std::nullopt;
}

std::optional<std::int64_t> folio_chain_offset(const std::vector<FolioPair>& pairs) {
  if (pairs.size() < page_number_thresholds().min_sheets || pairs.empty()) return std::nullopt;
  if (pairs.front().first == 0) return std::nullopt;
  // Signed operands let a folio below its position give a negative offset: position 5, folio 3
  // gives -2.
  const auto difference = [](const FolioPair& p) {
    return static_cast<std::int64_t>(p.second) - static_cast<std::int64_t>(p.first);
  };
  const std::int64_t offset = difference(pairs.front());
  // Gaps between sheets are fine, repeats are not: (1,5), (2,6), (4,8) gives 4.
  for (std::size_t i = 1; i < pairs.size(); ++i)
    if (pairs[i].first <= pairs[i - 1].first || difference(pairs[i]) != offset) return std::nullopt;
  return offset;
}

bool page_numbers_debug(const config::PageTextDiagnostics& diagnostics) { return diagnostics.page_numbers_debug; }

}  // namespace kyv::pipeline::page_text
