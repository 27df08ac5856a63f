/*
 * Turns detected staves and systems into one page-wide record that is indexed by vertical order,
 * and answers questions against it. make_page_shape measures each staff with staff_geom, sorts by
 * top, and then uses match_page_staff to carry bar lines and brackets over from the systems, whose
 * staves are separate records without a page index. Sorting therefore comes first, since the
 * per-staff lists are filled by sorted index. The marking helpers work on the detector's records
 * instead, and their results follow system order, not page order.
 */
#include "pipeline/page_text/base/shape.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Adds one sample column to the running extents and records its line spacing. The lines must run
// from top to bottom, because only the first and last are read: 100, 110, 120, 130, 140 gives (140
// - 100) / 4 = 10. A sample with fewer than two lines still widens left and right and adds a
// spacing of 0.
template <class Lines>
void take_sample(const Lines& lines, float x, StaffGeom& g, std::vector<double>& spacings) {
  const std::size_t n = lines.size();
  if (n >= 1) {
    g.top = std::min(g.top, static_cast<double>(lines.front()));
    g.bottom = std::max(g.bottom, static_cast<double>(lines.back()));
  }
  g.left = std::min(g.left, static_cast<double>(x));
  g.right = std::max(g.right, static_cast<double>(x));
  spacings.push_back(n >= 2 ? (static_cast<double>(lines.back()) - static_cast<double>(lines.front())) /
                                  static_cast<double>(n - 1)
                            : 0.0);
}

}  // namespace

PageShape::PageShape(std::vector<StaffGeom>&& staff_geoms) : staffs(std::move(staff_geoms)) {}

PageShape::PageShape(std::span<const StaffGeom> staff_geoms) : staffs(staff_geoms.begin(), staff_geoms.end()) {}

StaffGeom staff_geom(const staff::Staff& staff) {
  // The extremes start inverted so that the first real value replaces them through min and max.
  // The same large values later tell whether any line was seen.
  StaffGeom g{1e300, -1e300, 1e300, -1e300, 0.0};
  std::vector<double> spacings;
  spacings.reserve(staff.samples.size());
  for (const staff::StaffPoint& p : staff.samples) {
    if (!p.exact_ys.empty())
      take_sample(p.exact_ys, p.x, g, spacings);
    else
      take_sample(p.ys, p.x, g, spacings);
  }
  // Top is still at its start value, so no sample had a line. All four extents are then taken from
  // the record, including left and right, which samples without lines may already have moved, so
  // that they come from one source.
  if (!(g.top < 1e299)) {
    g.top = staff.min_y;
    g.bottom = staff.max_y;
    g.left = staff.min_x;
    g.right = staff.max_x;
  }
  std::sort(spacings.begin(), spacings.end());
  // The spacings were sorted just above for this median. Samples with fewer than two lines count
  // as 0, so a staff whose samples each hold one line ends with unit 0, and users of unit have to
  // allow for that.
  g.unit = spacings.empty() ? static_cast<double>(staff.unit) : middle_median(spacings);
  return g;
}

// Compares tops only, never x. With page tops 100 and 300 and a unit of 10, a staff at 108 matches
// entry 0 at distance 8, while one at 115 matches nothing.
std::optional<std::size_t> match_page_staff(const std::vector<StaffGeom>& page_staffs, const StaffGeom& staff) {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < page_staffs.size(); ++i) {
    const double d = std::abs(page_staffs[i].top - staff.top);
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  // The tolerance comes from the page staff's unit, and its floor of 1 px keeps a match possible
  // when that unit is 0.
  if (best && best_distance <= std::max(1.0, page_staffs[*best].unit)) return best;
  return std::nullopt;
}

