/*
 * Folds staff summaries together, compares the groups they were printed in, and prices how badly a
 * staff fits a part. Group comparison is built up from members_agree, which groups_agree,
 * longest_member_run and printed_blocks all use, so a change to it reaches all three. The costs
 * are layered in the same way: continuation_cost adds to part_match_cost, which adds to
 * staff_match_cost. Additions saturate, so piling up penalties cannot wrap a cost round to a low
 * value. The page-wide answers the costs need travel in PageFacts, computed once per page.
 */
#include "musicxml/merge/merge_summaries.hpp"

#include <algorithm>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/part_names.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::merge {

// The target only gains knowledge: a known clef, connector or group is never replaced, so the
// order in which staves are absorbed matters. The two arguments must be different objects, because
// a vector cannot insert a range of itself.
void absorb_staff(StaffSummary& target, const StaffSummary& source) {
  if (!target.clef.present) target.clef = source.clef;
  target.pitches.insert(target.pitches.end(), source.pitches.begin(), source.pitches.end());
  // On equal rank the target keeps its name, so the first staff to supply a name of that rank
  // wins.
  if (!xml::is_blank(source.name) &&
      (xml::is_blank(target.name) || name_source_rank(source.name_source) > name_source_rank(target.name_source))) {
    target.name = source.name;
    // Name and source change together, so that the next comparison of ranks is about the name
    // actually held.
    target.name_source = source.name_source;
  }
  if (target.group_symbol == 0) target.group_symbol = source.group_symbol;
  if (target.group.clefs.empty()) target.group = source.group;
}

std::string clef_text(const StaffSummary& staff) {
  const ClefInfo& c = staff.clef;
  if (!c.present) return "none";
  std::string out = c.sign + c.line;
  if (c.octave_change != 0) {
    // The magnitude as unsigned, so that the most negative change does not
    // overflow; eight times it wraps only for numbers no page prints.
    const std::uint64_t magnitude = c.octave_change < 0 ? 0 - static_cast<std::uint64_t>(c.octave_change)
                                                        : static_cast<std::uint64_t>(c.octave_change);
    // A change of 2 prints as "+16", a change of -1 as "-8".
    out += (c.octave_change < 0 ? "-" : "+") + std::to_string(magnitude * 8);
  }
  return out;
}

std::string median_text(const StaffSummary& staff) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const std::optional<std::int64_t> median = median_pitch(staff);
  if (!median) return "silent";
  // Division truncates toward zero, so a negative pitch needs the correction below: -1 first gives
  // octave 0 and class -1, then class 11 in octave -1, "B-1". Without it the name table would be
  // indexed below its start.
  std::int64_t octave = *median / 12, pitch_class = *median % 12;
  if (pitch_class < 0) {
    pitch_class += 12;
    --octave;
  }
  return kNames[pitch_class] + std::to_string(octave);
}

// The present flag is not compared, so two unknown clefs are equal here although clefs_agree
// rejects them.
bool clefs_equal(const ClefInfo& a, const ClefInfo& b) {
  return a.sign == b.sign && a.line == b.line && a.octave_change == b.octave_change;
}

bool clefs_agree(const ClefInfo& a, const ClefInfo& b) { return a.present && b.present && clefs_equal(a, b); }

bool members_agree(const StaffGroup& a, std::size_t i, const StaffGroup& b, std::size_t j) {
  if (i >= a.clefs.size() || j >= b.clefs.size() || !clefs_agree(a.clefs[i], b.clefs[j])) return false;
  // The names may be fewer than the clefs; a member without one is decided by its clef alone.
  if (i >= a.names.size() || j >= b.names.size()) return true;
  const std::string_view x = bare_part_name(a.names[i]), y = bare_part_name(b.names[j]);
  // A blank name agrees with any name, so agreement is not transitive: blank matches both Alto and
  // Tenor, which do not match each other.
  return x.empty() || y.empty() || x == y;
}

bool groups_agree(const StaffGroup& a, const StaffGroup& b) {
  // A group without clefs agrees with nothing, not even another empty group. The staff's position
  // is not compared.
  if (a.clefs.empty() || b.clefs.empty() || a.symbol != b.symbol || a.clefs.size() != b.clefs.size()) return false;
  for (std::size_t k = 0; k < a.clefs.size(); ++k)
    if (!members_agree(a, k, b, k)) return false;
  return true;
}

MemberRun longest_member_run(const StaffGroup& a, const StaffGroup& b) {
  MemberRun best;
  if (a.clefs.empty() || b.clefs.empty() || a.symbol != b.symbol) return best;
  // The run from (i, j) is one longer than the run from (i + 1, j + 1) where
  // members i and j agree: one row of the table at a time, from the end.
  const std::size_t n = a.clefs.size(), m = b.clefs.size();
  // The extra last column stays 0 in both rows, so a run ending at b's last member needs no
  // special case.
  std::vector<std::size_t> below(m + 1, 0), row(m + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = 0; j < m; ++j) {
      row[j] = members_agree(a, i, b, j) ? below[j + 1] + 1 : 0;
      const std::size_t length = row[j];
      // Rows are visited from the end, so ties are settled explicitly. For members S, A, T against
      // A, T the cell (2, 1) gives 1, then (1, 0) gives 2, and the result is i = 1, j = 0, length
      // 2.
      if (length > best.length || (length == best.length && length > 0 && (j < best.j || (j == best.j && i < best.i))))
        best = {i, j, length};
    }
    std::swap(below, row);
  }
  return best;
}

