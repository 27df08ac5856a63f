#pragma once
// Operations on staff summaries and the printed groups they stand in: one
// summary folded into another (a merged part learns from the staves that
// continue it), the clef and median texts of the merge's notes, whether two
// groups or two of their members are the same, and a page's staves cut into
// the blocks it printed as groups.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {

// A run of `count` (at least 2) staves from `first` printed as one group.
struct PrintedBlock {
  std::size_t first = 0;
  std::size_t count = 0;

  friend bool operator==(const PrintedBlock&, const PrintedBlock&) = default;
};

struct MemberRun {
  std::size_t i = 0;  // the run's start in the first group
  std::size_t j = 0;  // and in the second
  std::size_t length = 0;

  friend bool operator==(const MemberRun&, const MemberRun&) = default;
};

// The source's clef into an unknown clef, its pitches appended, its name
// when the target's is blank or the source's name source ranks higher, its
// connector into none and its group into no group.
void absorb_staff(StaffSummary& target, const StaffSummary& source);

// "none", or sign and line with the octave change in eighths ("G2-8").
std::string clef_text(const StaffSummary& staff);

// The median as a sharp pitch name and octave ("E4", "A#4", "B-1"), or
// "silent".
std::string median_text(const StaffSummary& staff);

// Equal sign, line and octave change, whether known or not.
bool clefs_equal(const ClefInfo& a, const ClefInfo& b);
// Both known and equal.
bool clefs_agree(const ClefInfo& a, const ClefInfo& b);

// Member i of a and member j of b: known equal clefs, and equal bare names
// where both have one.
bool members_agree(const StaffGroup& a, std::size_t i, const StaffGroup& b, std::size_t j);

// Same kind, same members, member by member.
bool groups_agree(const StaffGroup& a, const StaffGroup& b);

// The longest run of members agreeing one by one; the smaller j, then the
// smaller i, on a tie. Quadratic in the member counts.
MemberRun longest_member_run(const StaffGroup& a, const StaffGroup& b);

// The blocks of the list, in order, never overlapping.
std::vector<PrintedBlock> printed_blocks(const std::vector<StaffSummary>& staves);

// A cost of this or more marks a staff and a part of plainly different kinds.
inline constexpr std::int64_t kConflictCost = 1000;

// The staff's fit to a canonical part: staff_match_cost plus kConflictCost
// for each of the rules that set singers, keyboards, named instruments,
// braces and brackets apart. `page` is the staff's whole page.
std::int64_t part_match_cost(const StaffSummary& staff, const StaffSummary& part,
                             const std::vector<StaffSummary>& page);

// Whether some staff of the page is bracketed or named as a singer.
bool page_prints_singer(const std::vector<StaffSummary>& page);

// What the costs read of a staff's whole page, read once for many costs.
struct PageFacts {
  bool names_keyboard = false;  // page_names_keyboard
  bool prints_singer = false;   // page_prints_singer
};
PageFacts page_facts(const std::vector<StaffSummary>& page);
std::int64_t part_match_cost(const StaffSummary& staff, const StaffSummary& part, const PageFacts& page);
std::int64_t continuation_cost(const StaffSummary& staff, const StaffSummary& part, const PageFacts& page);

// The cost by which the continuation assigns staves no name matched: the
// part match cost, plus the thresholds' no_choir_here for a singer part on a
// page without singers, plus kConflictCost for clefs that differ only in
// their octave change.
std::int64_t continuation_cost(const StaffSummary& staff, const StaffSummary& part,
                               const std::vector<StaffSummary>& page);

// The word of a break's print mark.
const char* break_word(bool new_page);

// Whether printed numbers break from counting 1, 2, 3, ...: starting above
// 1, or some number not one more than the one before.
bool numbering_breaks(const std::vector<std::int64_t>& numbers);

}  // namespace kyv::musicxml::merge
