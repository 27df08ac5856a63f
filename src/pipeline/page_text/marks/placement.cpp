/*
 * Works out where something printed on a page belongs in the score: its staff, system, part and
 * measure. Staves are numbered down the whole page, and the staff counts of the systems turn such
 * a number into a system and a staff within a part. A measure is found from the bar lines left of
 * x, or from the nearest note column, whose place among the staff's notes is looked up in the list
 * from note_slots. Where the counts of bars and measures disagree, the bar line lookup gives none
 * instead of a guess.
 */
#include "pipeline/page_text/marks/placement.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

// The index of the entry nearest x; the first of equals, 0 for none.
std::size_t nearest_index(const std::vector<double>& xs, double x) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < xs.size(); ++i)
    if (std::abs(xs[i] - x) < std::abs(xs[best] - x)) best = i;
  return best;
}

// A missing list and one too short both mean that the staff is not flagged.
bool flag_at(const std::vector<std::uint8_t>* flags, std::size_t i) {
  return flags && i < flags->size() && (*flags)[i];
}

}  // namespace

// Measured to the middle of each staff, and the upper one wins a tie: with middles at 220 and 420,
// y 320 gives the first. An empty list also gives 0, so callers must check for it.
std::size_t nearest_staff(const std::vector<StaffGeom>& staffs, double y) {
  std::size_t best = 0;
  double best_d = 0.0;
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    const double d = std::abs((staffs[i].top + staffs[i].bottom) / 2.0 - y);
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// new_system is read in two ways. If some measure has leads_with_new_system, the flag opens a
// system at its measure; otherwise it closes one after it. For measures 1 to 4 with the flag on 3,
// the groups are {1, 2} and {3, 4} in the first case, {1, 2, 3} and {4} in the second. A measure
// without a number is skipped together with its flag.
std::vector<std::vector<std::string>> measure_numbers_by_system(const mx::PartView& part) {
  const bool print_led = std::any_of(part.measures.begin(), part.measures.end(),
                                     [](const mx::MeasureView& m) { return m.leads_with_new_system; });
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> current;
  for (const mx::MeasureView& m : part.measures) {
    if (m.number.empty()) continue;
    if (m.new_system && print_led && !current.empty()) groups.push_back(std::move(current)), current.clear();
    current.push_back(m.number);
    if (m.new_system && !print_led) groups.push_back(std::move(current)), current.clear();
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

// The measure numbers are grouped once, here, so later changes to the document's measures do not
// show in parts.
PageBars::PageBars(const mx::Document& document, std::vector<std::vector<double>> bars,
                   std::vector<std::uint64_t> counts)
    : bar_xs(std::move(bars)), staff_counts(std::move(counts)) {
  for (const mx::PartView& part : document.parts) parts.push_back({part.id, measure_numbers_by_system(part)});
}

std::optional<std::string> measure_at(const PageBars& bars, std::size_t staff, std::uint64_t staffs_per_system,
                                      const std::optional<std::string>& part_id, double x) {
  if (staff >= bars.bar_xs.size() || !part_id) return std::nullopt;
  std::size_t source = staff;
  if (bars.bar_xs[staff].empty() && staff > 0) {
    // A staff without bar lines may use those of the staff just above, and then only where
    // bars_from_above says so.
    if (staff >= bars.bars_from_above.size()) return std::nullopt;
    if (bars.bars_from_above[staff]) source = staff - 1;
  }
  const std::vector<double>& xs = bars.bar_xs[source];
  if (xs.empty()) return std::nullopt;
  const auto part =
      std::find_if(bars.parts.begin(), bars.parts.end(), [&](const PartBars& p) { return p.id == *part_id; });
  if (part == bars.parts.end()) return std::nullopt;
  const std::size_t system = system_index(bars.staff_counts, staffs_per_system, staff);
  if (system >= part->measures.size()) return std::nullopt;
  const std::vector<std::string>& group = part->measures[system];
  const std::size_t n = xs.size(), m = group.size();
  if (m == 0) return std::nullopt;
  std::size_t counted = 0;
  // Three bar lines and four measures mean that each line divides two measures, so all of them
  // count. With as many lines as measures the last line must be the closing one, at or right of
  // closing_cut, and is left out. Other counts cannot be matched up.
  if (m == n + 1) {
    counted = n;
  } else if (m == n && source < bars.closing_cut.size() && bars.closing_cut[source] &&
             *bars.closing_cut[source] <= xs.back()) {
    counted = n - 1;
  } else {
    return std::nullopt;
  }
  // A bar line exactly at x counts as passed. With lines at 100, 200 and 300 and four measures, x
  // 200 gives k 2, the third measure.
  const std::size_t k = static_cast<std::size_t>(
      std::count_if(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(counted), [&](double b) { return b <= x; }));
  return group[std::min(k, m - 1)];
}

// One slot stands for one note column: the further notes of a chord share the slot of its first,
// and rests and unpitched notes have none. The ordinal starts again at 0 in each measure and
// counts the kept notes alone.
std::vector<NoteSlot> note_slots(const mx::PartView& part, std::int64_t staff_number, bool by_staff) {
  std::vector<NoteSlot> slots;
  for (const mx::MeasureView& m : part.measures) {
    if (m.number.empty()) continue;
    std::uint64_t ordinal = 0;
    for (const mx::NoteView& n : m.notes) {
      if (!n.has_pitch || n.chord || n.rest) continue;
      if (by_staff && n.staff != staff_number) continue;
      slots.push_back({m.number, ordinal++});
    }
  }
  return slots;
}

std::vector<NoteSlot> all_note_slots(const mx::PartView& part) { return note_slots(part, 0, false); }

std::optional<std::string> measure_by_column(const std::vector<double>& xs, const std::vector<NoteSlot>& slots,
                                             std::size_t offset, double x) {
  if (slots.empty()) return std::nullopt;
  const std::size_t k = xs.empty() ? 0 : nearest_index(xs, x);
  // offset is the number of slots before the columns in xs. With offset 12 and the nearest column
  // at 3 the slot is 15; past the end, the last slot is taken.
  const std::size_t at = offset + k >= slots.size() ? slots.size() - 1 : offset + k;
  return slots[at].measure;
}

const std::vector<double>& columns_of_staff(const std::vector<std::vector<double>>& columns, std::size_t staff) {
  // Static, because the function returns a reference and the empty list must outlive the call.
  static const std::vector<double> kNone;
  return staff < columns.size() ? columns[staff] : kNone;
}

// Tests staff i against the one above it. With both units 10, the gap may be up to 80 and the
// staves must share at least 40 of their width. The floor of 1 keeps the limits above zero when no
// unit is known.
bool keyboard_pair(const std::vector<StaffGeom>& staffs, std::size_t i) {
  if (i == 0 || i >= staffs.size()) return false;
  const StaffGeom& a = staffs[i - 1];
  const StaffGeom& b = staffs[i];
  const double u = std::max({a.unit, b.unit, 1.0});
  const double gap = b.top - a.bottom;
  const double overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
  return gap > 0.0 && gap <= 8.0 * u && overlap >= 4.0 * u;
}

// A y strictly between the staves of a keyboard pair selects that pair. A one-line staff in the
// pair then replaces the staff's own flag, the upper one first; if neither is one-line, the own
// flag stays.
KeyboardContext keyboard_context(double y, bool has_y, std::size_t staff, const std::vector<StaffGeom>& staffs,
                                 const std::vector<std::uint8_t>* one_line) {
  KeyboardContext k;
  const std::optional<std::size_t> own = flag_at(one_line, staff) ? std::optional<std::size_t>(staff) : std::nullopt;
  k.one_line = own;
  if (!has_y) return k;
  for (std::size_t i = 1; i < staffs.size(); ++i) {
    if (!keyboard_pair(staffs, i) || !(staffs[i - 1].bottom < y && y < staffs[i].top)) continue;
    k.upper = i - 1;
    k.lower = i;
    k.pair = true;
    if (flag_at(one_line, i - 1))
      k.one_line = i - 1;
    else if (flag_at(one_line, i))
      k.one_line = i;
    return k;
  }
  return k;
}

// With counts {2, 3}, staff 2 is in system 1. A staff past the total is put in the last system,
// and without counts the staves are divided evenly.
std::size_t system_index(const std::vector<std::uint64_t>& staff_counts, std::uint64_t staffs_per_system,
                         std::size_t staff) {
  if (staff_counts.empty()) return staffs_per_system == 0 ? 0 : staff / staffs_per_system;
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < staff_counts.size(); ++s) {
    total += staff_counts[s];
    if (total > staff) return s;
  }
  return staff_counts.size() - 1;
}

PagePartIds page_part_ids(std::uint64_t staffs_per_system, std::vector<std::string> part_ids) {
  PagePartIds ids;
  ids.staffs_per_system = staffs_per_system;
  const std::size_t n = std::min<std::uint64_t>(
      {staffs_per_system, vocal_staff_count(staffs_per_system), static_cast<std::uint64_t>(part_ids.size())});
  ids.vocal_ids.assign(part_ids.begin(), part_ids.begin() + static_cast<std::ptrdiff_t>(n));
  // Moved last, since the vocal ids are copied from the front of this list first.
  ids.part_ids = std::move(part_ids);
  return ids;
}

std::optional<std::string> positional_part(const PagePartIds& ids, std::size_t staff) {
  return part_id_of_staff(staff, ids.staffs_per_system, ids.vocal_ids, ids.part_ids);
}

std::uint64_t staffs_per_system_of(const PageShape& shape) {
  std::vector<double> tops;
  tops.reserve(shape.staffs.size());
  for (const StaffGeom& g : shape.staffs) tops.push_back(g.top);
  const std::optional<std::vector<std::uint64_t>> given =
      shape.staffs_per_system.empty() ? std::nullopt : std::optional(shape.staffs_per_system);
  return systems_and_staffs_per_system(shape.staffs.size(), tops, given).staffs_per_system;
}

const std::vector<std::uint64_t>& page_counts(const PageShape& shape) {
  return shape.page_staffs_per_system.empty() ? shape.staffs_per_system : shape.page_staffs_per_system;
}

bool origins_fit(const std::optional<std::vector<PartOrigin>>& origins, std::size_t part_count) {
  return !origins || origins->size() == part_count;
}

StaffParts staff_parts(const PageShape& shape, const std::optional<std::vector<PartOrigin>>& origins,
                       std::size_t part_count) {
  const std::size_t n = shape.staffs.size();
  StaffParts out;
  out.staff_part.assign(n, std::nullopt);
  out.per_part.assign(part_count, 0);
  // Without usable origins every staff stays unmapped, and same_part then goes by position.
  if (!origins || origins->empty() || origins->size() != part_count) return out;
  const std::optional<std::vector<std::uint64_t>> counts =
      shape.page_staffs_per_system.empty() ? std::nullopt : std::optional(shape.page_staffs_per_system);
  const std::vector<std::size_t> systems = system_of_each_staff(n, counts);
  const std::vector<std::optional<std::size_t>> slots =
      voice_label_slots(shape.staffs, shape.staff_kinds, counts, shape.voice_map);
  const auto first_origin = [&](bool one_line, std::size_t index) -> std::optional<std::size_t> {
    for (std::size_t p = 0; p < origins->size(); ++p)
      // Any kind other than 0 is a one-line staff's.
      if (((*origins)[p].kind != 0) == one_line && (*origins)[p].index == index) return p;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < n; ++i) {
    // A one-line staff is matched by its rank among the one-line staves of its own system: with
    // one such staff above it, it takes the one-line origin of index 1. In a system made up of
    // one-line staves alone it stays unmapped.
    if (is_one_line(shape.staff_kinds, i)) {
      std::size_t before = 0;
      bool all_one_line = true;
      for (std::size_t k = 0; k < n; ++k) {
        if (systems[k] != systems[i]) continue;
        if (!is_one_line(shape.staff_kinds, k)) all_one_line = false;
        if (k < i && is_one_line(shape.staff_kinds, k)) ++before;
      }
      if (!all_one_line) out.staff_part[i] = first_origin(true, before);
    } else if (i < slots.size() && slots[i]) {
      out.staff_part[i] = first_origin(false, *slots[i]);
    }
  }
  const std::size_t system_count = n == 0 ? 0 : *std::max_element(systems.begin(), systems.end()) + 1;
  for (std::size_t s = 0; s < system_count; ++s) {
    std::vector<std::uint64_t> here(part_count, 0);
    for (std::size_t i = 0; i < n; ++i)
      if (systems[i] == s && out.staff_part[i] && *out.staff_part[i] < part_count) ++here[*out.staff_part[i]];
    // Keeps the largest number of staves a part has in one system: 2 in the first and 1 in the
    // second give 2.
    for (std::size_t p = 0; p < part_count; ++p) out.per_part[p] = std::max(out.per_part[p], here[p]);
  }
  return out;
}

// Earlier staves of the same system count here too, if they belong to the part;
// notes_before_system leaves them out.
std::uint64_t notes_before_staff(std::size_t staff, const PagePartIds& ids,
                                 const std::vector<std::vector<double>>& columns) {
  const std::optional<std::string> part = positional_part(ids, staff);
  if (!part) return 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < std::min(staff, columns.size()); ++i)
    if (positional_part(ids, i) == part) sum += columns[i].size();
  return sum;
}

namespace {

bool same_part(std::size_t a, std::size_t b, const PagePartIds& ids, const StaffParts& parts) {
  const auto entry = [&](std::size_t i) -> std::optional<std::size_t> {
    return i < parts.staff_part.size() ? parts.staff_part[i] : std::nullopt;
  };
  // Both staves are judged by the mapping or both by position. A mapped index is never set against
  // a positional id.
  if (entry(a) && entry(b)) return *entry(a) == *entry(b);
  return positional_part(ids, a) == positional_part(ids, b);
}

}  // namespace

// Counted from 1 down the system, so the lower staff of a two-staff part is 2, whatever other
// parts stand above it.
std::uint64_t staff_number_in_part(std::size_t staff, const PagePartIds& ids,
                                   const std::vector<std::uint64_t>& staff_counts, const StaffParts& parts) {
  const std::size_t system = system_index(staff_counts, ids.staffs_per_system, staff);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i <= staff; ++i)
    if (system_index(staff_counts, ids.staffs_per_system, i) == system && same_part(i, staff, ids, parts)) ++count;
  return std::max<std::uint64_t>(count, 1);
}