std::vector<PrintedBlock> printed_blocks(const std::vector<StaffSummary>& staves) {
  std::vector<PrintedBlock> blocks;
  std::size_t a = 0;
  while (a < staves.size()) {
    const StaffGroup& g = staves[a].group;
    const std::size_t n = g.clefs.size();
    // A block can start only at a staff that is first in a group of two or more and has enough
    // staves after it to complete the group.
    if (n < 2 || g.position != 0 || n > staves.size() - a) {
      ++a;
      continue;
    }
    bool whole = true;
    for (std::size_t k = 1; k < n && whole; ++k) {
      const StaffGroup& h = staves[a + k].group;
      // Every following staff must hold the next position and carry the same group itself, member
      // by member; one mismatch rejects the whole block.
      whole =
          h.position == static_cast<std::int64_t>(k) && !h.clefs.empty() && h.symbol == g.symbol && h.clefs.size() == n;
      for (std::size_t t = 0; t < n && whole; ++t) whole = members_agree(g, t, h, t);
    }
    if (!whole) {
      // Only one staff is skipped after a failure, so a complete block starting further down is
      // still found.
      ++a;
      continue;
    }
    blocks.push_back({a, n});
    a += n;
  }
  return blocks;
}

PageFacts page_facts(const std::vector<StaffSummary>& page) {
  // The order must follow the fields of PageFacts: both are bool, so swapping them would compile.
  return {page_names_keyboard(page), page_prints_singer(page)};
}

std::int64_t part_match_cost(const StaffSummary& staff, const StaffSummary& part,
                             const std::vector<StaffSummary>& page) {
  // The page is scanned on every call; in a loop over many pairs, compute the facts once and use
  // the other overload.
  return part_match_cost(staff, part, page_facts(page));
}

std::int64_t continuation_cost(const StaffSummary& staff, const StaffSummary& part,
                               const std::vector<StaffSummary>& page) {
  return continuation_cost(staff, part, page_facts(page));
}

std::int64_t part_match_cost(const StaffSummary& staff, const StaffSummary& part, const PageFacts& page) {
  const std::string_view staff_bare = bare_part_name(staff.name), part_bare = bare_part_name(part.name);
  const bool staff_singer = is_choir_staff(staff), part_singer = is_choir_staff(part);
  const bool staff_keyboard = is_keyboard_staff(staff, page.names_keyboard);
  // The part is judged with the facts of the staff's page too, so an unnamed bass-clef part may
  // count as a keyboard on one page and not on another.
  const bool part_keyboard = is_keyboard_staff(part, page.names_keyboard);
  const bool staff_named = has_distinct_part_name(staff), part_named = has_distinct_part_name(part);
  const bool staff_voice = is_voice_name(staff.name), part_voice = is_voice_name(part.name);
  // The rules overlap and each one that holds is charged: a braced staff against a bracketed part
  // meets at least the first two, which makes 2000 or more.
  const bool conflicts[] = {
      (staff.group_symbol == 1 && part.group_symbol == 2) || (staff.group_symbol == 2 && part.group_symbol == 1),
      staff_keyboard && part_singer,
      staff_singer && part_keyboard,
      staff_voice && part_voice && staff_bare != part_bare,
      (staff_bare == "Solo" || staff_bare == "Voice") && part_singer,
      staff_named && part_voice,
      part_named && staff_keyboard,
      staff_named && part_named && staff_bare != part_bare,
      staff_voice && part_named,
      staff.group_symbol == 2 && part_named,
      staff_named && part.group_symbol == 2,
  };
  std::int64_t cost = staff_match_cost(staff, part);
  for (const bool conflict : conflicts)
    if (conflict) cost = saturating_add(cost, kConflictCost);
  return cost;
}

bool page_prints_singer(const std::vector<StaffSummary>& page) {
  return std::any_of(page.begin(), page.end(), [](const StaffSummary& s) { return is_choir_staff(s); });
}

std::int64_t continuation_cost(const StaffSummary& staff, const StaffSummary& part, const PageFacts& page) {
  std::int64_t cost = part_match_cost(staff, part, page);
  if (!page.prints_singer && is_choir_staff(part)) cost = saturating_add(cost, merge_thresholds().no_choir_here);
  // These clefs have already paid the clef mismatch cost in staff_match_cost; the conflict cost
  // comes on top, so G2 against G2-8 reaches at least 1000.
  if (staff.clef.present && part.clef.present && staff.clef.sign == part.clef.sign &&
      staff.clef.line == part.clef.line && staff.clef.octave_change != part.clef.octave_change)
    cost = saturating_add(cost, kConflictCost);
  return cost;
}

const char* break_word(bool new_page) { return new_page ? "new-page" : "new-system"; }

bool numbering_breaks(const std::vector<std::int64_t>& numbers) {
  if (numbers.empty()) return false;
  // Only a start above 1 is a break, so 0, 1, 2 passes while 2, 3 does not.
  if (numbers.front() > 1) return true;
  for (std::size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i - 1] == INT64_MAX || numbers[i] != numbers[i - 1] + 1) return true;
  return false;
}

}  // namespace kyv::musicxml::merge
