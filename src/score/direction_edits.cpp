#include <algorithm>

#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

bool is_blank_piece(std::string_view s) { return std::all_of(s.begin(), s.end(), detail::is_blank); }

}  // namespace

bool Document::insert_at_measure_head(std::uint64_t measure, std::string_view markup) {
  if (markup.empty() || !holds_content(measure)) return false;
  const std::vector<ChildRef>& list = elements[measure].children;
  std::size_t first = 0;
  while (first < list.size() && list[first].kind != ChildKind::element && is_blank_piece(pieces[list[first].index]))
    ++first;
  auto starts_line = [&](std::size_t at) {
    return at < list.size() && list[at].kind != ChildKind::element && pieces[list[at].index].starts_with('\n');
  };
  std::uint64_t at;
  if (first < list.size() && list[first].kind == ChildKind::element &&
      elements[list[first].index].name == "attributes") {
    at = first + 1;
    if (starts_line(at)) at = split_piece(measure, at, 1);
  } else {
    at = starts_line(0) ? split_piece(measure, 0, 1) : 0;
  }
  insert_markup(measure, at, markup);
  return true;
}

bool Document::insert_direction(std::string_view part_id, std::string_view measure_number, const DirectionMark& mark) {
  if (!has_word_fields(mark)) return false;
  const std::optional<std::uint64_t> measure = measure_element(part_id, measure_number);
  if (!measure) return false;
  return insert_at_measure_head(*measure, render_direction(mark));
}

bool Document::insert_direction_before(const NoteAddress& address, const DirectionMark& mark) {
  if (!has_word_fields(mark)) return false;
  const NoteView* n = note(address);
  if (n == nullptr) return false;
  const std::int64_t parent = elements[n->element].parent;
  if (parent < 0) return false;
  const std::optional<std::size_t> place = child_position(parent, {ChildKind::element, n->element});
  if (!place || *place == 0) return false;
  // Only character data is split: a line feed inside a comment is no line break.
  const ChildRef before = elements[static_cast<std::size_t>(parent)].children[*place - 1];
  if (before.kind != ChildKind::text) return false;
  const std::size_t lf = pieces[before.index].rfind('\n');
  if (lf == std::string::npos) return false;
  const std::uint64_t at = split_piece(static_cast<std::uint64_t>(parent), *place - 1, lf + 1);
  insert_markup(static_cast<std::uint64_t>(parent), at, render_direction(mark));
  return true;
}

bool Document::place_direction(std::string_view part_id, std::string_view measure_number, const TempoMark& tempo) {
  return insert_direction(part_id, measure_number, direction_of_tempo(tempo));
}

}  // namespace kyv::score::musicxml_model
