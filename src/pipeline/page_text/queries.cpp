/*
 * Answers questions about a page's text, largely by translating between two staff orders: the page
 * staves in staff_geoms, and the detected staves listed system by system. staff_geom_indices and
 * staff_geom_slots do this by geometry, the first with one entry per detected staff, the second
 * with two for a staff that splits into halves. page_part_names and lyric_token_counts gather
 * values per page staff, then read them out through the slots, so their results line up entry for
 * entry. The remaining functions select lines, tokens or staves by band, or derive the last bar
 * number.
 */
#include "pipeline/page_text/queries.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/page_text/marks/bar_cuts.hpp"
#include "pipeline/page_text/roles/score_text.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/roles/singer_captions.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {

// With counts {2, 3, 1} and flags {1, 0, 1}, ranks 0 to 1 give staves [0, 6) and ranks 1 to 1 give
// [5, 6). Reversed ranks, or ranks that no flagged system has, give an empty range.
StaffRange band_staff_range(const std::vector<std::uint64_t>& counts, const std::vector<std::uint8_t>& flags,
                            std::uint64_t first_rank, std::uint64_t last_rank) {
  if (last_rank < first_rank || counts.empty()) return {};
  std::optional<std::size_t> first, last;
  std::uint64_t rank = 0;
  for (std::size_t s = 0; s < counts.size() && s < flags.size(); ++s) {
    if (!flags[s]) continue;
    if (rank >= first_rank && rank <= last_rank) {
      if (!first) first = s;
      last = s;
    }
    ++rank;
  }
  if (!first) return {};
  StaffRange range;
  // Earlier systems count here whether flagged or not, because staff indices run over the whole
  // list and not over the flagged systems alone.
  for (std::size_t s = 0; s < *first; ++s) range.first += counts[s];
  range.end = range.first;
  for (std::size_t s = *first; s <= *last; ++s) {
    range.end += counts[s];
    range.counts.push_back(counts[s]);
  }
  return range;
}

std::vector<StaffToken> tokens_of_staff_range(const PageTextResult& result, std::uint64_t first, std::uint64_t end) {
  std::vector<StaffToken> out;
  for (const StaffToken& t : result.staffs) {
    // The low 32 bits are read as a signed number, so 0xFFFFFFFF becomes -1 and the token is
    // dropped instead of passing as a huge index.
    const auto staff = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.staff & 0xFFFFFFFFu));
    if (staff < 0) continue;
    const auto s = static_cast<std::uint64_t>(staff);
    if (s < first || s >= end) continue;
    StaffToken copy = t;
    copy.staff = s - first;
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<OtherLine> lines_in_band(const std::vector<OtherLine>& lines, double top, double bottom) {
  std::vector<OtherLine> out;
  for (const OtherLine& l : lines) {
    // A line whose box has no height is placed by its y instead.
    const double centre = l.y0 < l.y1 ? (l.y0 + l.y1) / 2.0 : l.y;
    // The half-open test puts a line centred on the edge between two adjoining bands in the lower
    // one only, never in both.
    if (centre >= top && centre < bottom) out.push_back(l);
  }
  return out;
}

std::vector<OtherLine> entries_in_band(const PageTextPage& page, float lo, float hi) {
  std::vector<OtherLine> out;
  // Both tests are strict, so a box that merely touches lo or hi is left out. Unlike in
  // lines_in_band, a box that crosses the edge between two bands is returned for both.
  for (const OtherLine& l : page.result.other)
    if (l.y0 < hi && l.y1 > lo) out.push_back(l);
  return out;
}

std::vector<std::optional<std::size_t>> staff_geom_indices(const std::vector<StaffGeom>& staffs,
                                                           const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::optional<std::size_t>> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) out.push_back(match_page_staff(staffs, staff_geom(s)));
  return out;
}

std::vector<std::uint8_t> page_bars_from_above(const PageShape& shape) {
  if (!shape.systems) return {};
  // The indices are used here rather than the slots, so a staff of ten lines remains a single
  // entry.
  return bars_from_above(shape.staffs.size(), staff_geom_indices(shape.staffs, *shape.systems),
                         ten_line_flags(*shape.systems));
}

