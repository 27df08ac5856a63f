#pragma once
// Tuplet numerals the page prints over groups that the MusicXML holds
// hidden: a numeral that counts as the group does and stands over its
// middle shows the group.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

struct TupletNumeral {
  double x = 0.0, y = 0.0;
  std::uint8_t digit = 0;  // 2 to 9
  bool operator==(const TupletNumeral&) const = default;
};

struct TupletGroup {
  std::uint64_t position = 0;  // of the note, from the group's start
  std::uint64_t size = 0;
  bool hidden = false;
  std::optional<std::uint32_t> actual_notes;
  std::vector<score::musicxml_model::NoteAddress> notes;
};

// 1 for "-", 3 for an en or em dash starting at `at`, else 0.
std::size_t dash_length_at(std::string_view text, std::size_t at);
// A lone digit 2 to 9, dashes around it allowed.
std::optional<std::uint8_t> tuplet_numeral_digit(std::string_view text);
std::vector<TupletNumeral> tuplet_numerals(const PageTextResult& result);
// The staves within one staff height of y, nearest first.
std::vector<std::size_t> staffs_near_y(const PageShape& shape, double y);
bool has_tuplet_of_type(const score::musicxml_model::Document& document, std::uint64_t element, std::string_view type);
std::optional<TupletGroup> tuplet_group_of_note(const score::musicxml_model::Document& document,
                                                const score::musicxml_model::NoteAddress& note);
void write_tuplets(score::musicxml_model::Document& document, const PageShape& shape,
                   const std::vector<TupletNumeral>& numerals, const std::vector<std::vector<double>>& columns,
                   const std::optional<std::vector<PartOrigin>>& origins);

}  // namespace kyv::pipeline::page_text
