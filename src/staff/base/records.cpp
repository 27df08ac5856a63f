/*
 * Turns raw line measurements into staff records and rebuilds those records when staves are
 * merged, split, extended, moved or grouped into systems. StaffPoint::create_f64 computes the unit
 * of a sample, the Staff constructor derives bounds, unit and height from its samples, and the
 * MultiStaff constructor puts staves in order from the top. Operations that change geometry go
 * back through these constructors, so derived fields are computed afresh. Facts attached later,
 * such as kinds, octave data and bar lines, survive such a rebuild only where the code copies them
 * by hand.
 */
#include "staff/base/records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "staff/base/line_gap.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

ConnectorKind reconcile_connectors(ConnectorKind a, ConnectorKind b) {
  if (a == b) return a;
  if (a == ConnectorKind::none) return b;
  if (b == ConnectorKind::none) return a;
  return ConnectorKind::none;
}

// The x is the centre of the box, so for a leaning stem it is the x at mid-height and not that of
// either end.
std::optional<StemSpan> span_of(const std::optional<RotatedBoundingBox>& stem) {
  if (!stem) return std::nullopt;
  const auto [top, bottom] = stem->y_range();
  return StemSpan{stem->cx, top, bottom};
}

// Call it after `to` is built from its samples: the constructor has set the height to 4 units, and
// the one-line height needs the new unit. Symbols, octave data and bar lines are not carried here.
void copy_kinds(const Staff& from, Staff& to) {
  to.kind = from.kind;
  to.connector_kind = from.connector_kind;
  to.inner_connector_kind = from.inner_connector_kind;
  if (to.kind == StaffKind::one_line) to.height = staff_consts().one_line_zone_units * to.unit;
}

}  // namespace

// ---- StaffPoint

std::optional<StaffPoint> StaffPoint::create_f64(float x, std::vector<double> ys, float angle) {
  // Zero lines pass this test and give a point with unit 0. Callers that dereference the result at
  // once rely on handing over a multiple of five.
  if (ys.size() % 5 != 0) return std::nullopt;
  StaffPoint p;
  p.x = x;
  p.angle = angle;
  // The line spacing: on the ten lines of a fused pair the gap between its two
  // staves is left out, so a fused staff's unit is that of its halves.
  p.unit = sample_line_gap(ys);
  // The loop reads the doubles that exact_ys takes over, so the move has to come after it.
  p.ys.reserve(ys.size());
  for (double y : ys) p.ys.push_back(static_cast<float>(y));
  p.exact_ys = std::move(ys);
  return p;
}

// Doubles widened from floats gain no digits, so exact_ys holds float precision for a point made
// this way, as after a merge or a transform.
std::optional<StaffPoint> StaffPoint::create(float x, const std::vector<float>& ys, float angle) {
  return create_f64(x, std::vector<double>(ys.begin(), ys.end()), angle);
}

std::int32_t StaffPoint::find_position_in_unit_sizes(Point p) const {
  if (ys.empty()) return 0;
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < ys.size(); ++i)
    if (std::fabs(ys[i] - p.y) < std::fabs(ys[nearest] - p.y)) nearest = i;
  const float quotient = 2.0f * (ys[nearest] - p.y) / unit;
  // Steps and line position are added in 64 bits, so the sum cannot overflow before it is
  // narrowed.
  const std::int64_t steps = round_i32(quotient);
  const std::int64_t lines = 2 * static_cast<std::int64_t>(ys.size() - nearest) - 1;
  return trunc_i32(static_cast<double>(steps + lines));
}

BoundingBox StaffPoint::to_bounding_box() const {
  BoundingBox b;
  b.x = x;
  b.y = ys.empty() ? 0.0f : ys.front();
  b.width = 0.0f;
  b.height = ys.empty() ? 0.0f : ys.back() - ys.front();
  return b;
}

std::optional<StaffPoint> StaffPoint::merge(const StaffPoint& other) const {
  if (std::fabs(x - other.x) > 0.001f) return std::nullopt;
  std::vector<float> all = ys;
  all.insert(all.end(), other.ys.begin(), other.ys.end());
  std::stable_sort(all.begin(), all.end());
  return create(x, all, (angle + other.angle) / 2.0f);
}

// Each line is mapped on its own and the new x is the mean of the mapped xs. The angle is kept as
// it was and the ys are not sorted again, so the map has to leave the lines in top to bottom
// order.
StaffPoint StaffPoint::transform_coordinates(const PointMap& map) const {
  std::vector<float> new_ys;
  new_ys.reserve(ys.size());
  float sum_x = 0.0f;
  for (float y : ys) {
    const Point q = map(Point{x, y});
    new_ys.push_back(q.y);
    sum_x += q.x;
  }
  // A point without lines has no mean x: 0/0.
  const float new_x = sum_x / static_cast<float>(ys.size());
  return *create(new_x, new_ys, angle);
}

