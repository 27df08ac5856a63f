/*
 * Inserts rendered direction markup into the Document's tree, at the head of a measure, before a
 * given note or at a time offset. The public edits check the mark's fields, find the target
 * element, render the mark and pass the text to one of two placing helpers. These split character
 * data just after a line feed, so the new markup starts on its own line and the old indentation
 * stays with what follows. A wedge tries exact positions first and falls back to the measure head,
 * where its offset is written out.
 */
#include <algorithm>

#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

// An empty piece counts as blank too, since all_of holds for an empty range.
bool is_blank_piece(std::string_view s) { return std::all_of(s.begin(), s.end(), detail::is_blank); }

}  // namespace

bool Document::insert_at_measure_head(std::uint64_t measure, std::string_view markup) {
  if (markup.empty() || !holds_content(measure)) return false;
  const std::vector<ChildRef>& list = elements[measure].children;
  std::size_t first = 0;
  // Stops at the first element or non-blank piece. A comment before the attributes therefore ends
  // the search, and the markup goes to the very start of the measure.
  while (first < list.size() && list[first].kind != ChildKind::element && is_blank_piece(pieces[list[first].index]))
    ++first;
  auto starts_line = [&](std::size_t at) {
    return at < list.size() && list[at].kind != ChildKind::element && pieces[list[at].index].starts_with('\n');
  };
  std::uint64_t at;
  if (first < list.size() && list[first].kind == ChildKind::element &&
      elements[list[first].index].name == "attributes") {
    at = first + 1;
    // With "\n      " after the attributes, the split leaves "\n" before the insert and the six
    // spaces after it. The markup brings its own indent and closing line feed, so both neighbours
    // keep their layout.
    if (starts_line(at)) at = split_piece(measure, at, 1);
  } else {
    at = starts_line(0) ? split_piece(measure, 0, 1) : 0;
  }
  insert_markup(measure, at, markup);
  return true;
}

bool Document::insert_direction(std::string_view part_id, std::string_view measure_number, const DirectionMark& mark) {
  // Checked before rendering, because these fields enter the markup unescaped.
  if (!has_word_fields(mark)) return false;
  const std::optional<std::uint64_t> measure = measure_element(part_id, measure_number);
  if (!measure) return false;
  return insert_at_measure_head(*measure, render_direction(mark));
}

bool Document::insert_on_line_before(std::uint64_t parent, std::size_t place, std::string_view markup) {
  const std::vector<ChildRef>& list = elements[parent].children;
  if (place > list.size()) return false;
  // The last line break in the character data right before the place; an
  // earlier insert there leaves it in a piece of its own. Only character data
  // counts: a line feed inside a comment is no line break.
  for (std::size_t k = place; k > 0 && list[k - 1].kind == ChildKind::text; --k) {
    const std::size_t lf = pieces[list[k - 1].index].rfind('\n');
    if (lf == std::string::npos) continue;
    // The function returns right after this split and insert, so the child list is not walked
    // further once it has been edited.
    const std::uint64_t at = split_piece(parent, k - 1, lf + 1);
    insert_markup(parent, at, markup);
    return true;
  }
  return false;
}

bool Document::insert_direction_before(const NoteAddress& address, const DirectionMark& mark) {
  if (!has_word_fields(mark)) return false;
  const NoteView* n = note(address);
  if (n == nullptr) return false;
  // A negative parent marks an element without one, which has no child list to insert into.
  const std::int64_t parent = elements[n->element].parent;
  if (parent < 0) return false;
  const std::optional<std::size_t> place = child_position(parent, {ChildKind::element, n->element});
  if (!place) return false;
  return insert_on_line_before(static_cast<std::uint64_t>(parent), *place, render_direction(mark));
}

bool Document::insert_wedge(std::string_view part_id, std::string_view measure_number, const DirectionMark& mark) {
  const Wedge* wedge = std::get_if<Wedge>(&mark.payload);
  const MeasureView* measure = find_measure(part_id, measure_number);
  // Cases with no offset to resolve go to the measure head. An unknown measure or an unfit field
  // goes the same way and is refused there with false.
  if (wedge == nullptr || wedge->offset == 0 || measure == nullptr || !has_word_fields(mark))
    return insert_direction(part_id, measure_number, mark);
  DirectionMark placed = mark;
  // The position in the tree now expresses the time, so the copy drops its offset. The original
  // mark keeps it for the fallbacks.
  std::get<Wedge>(placed.payload).offset = 0;
  const auto staff = static_cast<std::int64_t>(wedge->staff);
  // Chord members are skipped so that the wedge lands before the whole chord. Only the first match
  // is tried; if its insert fails, the search moves on to the measure's end.
  for (const NoteView& n : measure->notes)
    if (!n.chord && n.staff == staff && n.onset == wedge->offset) {
      if (insert_direction_before(n.address(), placed)) return true;
      break;
    }
  // At the measure's reach: right after the last note or forward that ends
  // there, past the rest of its chord, before whatever follows (a closing bar
  // line). A sum past 64 bits places nothing.
  std::int64_t reach = 0;
  std::vector<std::int64_t> ends;  // per event, where it leaves the time; -1 for a chord member
  for (const MeasureEvent& e : measure->events) {
    std::int64_t after = -1;
    if (e.kind == EventKind::note && measure->notes[static_cast<std::size_t>(e.note)].chord) {
      ends.push_back(after);
      continue;
    }
    // A backup is computed only to catch overflow: its end is stored as -1 and does not raise the
    // reach. On overflow the wedge goes to the measure head with its offset.
    if (e.kind == EventKind::backup ? __builtin_sub_overflow(e.onset, e.duration, &after)
                                    : __builtin_add_overflow(e.onset, e.duration, &after))
      return insert_direction(part_id, measure_number, mark);
    if (e.kind != EventKind::backup) reach = std::max(reach, after);
    ends.push_back(e.kind == EventKind::backup ? -1 : after);
  }
  // The offset is not 0 here and the reach starts at 0, so a measure without timed events cannot
  // match, nor can a negative offset.
  if (reach == wedge->offset) {
    const std::vector<ChildRef>& list = elements[measure->element].children;
    std::optional<std::size_t> place;  // the child the wedge goes before
    bool at_reach = false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].kind != ChildKind::element) continue;
      const std::string& name = elements[list[i].index].name;
      // Pairs the k-th note, backup or forward child with the k-th event, which relies on both
      // being in document order.
      const bool timed = (name == "note" || name == "backup" || name == "forward") && k < ends.size();
      const std::int64_t end = timed ? ends[k++] : -1;
      if (timed && end == -1 && name == "note") continue;  // a chord member stays with its chord
      // A later match overwrites an earlier one. Take notes ending at 4 and 8, a backup, a note
      // ending at 8 and a bar line: the place is first the backup, then the bar line, which wins.
      if (at_reach) place = i;
      at_reach = timed && end == reach;
    }
    if (at_reach) place = list.size();
    if (place && insert_on_line_before(measure->element, *place, render_direction(placed))) return true;
  }
  // Last resort: the original mark at the measure head, with its offset written in the markup.
  return insert_direction(part_id, measure_number, mark);
}

bool Document::place_direction(std::string_view part_id, std::string_view measure_number, const TempoMark& tempo) {
  return insert_direction(part_id, measure_number, direction_of_tempo(tempo));
}

}  // namespace kyv::score::musicxml_model
