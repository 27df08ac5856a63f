#pragma once
// From a place on the page to a place in the page's MusicXML: the measure
// of a position by the printed bar lines or by the nearest note column, and
// the keyboard pairs of a page. Page staves count in StaffGeom order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::score::musicxml_model {
struct Document;
struct PartView;
}  // namespace kyv::score::musicxml_model

namespace kyv::pipeline::page_text {

// The staff whose centre is nearest y; the first of equals, 0 for no staves.
std::size_t nearest_staff(const std::vector<StaffGeom>& staffs, double y);

struct PartBars {
  std::string id;
  std::vector<std::vector<std::string>> measures;  // per system
};

// The bar lines of the page and the measures of each part by system.
struct PageBars {
  std::vector<std::vector<double>> bar_xs;         // per page staff
  std::vector<std::uint64_t> staff_counts;         // per system, page staves
  std::vector<PartBars> parts;                     // in part-list order
  std::vector<std::uint8_t> bars_from_above;       // per page staff; empty when not filled
  std::vector<std::optional<double>> closing_cut;  // per page staff; empty when not filled

  PageBars() = default;
  PageBars(const score::musicxml_model::Document& document, std::vector<std::vector<double>> bar_xs,
           std::vector<std::uint64_t> staff_counts);
};

// A print-led part opens a system at each new-system print; any other part
// ends the system of the measure that holds one.
std::vector<std::vector<std::string>> measure_numbers_by_system(const score::musicxml_model::PartView& part);

// The measure of x on the staff by its bar lines; none when the count of
// bar lines does not fit the part's measures in that system.
std::optional<std::string> measure_at(const PageBars& bars, std::size_t staff, std::uint64_t staffs_per_system,
                                      const std::optional<std::string>& part_id, double x);

struct NoteSlot {
  std::string measure;
  std::uint64_t ordinal = 0;  // among the counted notes of its measure
  bool operator==(const NoteSlot&) const = default;
};

// The pitched notes that are not chord members, in order (grace notes count).
std::vector<NoteSlot> note_slots(const score::musicxml_model::PartView& part, std::int64_t staff_number, bool by_staff);
std::vector<NoteSlot> all_note_slots(const score::musicxml_model::PartView& part);
// The measure of the slot of the column nearest x, shifted by offset.
std::optional<std::string> measure_by_column(const std::vector<double>& xs, const std::vector<NoteSlot>& slots,
                                             std::size_t offset, double x);
const std::vector<double>& columns_of_staff(const std::vector<std::vector<double>>& columns, std::size_t staff);

// Staves i-1 and i with a gap of at most 8 units that overlap by 4 units.
bool keyboard_pair(const std::vector<StaffGeom>& staffs, std::size_t i);

struct KeyboardContext {
  std::optional<std::size_t> one_line;
  std::size_t upper = 0;
  std::size_t lower = 0;
  bool pair = false;
};
KeyboardContext keyboard_context(double y, bool has_y, std::size_t staff, const std::vector<StaffGeom>& staffs,
                                 const std::vector<std::uint8_t>* one_line);

// The system of a page staff: by the per-system counts when given (the last
// system past their end), else by staffs_per_system.
std::size_t system_index(const std::vector<std::uint64_t>& staff_counts, std::uint64_t staffs_per_system,
                         std::size_t staff);

// The page's part ids as the positional rule takes them.
struct PagePartIds {
  std::uint64_t staffs_per_system = 0;
  std::vector<std::string> vocal_ids;  // the first ids, one per vocal staff of a system
  std::vector<std::string> part_ids;   // part-list order
};
// The first min(staffs per system, vocal_staff_count of it, ids) ids as vocal ids.
PagePartIds page_part_ids(std::uint64_t staffs_per_system, std::vector<std::string> part_ids);
std::optional<std::string> positional_part(const PagePartIds& ids, std::size_t staff);

// The staves per system of the shape's staves: from its per-system counts
// when it has them, else from the gaps between the staves' tops.
std::uint64_t staffs_per_system_of(const PageShape& shape);

// The staves of each system on the page: its page counts when it has them,
// else its counts.
const std::vector<std::uint64_t>& page_counts(const PageShape& shape);

// False when origins are given but not one per part: the lists then disagree
// and a pass places nothing rather than a mark on the wrong part.
bool origins_fit(const std::optional<std::vector<PartOrigin>>& origins, std::size_t part_count);

struct StaffParts {
  std::vector<std::optional<std::size_t>> staff_part;  // per page staff: index into the part ids
  std::vector<std::uint64_t> per_part;                 // most staves of one system a part holds
};
// The parts of the staves by the origins the page run filed its parts from;
// every entry is empty unless there is exactly one origin per part.
StaffParts staff_parts(const PageShape& shape, const std::optional<std::vector<PartOrigin>>& origins,
                       std::size_t part_count);

std::uint64_t notes_before_staff(std::size_t staff, const PagePartIds& ids,
                                 const std::vector<std::vector<double>>& columns);
std::uint64_t staff_number_in_part(std::size_t staff, const PagePartIds& ids,
                                   const std::vector<std::uint64_t>& staff_counts, const StaffParts& parts);
std::uint64_t notes_before_system(std::size_t staff, std::uint64_t staff_number, const PagePartIds& ids,
                                  const std::vector<std::uint64_t>& staff_counts, const StaffParts& parts,
                                  const std::vector<std::vector<double>>& columns);
// The drum part of the staff when it is a one-line staff: the n-th one-line
// staff takes drum part n modulo their number.
std::optional<std::string> one_line_part_id(std::size_t staff, const std::vector<std::uint8_t>* one_line,
                                            const std::vector<std::string>& drum_ids);
// The lower staff of the gap y stands in, nearer to it, when the two staves
// hold different known parts and are no keyboard pair.
std::optional<std::size_t> staff_below_gap(std::size_t staff, const std::vector<StaffGeom>& staffs,
                                           const std::vector<std::uint8_t>* one_line, const StaffParts& parts,
                                           double y);

struct KeyboardBarByBarline {
  std::size_t staff = 0;
  std::string measure;
  bool operator==(const KeyboardBarByBarline&) const = default;
};
struct KeyboardBarByNotehead {
  std::size_t staff = 0;
  std::string measure;
  bool operator==(const KeyboardBarByNotehead&) const = default;
};
using KeyboardBar = std::variant<KeyboardBarByBarline, KeyboardBarByNotehead>;
std::optional<KeyboardBar> keyboard_bar(const std::vector<std::size_t>& staff_list, std::size_t staff,
                                        std::uint64_t staffs_per_system, const PageBars* bars,
                                        const std::optional<std::string>& part_id, const std::vector<NoteSlot>& slots,
                                        const std::vector<double>& xs, double x);

}  // namespace kyv::pipeline::page_text