// ---- Note and Symbol

std::optional<StemSpan> Note::stem_box() const { return span_of(stem); }
std::optional<StemSpan> Note::second_stem_box() const { return span_of(second_stem); }

// Null when the symbol holds another alternative. The pointer leads into this symbol and is lost
// when the symbol is moved within its list or given another alternative.
Note* Symbol::note_mut() { return std::get_if<Note>(this); }
const Note* Symbol::note() const { return std::get_if<Note>(this); }

Point Symbol::center() const {
  return std::visit(
      [](const auto& s) -> Point {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Note>)
          return Point{s.head.cx, s.head.cy};
        else if constexpr (std::is_same_v<T, BarLine>)
          return Point{s.box.cx, s.box.cy};
        else
          return s.box.center();
      },
      static_cast<const std::variant<Note, BarLine, Clef, Rest, Accidental>&>(*this));
}

// Only the centre of a head or bar line moves; its size and angle stay. Stems, and the boxes of
// clefs, rests and accidentals, keep their old coordinates.
Symbol Symbol::transform_coordinates(const PointMap& map) const {
  Symbol out = *this;
  auto move_centre = [&](RotatedBoundingBox& box) {
    const Point c = map(Point{box.cx, box.cy});
    box.cx = c.x;
    box.cy = c.y;
  };
  if (auto* n = std::get_if<Note>(&out))
    move_centre(n->head);
  else if (auto* b = std::get_if<BarLine>(&out))
    move_centre(b->box);
  return out;
}

// ---- Staff