std::vector<std::optional<std::size_t>> staff_geom_slots(const std::vector<StaffGeom>& staffs,
                                                         const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::optional<std::size_t>> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) {
      // A split staff adds two entries, so positions after it no longer equal the detected staff's
      // number: a plain staff, a split one and a plain one give four entries.
      if (const std::optional<std::pair<staff::Staff, staff::Staff>> halves = s.split_fused_halves()) {
        out.push_back(match_page_staff(staffs, staff_geom(halves->first)));
        out.push_back(match_page_staff(staffs, staff_geom(halves->second)));
      } else {
        out.push_back(match_page_staff(staffs, staff_geom(s)));
      }
    }
  return out;
}

std::vector<std::optional<std::string>> page_part_names(const PageTextPage& page,
                                                        const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::optional<std::string>> names =
      staff_part_names(page.result.other, page.staff_geoms, page.result.staffs);
  std::vector<StaffPlace> places(page.staff_geoms.size());
  const std::vector<std::optional<std::size_t>> indices = staff_geom_indices(page.staff_geoms, systems);
  std::vector<std::uint8_t> marks(page.staff_geoms.size(), 0);
  std::size_t running = 0;
  for (const staff::MultiStaff& system : systems)
    for (std::size_t k = 0; k < system.staves.size(); ++k, ++running)
      if (const std::optional<std::size_t> g = indices[running]) {
        if (staff_mode(system.staves[k]) == kNoRoleMode) marks[*g] = 1;
        places[*g] = {system.staves.size(), k, true};
      }
  const std::vector<std::optional<std::string>> by_singer =
      name_staffs(page.result.other, page.staff_geoms, marks, places);
  // Names found from the singers only fill gaps; a name already found by staff_part_names is kept.
  for (std::size_t g = 0; g < names.size() && g < by_singer.size(); ++g)
    if (!names[g] && by_singer[g]) names[g] = by_singer[g];
  std::vector<std::optional<std::string>> out;
  // The names are held per page staff up to here. Reading them through the slots gives each half
  // of a split staff its own name, and an unmatched slot none.
  for (const std::optional<std::size_t>& slot : staff_geom_slots(page.staff_geoms, systems))
    out.push_back(slot && *slot < names.size() ? names[*slot] : std::nullopt);
  return out;
}

std::vector<std::size_t> lyric_token_counts(const PageTextPage& page, const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::size_t> per_geom(page.staff_geoms.size());
  for (const StaffToken& t : page.result.staffs) {
    const auto staff = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.staff & 0xFFFFFFFFu));
    // Tokens with a negative staff, or one beyond the page's staves, are not counted.
    if (t.role == TextRole::lyric && staff >= 0 && static_cast<std::size_t>(staff) < per_geom.size())
      ++per_geom[static_cast<std::size_t>(staff)];
  }
  std::vector<std::size_t> out;
  // If two slots match the same page staff, each reports its full count, so the sum can exceed the
  // number of lyric tokens.
  for (const std::optional<std::size_t>& slot : staff_geom_slots(page.staff_geoms, systems))
    out.push_back(slot ? per_geom[*slot] : 0);
  return out;
}

std::pair<bool, std::int64_t> last_bar_number(const bar_number::Numbering& numbering) {
  if (!numbering.last_counted) return {false, 0};
  const std::int64_t last = *numbering.last_counted;
  // Without an offset, the counted number is returned as it stands.
  if (!numbering.offset) return {true, last};
  // The search runs from the last anchor back and takes the first whose system starts no later
  // than the last counted bar. With last 40 and an anchor printed 33 where the count is 31, the
  // result is 42. The general offset serves only when no anchor fits.
  for (auto it = numbering.anchors.rbegin(); it != numbering.anchors.rend(); ++it) {
    if (it->system >= numbering.counted.size()) continue;
    const std::int64_t measure = numbering.counted[it->system];
    if (measure <= last) return {true, last + it->printed - measure};
  }
  return {true, last + *numbering.offset};
}

std::vector<std::optional<std::string>> text_rows(const PageTextPage& page, bool perc_label_form) {
  return one_line_staff_label_names(page.result, page.staff_geoms, page.staff_kinds, perc_label_form);
}

}  // namespace kyv::pipeline::page_text