// Adds up the columns of the same staff of the part in earlier systems, which is where this system
// starts in the slots of that staff: 9 and 11 columns before it give 20.
std::uint64_t notes_before_system(std::size_t staff, std::uint64_t staff_number, const PagePartIds& ids,
                                  const std::vector<std::uint64_t>& staff_counts, const StaffParts& parts,
                                  const std::vector<std::vector<double>>& columns) {
  if (staff_counts.empty() && ids.staffs_per_system == 0) return 0;
  const std::size_t system = system_index(staff_counts, ids.staffs_per_system, staff);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < staff && i < columns.size(); ++i) {
    if (system_index(staff_counts, ids.staffs_per_system, i) >= system) continue;
    if (staff_number_in_part(i, ids, staff_counts, parts) != staff_number || !same_part(i, staff, ids, parts)) continue;
    sum += columns[i].size();
  }
  return sum;
}

std::optional<std::string> one_line_part_id(std::size_t staff, const std::vector<std::uint8_t>* one_line,
                                            const std::vector<std::string>& drum_ids) {
  if (!one_line || !flag_at(one_line, staff) || drum_ids.empty()) return std::nullopt;
  std::size_t before = 0;
  for (std::size_t i = 0; i < staff && i < one_line->size(); ++i) before += (*one_line)[i] ? 1 : 0;
  // The ids are dealt out in turn down the page. With two ids, the third one-line staff has 2
  // before it and gets the first id again, so the systems must repeat their one-line staves in the
  // same order.
  return drum_ids[before % drum_ids.size()];
}