Staff::Staff(std::vector<StaffPoint> points) : samples(std::move(points)) {
  // Without samples the bounds, unit and height stay 0.
  if (samples.empty()) return;
  // Taken from the two ends without a search, so the samples must already be in ascending x.
  min_x = samples.front().x;
  max_x = samples.back().x;
  // Samples without any line leave these start values in place, which sorts such a staff last in a
  // system.
  min_y = kFloatMax;
  max_y = -kFloatMax;
  std::vector<double> units;
  units.reserve(samples.size());
  for (const StaffPoint& p : samples) {
    for (float y : p.ys) {
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
    units.push_back(p.unit);
  }
  std::stable_sort(units.begin(), units.end());
  unit = static_cast<float>(middle_median(units));
  // The kind is still five_line at this point; a one-line staff gets its own height afterwards,
  // from copy_kinds or mark_one_line_percussion.
  height = 4.0f * unit;
}

// The pointer leads into samples and does not outlive a change to that list. An x beyond either
// end still finds the end sample while it is within the tolerance.
const StaffPoint* Staff::get_at(float x) const {
  const StaffPoint* best = nullptr;
  float best_distance = 0.0f;
  for (const StaffPoint& p : samples) {
    const float d = std::fabs(p.x - x);
    if (!best || d < best_distance) {
      best = &p;
      best_distance = d;
    }
  }
  if (!best || best_distance > staff_consts().staff_position_tolerance) return nullptr;
  return best;
}

// A one-line staff still stores its lines in fives and only the middle one counts: with ys 100 to
// 140 in steps of 10, a point at y 100 is 20 away, not 0.
float Staff::y_distance_to(Point p) const {
  const StaffPoint* s = get_at(p.x);
  if (!s) return 1e10f;
  if (kind == StaffKind::one_line && !s->ys.empty()) return std::fabs(s->ys[s->ys.size() / 2] - p.y);
  float best = kFloatMax;
  for (float y : s->ys) best = std::min(best, std::fabs(y - p.y));
  return best;
}

// Both ends of the zone belong to it. Five lines from 100 to 140 with unit 10 have height 40, so
// the zone runs from 60 to 180.
bool Staff::is_on_staff_zone(Point p) const {
  const StaffPoint* s = get_at(p.x);
  if (!s || s->ys.empty()) return false;
  if (kind == StaffKind::one_line) {
    const float m = s->ys[s->ys.size() / 2];
    return m - height <= p.y && p.y <= m + height;
  }
  return s->ys.front() - height <= p.y && p.y <= s->ys.back() + height;
}

// The middle index is 2 for five lines; for ten it is 5, the top line of the lower staff.
float Staff::printed_line_y() const {
  if (samples.empty() || samples.front().ys.empty()) return min_y;
  const auto& ys = samples.front().ys;
  return ys[ys.size() / 2];
}

// The pointers lead into symbols, so adding or removing symbols can leave them dangling.
std::vector<Note*> Staff::get_notes() {
  std::vector<Note*> notes;
  for (Symbol& s : symbols)
    if (Note* n = s.note_mut()) notes.push_back(n);
  return notes;
}

std::vector<const Note*> Staff::get_notes() const {
  std::vector<const Note*> notes;
  for (const Symbol& s : symbols)
    if (const Note* n = s.note()) notes.push_back(n);
  return notes;
}

Staff Staff::merge(const Staff& lower) const {
  auto by_column = [](const Staff& s) {
    std::map<std::int32_t, const StaffPoint*> m;
    // Of two samples in the same rounded column the later one stays. The map also yields its
    // columns in ascending order, which the Staff constructor needs.
    for (const StaffPoint& p : s.samples) m[round_i32(p.x)] = &p;
    return m;
  };
  const auto upper_points = by_column(*this);
  const auto lower_points = by_column(lower);
  std::vector<StaffPoint> fused;
  // Columns present in only one staff are dropped, and a shared column is not enough: xs 100.2 and
  // 100.4 both round to 100, but StaffPoint::merge refuses them for being more than 0.001 apart.
  // With no pair left the fused staff has no samples.
  for (const auto& [column, p] : upper_points) {
    auto it = lower_points.find(column);
    if (it == lower_points.end()) continue;
    if (auto m = p->merge(*it->second)) fused.push_back(std::move(*m));
  }
  Staff out(std::move(fused));
  out.grand_staff = true;
  out.kind = kind == lower.kind ? kind : StaffKind::five_line;
  out.octave_shift = octave_shift == lower.octave_shift ? octave_shift : 0;
  // Reads the shift settled on the line before: when the two staves disagree it is 0, and the
  // printed eight is dropped with it.
  out.octave_printed_eight = out.octave_shift != 0 && (octave_printed_eight || lower.octave_printed_eight);
  out.connector_kind = reconcile_connectors(connector_kind, lower.connector_kind);
  out.inner_connector_kind = reconcile_connectors(inner_connector_kind, lower.inner_connector_kind);
  return out;
}

std::optional<std::pair<Staff, Staff>> Staff::split_fused_halves() const {
  if (!grand_staff || samples.empty()) return std::nullopt;
  std::vector<StaffPoint> upper_points, lower_points;
  for (const StaffPoint& p : samples) {
    // One sample with another line count refuses the whole split. Past this test each half has
    // exactly five lines, so create cannot return none.
    if (p.ys.size() != 10) return std::nullopt;
    upper_points.push_back(*StaffPoint::create(p.x, {p.ys.begin(), p.ys.begin() + 5}, p.angle));
    lower_points.push_back(*StaffPoint::create(p.x, {p.ys.begin() + 5, p.ys.end()}, p.angle));
  }
  std::pair<Staff, Staff> halves{Staff(std::move(upper_points)), Staff(std::move(lower_points))};
  for (const Symbol& s : symbols) {
    const Point c = s.center();
    const StaffPoint* p = get_at(c.x);
    // A symbol with no sample near its centre goes to neither half.
    if (!p || p->ys.size() != 10) continue;
    // The border lies midway between the fifth and sixth line: for lines ending at 140 and
    // starting again at 200 it is 170, and a centre at exactly 170 goes to the lower staff.
    Staff& target = c.y >= (p->ys[4] + p->ys[5]) / 2.0f ? halves.second : halves.first;
    target.symbols.push_back(s);
  }
  // These facts hold for the fused staff as a whole, so both halves get the same copy. The clef
  // extent and eight band are not passed on.
  for (Staff* h : {&halves.first, &halves.second}) {
    h->kind = kind;
    h->octave_shift = octave_shift;
    h->octave_printed_eight = octave_printed_eight;
    h->connector_kind = connector_kind;
    h->inner_connector_kind = inner_connector_kind;
    h->printed_barlines = printed_barlines;
    h->barline_witness_xs = barline_witness_xs;
    h->editorial_bracket_xs = editorial_bracket_xs;
    h->dashed_barline_xs = dashed_barline_xs;
    h->closing_barline_dashed = closing_barline_dashed;
  }
  return halves;
}

Staff Staff::extend_to_x_range(std::int32_t left, std::int32_t right) const {
  std::vector<StaffPoint> points = samples;
  if (!points.empty()) {
    // Copies, not references, because the insert below shifts or reallocates the list. One sample
    // is added at each bound with the end sample's ys, nothing in between, and the result carries
    // no symbols.
    const StaffPoint first = points.front();
    const StaffPoint last = points.back();
    if (left >= 0 && first.x > static_cast<float>(left))
      points.insert(points.begin(), *StaffPoint::create(static_cast<float>(left), first.ys, first.angle));
    if (right >= 0 && last.x < static_cast<float>(right))
      points.push_back(*StaffPoint::create(static_cast<float>(right), last.ys, last.angle));
  }
  Staff out(std::move(points));
  copy_kinds(*this, out);
  return out;
}

void Staff::mark_one_line_percussion() {
  kind = StaffKind::one_line;
  height = staff_consts().one_line_zone_units * unit;
}

// The unit comes from the moved lines, so a map that doubles distances doubles it, and copy_kinds
// then sizes a one-line zone from it. The map must keep the samples in ascending x.
Staff Staff::transform_coordinates(const PointMap& map) const {
  std::vector<StaffPoint> points;
  points.reserve(samples.size());
  for (const StaffPoint& p : samples) points.push_back(p.transform_coordinates(map));
  Staff out(std::move(points));
  copy_kinds(*this, out);
  out.symbols.reserve(symbols.size());
  for (const Symbol& s : symbols) out.symbols.push_back(s.transform_coordinates(map));
  return out;
}

// ---- MultiStaff

MultiStaff::MultiStaff(std::vector<Staff> s, std::vector<RotatedBoundingBox>&& c)
    : staves(std::move(s)), connectors(std::move(c)) {
  // Staves with equal min_y keep the order they were given in.
  std::stable_sort(staves.begin(), staves.end(), [](const Staff& a, const Staff& b) { return a.min_y < b.min_y; });
}

MultiStaff::MultiStaff(std::vector<Staff> s, const std::vector<RotatedBoundingBox>& c)
    : MultiStaff(std::move(s), std::vector<RotatedBoundingBox>(c)) {}

// Coordinates are compared exactly, and of two matching staves the first is kept with its symbols
// and facts. The connectors of a are copied untested; those of b are tested against them and
// against each other.
MultiStaff MultiStaff::merge(const MultiStaff& a, const MultiStaff& b) {
  std::vector<Staff> staves;
  auto take_staff = [&](const Staff& s) {
    for (const Staff& t : staves)
      if (t.min_x == s.min_x && t.min_y == s.min_y) return;
    staves.push_back(s);
  };
  for (const Staff& s : a.staves) take_staff(s);
  for (const Staff& s : b.staves) take_staff(s);
  std::vector<RotatedBoundingBox> connectors = a.connectors;
  for (const RotatedBoundingBox& c : b.connectors) {
    bool taken = std::any_of(connectors.begin(), connectors.end(),
                             [&](const RotatedBoundingBox& t) { return t.cx == c.cx && t.cy == c.cy; });
    if (!taken) connectors.push_back(c);
  }
  return MultiStaff(std::move(staves), std::move(connectors));
}

MultiStaff MultiStaff::create_grandstaffs(const MultiStaff& system) {
  if (system.staves.empty()) return system;
  Staff fused = system.staves.front();
  // Collected apart because Staff::merge returns a staff without symbols. They end up staff by
  // staff from the top, not by x. A system of one staff skips the loop and keeps that staff as it
  // is.
  std::vector<Symbol> symbols = fused.symbols;
  for (std::size_t i = 1; i < system.staves.size(); ++i) {
    const Staff& next = system.staves[i];
    symbols.insert(symbols.end(), next.symbols.begin(), next.symbols.end());
    fused = fused.merge(next);
  }
  fused.symbols = std::move(symbols);
  std::vector<Staff> one;
  one.push_back(std::move(fused));
  return MultiStaff(std::move(one), system.connectors);
}

std::vector<MultiStaff> MultiStaff::break_apart(const MultiStaff& system) {
  std::vector<MultiStaff> parts;
  parts.reserve(system.staves.size());
  for (const Staff& s : system.staves) parts.push_back(MultiStaff({s}, std::vector<RotatedBoundingBox>{}));
  return parts;
}

// A fused grand staff counts as one.
std::size_t five_line_count(const MultiStaff& system) {
  return static_cast<std::size_t>(std::count_if(system.staves.begin(), system.staves.end(),
                                                [](const Staff& s) { return s.kind != StaffKind::one_line; }));
}

std::vector<MultiStaff> without_one_line_staffs(const std::vector<MultiStaff>& systems) {
  std::vector<MultiStaff> out;
  for (const MultiStaff& system : systems) {
    std::vector<Staff> kept;
    for (const Staff& s : system.staves)
      if (s.kind != StaffKind::one_line) kept.push_back(s);
    // The connectors are kept whole, whichever staves were dropped.
    if (!kept.empty()) out.emplace_back(std::move(kept), system.connectors);
  }
  return out;
}

}  // namespace kyv::staff
