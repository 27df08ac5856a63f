/*
 * Works out which measure number belongs to a position on a page, by two routes. PageBars groups a
 * document's numbers by part and system, and measure_at picks from a group by counting the bar
 * lines up to a point; measure_by_column instead pairs note columns with the slots that note_slots
 * lists. The other helpers choose a staff, or a pair of staves, from geometry alone. measure_at
 * returns nullopt when its counts do not fit, while measure_by_column falls back to the last slot.
 */
#include "pipeline/page_text/placement.hpp"

#include <algorithm>
#include <cmath>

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

// A null list, or one too short to reach i, reads as unset.
bool flag_at(const std::vector<std::uint8_t>* flags, std::size_t i) {
  return flags && i < flags->size() && (*flags)[i];
}

}  // namespace

// Distance is taken to the middle of each staff, and a tie stays with the earlier one. An empty
// list also gives 0, so check for staves before indexing with the result.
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

std::vector<std::vector<std::string>> measure_numbers_by_system(const mx::PartView& part) {
  // The break flag is read one way for the whole part: if any measure leads with its break, a
  // flagged measure opens a group, otherwise it closes one. With measures 1 to 4 and the flag on
  // 3, that gives {1,2},{3,4} or {1,2,3},{4}.
  const bool print_led = std::any_of(part.measures.begin(), part.measures.end(),
                                     [](const mx::MeasureView& m) { return m.leads_with_new_system; });
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> current;
  for (const mx::MeasureView& m : part.measures) {
    if (m.number.empty()) continue;
    // The emptiness test keeps a flag on the first measure from adding an empty group, which would
    // shift the index of the systems after it.
    if (m.new_system && print_led && !current.empty()) groups.push_back(std::move(current)), current.clear();
    current.push_back(m.number);
    if (m.new_system && !print_led) groups.push_back(std::move(current)), current.clear();
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

PageBars::PageBars(const mx::Document& document, std::vector<std::vector<double>> bars,
                   std::vector<std::uint64_t> counts)
    : bar_xs(std::move(bars)), staff_counts(std::move(counts)) {
  for (const mx::PartView& part : document.parts) parts.push_back({part.id, measure_numbers_by_system(part)});
}

std::optional<std::string> measure_at(const PageBars& bars, std::size_t staff, std::uint64_t staffs_per_system,
                                      const std::optional<std::string>& part_id, double x) {
  if (staff >= bars.bar_xs.size() || !part_id) return std::nullopt;
  std::size_t source = staff;
  // A staff with no bar lines of its own borrows those of the staff above, but only where its flag
  // is set.
  if (bars.bar_xs[staff].empty() && staff > 0) {
    if (staff >= bars.bars_from_above.size()) return std::nullopt;
    if (bars.bars_from_above[staff]) source = staff - 1;
  }
  const std::vector<double>& xs = bars.bar_xs[source];
  if (xs.empty()) return std::nullopt;
  const auto part =
      std::find_if(bars.parts.begin(), bars.parts.end(), [&](const PartBars& p) { return p.id == *part_id; });
  if (part == bars.parts.end()) return std::nullopt;
  std::size_t system = 0;
  if (bars.staff_counts.empty()) {
    system = staffs_per_system == 0 ? 0 : staff / staffs_per_system;
  } else {
    std::uint64_t total = 0;
    // With counts {2, 3}, staff 1 falls in system 0 and staff 2 in system 1. A staff beyond the
    // total keeps this default, the last system.
    system = bars.staff_counts.size() - 1;
    for (std::size_t s = 0; s < bars.staff_counts.size(); ++s) {
      total += bars.staff_counts[s];
      if (total > staff) {
        system = s;
        break;
      }
    }
  }
  if (system >= part->measures.size()) return std::nullopt;
  const std::vector<std::string>& group = part->measures[system];
  const std::size_t n = xs.size(), m = group.size();
  if (m == 0) return std::nullopt;
  std::size_t counted = 0;
  // When every bar is a divider, n bars make n + 1 measures. With equal counts, the last bar must
  // lie at or past the closing cut; it then ends the system and is not counted. Other counts give
  // no answer rather than a guess.
  if (m == n + 1) {
    counted = n;
  } else if (m == n && source < bars.closing_cut.size() && bars.closing_cut[source] &&
             *bars.closing_cut[source] <= xs.back()) {
    counted = n - 1;
  } else {
    return std::nullopt;
  }
  // A point exactly on a bar belongs to the measure after it: bars 100 and 200 with measures 5, 6,
  // 7 give 6 at x = 150 and 7 at x = 200.
  const std::size_t k = static_cast<std::size_t>(
      std::count_if(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(counted), [&](double b) { return b <= x; }));
  return group[std::min(k, m - 1)];
}

std::vector<NoteSlot> note_slots(const mx::PartView& part, std::int64_t staff_number, bool by_staff) {
  std::vector<NoteSlot> slots;
  for (const mx::MeasureView& m : part.measures) {
    if (m.number.empty()) continue;
    std::uint64_t ordinal = 0;
    for (const mx::NoteView& n : m.notes) {
      // Ordinals count only the notes kept here, so skipped chord members and rests leave no holes
      // in the numbering.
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
  // Past the end, the last slot is used: with 5 slots, offset 4 and nearest column 2, the answer
  // comes from slot 4.
  const std::size_t at = offset + k >= slots.size() ? slots.size() - 1 : offset + k;
  return slots[at].measure;
}

const std::vector<double>& columns_of_staff(const std::vector<std::vector<double>>& columns, std::size_t staff) {
  // The function returns a reference, so the empty case needs an object that outlives the call.
  static const std::vector<double> kNone;
  return staff < columns.size() ? columns[staff] : kNone;
}

bool keyboard_pair(const std::vector<StaffGeom>& staffs, std::size_t i) {
  if (i == 0 || i >= staffs.size()) return false;
  const StaffGeom& a = staffs[i - 1];
  const StaffGeom& b = staffs[i];
  // The larger unit, at least 1, scales both limits: with units of 10, the gap may reach 80 and
  // the staves must share at least 40 of width.
  const double u = std::max({a.unit, b.unit, 1.0});
  const double gap = b.top - a.bottom;
  const double overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
  return gap > 0.0 && gap <= 8.0 * u && overlap >= 4.0 * u;
}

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
    // Inside a pair, the upper staff's flag wins over the lower's, and either replaces the staff
    // passed in. If neither is set, the earlier value stays.
    if (flag_at(one_line, i - 1))
      k.one_line = i - 1;
    else if (flag_at(one_line, i))
      k.one_line = i;
    return k;
  }
  return k;
}

}  // namespace kyv::pipeline::page_text