std::optional<std::size_t> staff_below_gap(std::size_t staff, const std::vector<StaffGeom>& staffs,
                                           const std::vector<std::uint8_t>* one_line, const StaffParts& parts,
                                           double y) {
  if (staffs.size() < 2) return std::nullopt;
  // The gap inside a keyboard pair is left to keyboard_context.
  for (std::size_t i = 1; i < staffs.size(); ++i)
    if (keyboard_pair(staffs, i) && staffs[i - 1].bottom < y && y < staffs[i].top) return std::nullopt;
  for (std::size_t i = 0; i + 1 < staffs.size(); ++i) {
    const double above = staffs[i].bottom, below = staffs[i + 1].top;
    // y must be nearer the lower staff: between 240 and 300, y 280 qualifies, while 270 is a tie
    // and does not.
    if (!(above < y && y < below && below - y < y - above)) continue;
    const std::size_t lower = i + 1;
    if (flag_at(one_line, i) && flag_at(one_line, lower)) return std::nullopt;
    if (lower >= parts.staff_part.size()) return std::nullopt;
    const std::optional<std::size_t> mine = staff < parts.staff_part.size() ? parts.staff_part[staff] : std::nullopt;
    // Both parts must be known and differ, so an unmapped staff never moves the text down.
    if (mine && parts.staff_part[lower] && *mine != *parts.staff_part[lower]) return lower;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<KeyboardBar> keyboard_bar(const std::vector<std::size_t>& staff_list, std::size_t staff,
                                        std::uint64_t staffs_per_system, const PageBars* bars,
                                        const std::optional<std::string>& part_id, const std::vector<NoteSlot>& slots,
                                        const std::vector<double>& xs, double x) {
  // Bar lines come first, and the first staff in staff_list that yields a measure is reported with
  // it. Otherwise the nearest column is used as a slot index without an offset, so xs and slots
  // must start at the same note.
  if (bars) {
    for (const std::size_t s : staff_list)
      if (std::optional<std::string> m = measure_at(*bars, s, staffs_per_system, part_id, x))
        return KeyboardBarByBarline{s, std::move(*m)};
  }
  if (slots.empty()) return std::nullopt;
  const std::size_t k = xs.empty() ? 0 : nearest_index(xs, x);
  return KeyboardBarByNotehead{staff, slots[std::min(k, slots.size() - 1)].measure};
}

}  // namespace kyv::pipeline::page_text
