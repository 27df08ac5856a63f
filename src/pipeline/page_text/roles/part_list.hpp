#pragma once
// The page's part list read and rewritten as text: the ids of its
// <score-part> elements, its percussion parts, its bracket groups, and the
// names and part-basis fields page text writes into it. Markup is found by
// exact byte comparison of the fixed forms the Step 11 writer emits; nothing
// is parsed into a tree, and bytes not edited stay exactly as they were.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv::pipeline::page_text {

// The name bound to one part; texts are not escaped yet.
struct PartName {
  std::string name;
  std::string abbreviation;  // empty: none
  double conf = 0.0;         // of the printed label it came from
  bool operator==(const PartName&) const = default;
};

// By <score-part> id as the text spells it, in byte order.
using PartNames = std::map<std::string, PartName>;

// How each part's name was settled before page text ran, in part-list order:
// 0 inferred, 2 by its role, any other value by a printed label. A part past
// the end of the list counts as 0.
using BasisCodes = std::vector<std::int32_t>;

// The id of every "<score-part " or "<score-part>" start tag in document
// order. A tag whose id= begins 80 or more bytes after its "<", or has none,
// gives nothing, so the list can be shorter than the part list.
std::vector<std::string> score_part_tags(std::string_view text);
// How many <score-part> start tags the text holds, with or without an id.
std::size_t score_part_count(std::string_view text);
// The ids of the parts whose element holds the drum.group instrument sound.
std::vector<std::string> drum_part_ids(std::string_view text);

// Drops the names of parts whose basis code is not 0.
void index_part_names(PartNames& names, const std::vector<std::string>& ids, const std::optional<BasisCodes>& codes);
// Each named part's <part-name> and <part-abbreviation> rewritten; a part
// whose start tag is not exactly <score-part id="ID"> stays as it was.
std::string score_part_xml(std::string_view text, const PartNames& names);
// One score-part element's text with its name and abbreviation set; both
// arrive escaped. An element without <part-name> is returned unchanged.
std::string set_part_name(std::string_view element, std::string_view name, std::string_view abbreviation);
void set_part_abbreviation(std::string& element, std::string_view abbreviation);
// The bytes between the last line feed at or before `position` and it.
std::string line_indent_before(std::string_view text, std::size_t position);

// Where a new <identification> goes when the text has none: after the
// movement title, else after the work, else after the root's line.
inline constexpr std::array<std::string_view, 3> kIdentificationAnchors = {"</movement-title>\n", "</work>\n",
                                                                           "<score-partwise>\n"};
// Just after the first of the anchors that occurs; none when none does.
std::optional<std::size_t> after_first_anchor(std::string_view text, std::span<const std::string_view> anchors);
// The "kyv:part-basis:" field of every part that has a name, in
// <identification>'s <miscellaneous>.
std::string write_part_names(std::string_view text, const PartNames& names, const std::optional<BasisCodes>& codes);

// The first bracket group whose ids a caller accepts: its first part's index
// in the part list and the ids of its parts in document order.
struct BracketGroup {
  std::size_t first = 0;
  std::vector<std::string> ids;
  bool operator==(const BracketGroup&) const = default;
};
std::optional<BracketGroup> bracket_group(std::string_view text,
                                          const std::function<bool(const std::vector<std::string>&)>& accept);
// The double-quoted value of the attribute `name` of a start tag, counted
// only where the name starts the tag or follows a blank (so "id" never
// answers for "xml:id"); empty when absent.
std::string attribute_value_whole_name(std::string_view tag, std::string_view name);
// (index of its first part, number of its parts) of the first bracket group
// that holds a part; (0, 0) without one.
std::pair<std::size_t, std::size_t> singer_group(std::string_view text);
// The ids of the first bracket group that holds parts and none of the
// percussion ids.
std::optional<std::vector<std::string>> first_pitched_group(std::string_view text,
                                                            const std::vector<std::string>& percussion);

}  // namespace kyv::pipeline::page_text