PageShape make_page_shape(const std::vector<staff::Staff>& staffs, const std::vector<staff::MultiStaff>& systems,
                          const ShapeAux* aux) {
  // Geometry and kind travel together through the sort, so that staffs and staff_kinds keep the
  // same index.
  struct Entry {
    StaffGeom geom;
    std::uint8_t one_line;
  };
  std::vector<Entry> entries;
  entries.reserve(staffs.size());
  for (const staff::Staff& s : staffs)
    entries.push_back({staff_geom(s), static_cast<std::uint8_t>(s.kind == staff::StaffKind::one_line ? 1 : 0)});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.geom.top < b.geom.top; });

  PageShape shape;
  shape.staffs.reserve(entries.size());
  shape.staff_kinds.reserve(entries.size());
  for (const Entry& e : entries) {
    shape.staffs.push_back(e.geom);
    shape.staff_kinds.push_back(e.one_line);
  }
  // Only addresses are stored, so both vectors must outlive the shape and must not be temporaries.
  shape.staff_records = &staffs;
  shape.systems = &systems;
  shape.aux = aux;
  for (const staff::MultiStaff& system : systems) {
    // A ten-line staff is one record but counts as two page staves: three staves, one of them
    // ten-line, give 3 here and 4 in the page count.
    const auto ten_line = static_cast<std::uint64_t>(
        std::count_if(system.staves.begin(), system.staves.end(), [](const staff::Staff& s) { return s.grand_staff; }));
    shape.staffs_per_system.push_back(system.staves.size());
    shape.page_staffs_per_system.push_back(system.staves.size() + ten_line);
  }
  shape.bar_xs = bar_xs_by_staff(shape.staffs, systems);
  // Zeroed first, so a page staff that no system staff matches reads as not bracketed.
  shape.bracketed.assign(shape.staffs.size(), 0);
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (const auto i = match_page_staff(shape.staffs, staff_geom(s)))
        shape.bracketed[*i] = s.connector_kind == staff::ConnectorKind::bracket ? 1 : 0;
  return shape;
}

// Walks running totals, so it relies on systems being listed in page order. Counts of 2 and 3 put
// page staves 0 and 1 in system 0, 2 to 4 in system 1, and 5 in none.
std::optional<std::size_t> system_of(const PageShape& shape, std::size_t page_staff) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < shape.page_staffs_per_system.size(); ++k) {
    sum += shape.page_staffs_per_system[k];
    if (sum > page_staff) return k;
  }
  return std::nullopt;
}

std::optional<StaffGeom> staff_at(const PageShape& shape, std::size_t index) {
  if (index < shape.staffs.size()) return shape.staffs[index];
  return std::nullopt;
}

// Before the sung list is filled it is empty, and each index reads as false.
bool sung_at(const PageShape& shape, std::size_t page_staff) {
  return page_staff < shape.sung.size() && shape.sung[page_staff] != 0;
}

bool bracketed_at(const PageShape& shape, std::size_t page_staff) {
  return page_staff < shape.bracketed.size() && shape.bracketed[page_staff] != 0;
}

std::optional<MarkedRegion> marked_region(const staff::Staff& staff) {
  // Both the flag and the band are required; the test also guards the dereference below.
  if (!staff.octave_printed_eight || !staff.eight_band) return std::nullopt;
  const staff::EightBand& band = *staff.eight_band;
  return MarkedRegion{band.x0, band.x1, band.y0, band.y1};
}

std::int32_t staff_mode(const staff::Staff& staff) {
  return staff.connector_kind == staff::ConnectorKind::brace && !staff.grand_staff ? kNoRoleMode : 0;
}

std::vector<std::uint8_t> no_role_marks(const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::uint8_t> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) out.push_back(staff_mode(s) == kNoRoleMode ? 1 : 0);
  return out;
}

std::vector<std::uint8_t> ten_line_flags(const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::uint8_t> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) out.push_back(s.grand_staff ? 1 : 0);
  return out;
}

// All bounds are inclusive. For x 50 to 70 and y 200 to 210, a box from x 40 to 90 with its bottom
// at 200 counts: its centre is 65 and its edge touches the band.
bool box_in_region(const MarkedRegion& region, double left, double top, double right, double bottom) {
  const double cx = (left + right) / 2.0;
  return cx >= region.x0 && cx <= region.x1 && top <= region.y1 && bottom >= region.y0;
}

bool box_in_staff_region(const std::vector<staff::Staff>* staff_records, double left, double top, double right,
                         double bottom) {
  if (staff_records == nullptr) return false;
  return std::any_of(staff_records->begin(), staff_records->end(), [&](const staff::Staff& s) {
    const std::optional<MarkedRegion> region = marked_region(s);
    return region && box_in_region(*region, left, top, right, bottom);
  });
}

std::vector<std::vector<double>> bar_xs_by_staff(const std::vector<StaffGeom>& page_staffs,
                                                 const std::vector<staff::MultiStaff>& systems) {
  std::vector<std::vector<double>> out(page_staffs.size());
  for (const staff::MultiStaff& system : systems) {
    const auto flagged = std::find_if(system.staves.begin(), system.staves.end(),
                                      [](const staff::Staff& s) { return s.printed_barlines.has_value(); });
    // The end test must come first, as it guards the dereference. A list that was read but is
    // empty leaves the system's staves without bar xs.
    if (flagged == system.staves.end() || flagged->printed_barlines->empty()) continue;
    const std::vector<double> xs(flagged->printed_barlines->begin(), flagged->printed_barlines->end());
    for (const staff::Staff& s : system.staves)
      if (const auto i = match_page_staff(page_staffs, staff_geom(s))) out[*i] = xs;
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
