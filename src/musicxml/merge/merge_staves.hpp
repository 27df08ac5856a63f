#pragma once
// The page merge reads every page as a list of staves: a page part that
// prints several staves and routes its notes to them by <staff> is split
// into one-staff parts first, and each staff is summarised by what the
// matching compares (its first clef, its pitches, and, filled in by the part
// matching, its printed name, the source of that name and its group). Also
// the readers around it and the cost and kinds of staves that the matching
// weighs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The most staves one part is split into, far above any printed score; the
// merge entry refuses a page with more before anything is summarised.
inline constexpr std::size_t kMaxStavesPerPart = 64;

struct ClefInfo {
  bool present = false;
  std::string sign;  // trimmed
  std::string line;  // trimmed
  std::int64_t octave_change = 0;

  friend bool operator==(const ClefInfo&, const ClefInfo&) = default;
};

// Set when `clefs` is not empty.
struct StaffGroup {
  std::int32_t symbol = 0;      // 1 brace, 2 bracket
  std::vector<ClefInfo> clefs;  // every staff of the group, top to bottom
  std::vector<std::string> names;
  std::int64_t position = 0;  // this staff's place in the group

  friend bool operator==(const StaffGroup&, const StaffGroup&) = default;
};

// One page staff, or one merged part made of the staves that continue it.
struct StaffSummary {
  ClefInfo clef;                      // the first clef of the staff's part
  std::vector<std::int64_t> pitches;  // 12 x octave + step + alter per pitched note; C4 is 48
  std::string name;                   // the bare printed name
  std::string name_source;            // "role", "label", "inferred" or anything else
  std::int32_t group_symbol = 0;      // 0 none, 1 brace, 2 bracket
  StaffGroup group;

  friend bool operator==(const StaffSummary&, const StaffSummary&) = default;
};

struct PageStaff {
  xml::Element part;  // the staff's own one-staff <part>
  StaffSummary summary;
  std::size_t page_part_index = 0;  // among the page root's <part> children
  std::size_t staff_number = 1;     // within the page part, from 1
  std::size_t staff_count = 1;      // staves the page part was split into
};

// One record per staff of the page, top to bottom. Throws std::logic_error
// for a part of more than kMaxStavesPerPart staves (see split_staff_parts).
std::vector<PageStaff> summarize_page_parts(const xml::Element& root);

// The first clef and the pitches of a one-staff part; the other fields empty.
StaffSummary summarize_staff(const xml::Element& part);

// The first <staves> that reads as an integer, as read (0 and negative
// values included); 1 when none does.
std::int64_t declared_staves(const xml::Element& part);

// Some element of some measure has a direct <staff> child.
bool has_staff_elements(const xml::Element& part);

// The name of a part-basis record: this prefix, then the score-part id.
inline constexpr std::string_view kPartBasisPrefix = "kyv:part-basis:";

// The page's part-basis miscellaneous fields: the rest of each name
// to its trimmed text, later fields replacing earlier ones.
std::map<std::string, std::string> read_part_basis(const xml::Element& root);

// The first <part-symbol> of the part's attributes that reads "brace" or
// "bracket"; empty when none does.
std::string read_part_symbols(const xml::Element& part);

// The most frequent of the trimmed, non-blank texts, the first seen on a tie.
std::optional<std::string> most_common_text(const std::vector<std::string>& texts);

// The part as n one-staff parts, staff 1 first: each measure's elements go to
// their staff, re-timed with <forward> and <backup> so that every note starts
// where it did, and each part's voices are renumbered from 1. Throws
// std::logic_error when n is above kMaxStavesPerPart, before it allocates.
std::vector<xml::Element> split_staff_parts(const xml::Element& part, std::size_t n);

// The 0-based staff an element names by its first <staff>, held to 0..n-1;
// 0 when it names none that reads.
std::size_t staff_index(const xml::Element& element, std::size_t n);

// The element with every direct <staff> child reading "1".
xml::Element to_first_staff(xml::Element element);

// The element at n / 2 of the sorted pitches; none without pitches.
std::optional<std::int64_t> median_pitch(const StaffSummary& staff);

// The clef cost of the merge thresholds when both clefs are present and
// differ, plus the distance of the medians when both staves have pitches.
std::int64_t staff_match_cost(const StaffSummary& a, const StaffSummary& b);

// Bracketed, or named by a voice name.
bool is_choir_staff(const StaffSummary& staff);

// Named as a keyboard, or braced; or an unnamed bass-clef staff on a page
// where some staff is named as a keyboard.
bool is_keyboard_staff(const StaffSummary& staff, const std::vector<StaffSummary>& page);
// The same with page_names_keyboard of the page read once.
bool is_keyboard_staff(const StaffSummary& staff, bool page_names_keyboard);
// Some staff of the page is named as a keyboard.
bool page_names_keyboard(const std::vector<StaffSummary>& page);

// The staff names a part that is neither a choir voice nor a keyboard, by a
// "role" or "label" name. A role name that is a voice name is no such name:
// choir parts are named by their role.
bool has_distinct_part_name(const StaffSummary& staff);

// Some <note> child has a <pitch> or an <unpitched>.
bool has_sounding_note(const xml::Element& measure);

// The key a printed name gives a staff: its bare name when a role or label
// printed it, with the byte 0x01, the staff number, "/" and the staff count
// for a staff of a split part; empty otherwise.
std::string staff_label_text(const PageStaff& staff);

}  // namespace kyv::musicxml::merge
