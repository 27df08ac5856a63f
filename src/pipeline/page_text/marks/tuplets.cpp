/*
 * Reads lone digits among the page's staff tokens and other lines as tuplet numerals, and shows a
 * hidden tuplet group when such a numeral fits it. For each numeral the writer tries the nearby
 * staves, nearest first, finds the note under it through the shared mark helpers, and rebuilds
 * that note's group from the start and stop marks in its voice. The document changes only where
 * the group is hidden, its actual-notes count equals the digit, and the note is not at an edge of
 * a group of three or more.
 */
#include "pipeline/page_text/marks/tuplets.hpp"

#include <algorithm>
#include <string>

#include "pipeline/page_text/marks/mark_bars.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

std::size_t dash_length_at(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '-') return 1;
  const std::string_view rest = at < text.size() ? text.substr(at) : std::string_view();
  // En and em dashes take three bytes in UTF-8, so the result is a byte count that callers can
  // strip directly.
  return rest.starts_with("\xE2\x80\x93") || rest.starts_with("\xE2\x80\x94") ? 3 : 0;
}

std::optional<std::uint8_t> tuplet_numeral_digit(std::string_view text) {
  std::string key;
  for (const char c : text)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) key += c;
  // White space is gone by now, so "- 3 -" arrives as "-3-" and leaves "3". A string of dashes
  // alone ends up empty and gives none.
  std::string_view k = key;
  while (std::size_t d = dash_length_at(k, 0)) k.remove_prefix(d);
  for (;;) {
    if (!k.empty() && k.back() == '-')
      k.remove_suffix(1);
    else if (k.size() >= 3 && (k.ends_with("\xE2\x80\x93") || k.ends_with("\xE2\x80\x94")))
      k.remove_suffix(3);
    else
      break;
  }
  // Exactly one byte may remain: "12" fails on size, "1" and "0" on range.
  if (k.size() != 1 || k[0] < '2' || k[0] > '9') return std::nullopt;
  return static_cast<std::uint8_t>(k[0] - '0');
}

std::vector<TupletNumeral> tuplet_numerals(const PageTextResult& result) {
  std::vector<TupletNumeral> out;
  for (const StaffToken& t : result.staffs)
    if (const std::optional<std::uint8_t> d = tuplet_numeral_digit(t.text)) out.push_back({t.x, t.y, *d});
  for (const OtherLine& l : result.other)
    if (const std::optional<std::uint8_t> d = tuplet_numeral_digit(l.text)) out.push_back({l.x, l.y, *d});
  return out;
}

std::vector<std::size_t> staffs_near_y(const PageShape& shape, double y) {
  std::vector<std::pair<double, std::size_t>> kept;
  for (std::size_t i = 0; i < shape.staffs.size(); ++i) {
    const double t = shape.staffs[i].top, b = shape.staffs[i].bottom;
    // The distance is 0 anywhere inside the staff. For a staff from 100 to 140, y = 170 gives 30
    // and is kept (limit 40), while y = 190 gives 50 and is dropped.
    const double d = y < t ? t - y : y > b ? y - b : 0.0;
    if (d <= std::max(b - t, 1.0)) kept.emplace_back(d, i);
  }
  // Pairs compare by distance, then index, so at equal distance the lower staff index comes first.
  std::stable_sort(kept.begin(), kept.end());
  std::vector<std::size_t> out;
  for (const auto& [d, i] : kept) out.push_back(i);
  return out;
}

bool has_tuplet_of_type(const mx::Document& document, std::uint64_t element, std::string_view type) {
  for (const std::uint64_t t : document.descendants_named(element, "tuplet"))
    if (document.attribute_of(t, "type") == type) return true;
  return false;
}

// Gives the tuplet around a note, or none when the note is not found, is a chord or grace note, or
// has no clean start and stop around it within its own measure and voice.
std::optional<TupletGroup> tuplet_group_of_note(const mx::Document& document, const mx::NoteAddress& key) {
  const mx::NoteView* note = document.note(key);
  if (!note || key.part >= document.parts.size() || key.measure >= document.parts[key.part].measures.size())
    return std::nullopt;
  const std::vector<mx::NoteView>& all = document.parts[key.part].measures[key.measure].notes;
  std::vector<const mx::NoteView*> voice;
  std::optional<std::size_t> at;
  for (const mx::NoteView& n : all) {
    // Chord members and grace notes take no place of their own, so positions count the steps of
    // the voice.
    if (n.chord || n.grace || n.staff != note->staff || n.voice != note->voice) continue;
    if (n.note == key.note) at = voice.size();
    voice.push_back(&n);
  }
  if (!at) return std::nullopt;
  std::optional<std::size_t> start, stop;
  // Walks back from the note itself to index 0; the decrement sits in the test because the index
  // is unsigned.
  for (std::size_t i = *at + 1; i-- > 0;) {
    if (has_tuplet_of_type(document, voice[i]->element, "start")) {
      start = i;
      break;
    }
    // A stop on an earlier note means that group closed before this one. The note's own stop is
    // allowed, since it may be the last of its group.
    if (i != *at && has_tuplet_of_type(document, voice[i]->element, "stop")) return std::nullopt;
  }
  if (!start) return std::nullopt;
  for (std::size_t i = *at; i < voice.size(); ++i) {
    if (has_tuplet_of_type(document, voice[i]->element, "stop")) {
      stop = i;
      break;
    }
    // Another start before a stop leaves the group unclosed, so nothing is returned.
    if (i != *at && has_tuplet_of_type(document, voice[i]->element, "start")) return std::nullopt;
  }
  if (!stop) return std::nullopt;
  TupletGroup group;
  // With the start at index 2, the stop at 4 and the note at 3, position is 1 and size is 3.
  group.position = *at - *start;
  group.size = *stop - *start + 1;
  const std::uint64_t first = voice[*start]->element;
  for (const std::uint64_t t : document.descendants_named(first, "tuplet"))
    if (document.attribute_of(t, "bracket") == "no") group.hidden = true;
  if (const std::optional<std::uint64_t> actual = document.first_descendant_named(first, "actual-notes")) {
    std::string text = document.inner_text(*actual);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    const std::size_t lead = static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), blank) - text.begin());
    text.erase(0, lead);
    // A count too large for 32 bits is no count a numeral can match.
    if (!text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      group.actual_notes = static_cast<std::uint32_t>(std::stoul(text));
  }
  for (std::size_t i = *start; i <= *stop; ++i) group.notes.push_back({key.part, key.measure, voice[i]->note});
  return group;
}

void write_tuplets(mx::Document& document, const PageShape& shape, const std::vector<TupletNumeral>& numerals,
                   const std::vector<std::vector<double>>& columns,
                   const std::optional<std::vector<PartOrigin>>& origins) {
  if (numerals.empty()) return;
  const std::optional<MarkContext> context = mark_context(document, shape, origins, columns);
  if (!context) return;
  const std::vector<std::uint64_t>& counts = page_counts(shape);
  for (const TupletNumeral& numeral : numerals) {
    for (const std::size_t s : staffs_near_y(shape, numeral.y)) {
      const std::optional<MarkPart> part = mark_part(s, shape, *context);
      if (!part || columns_of_staff(context->columns, s).empty()) continue;
      const std::uint64_t number = staff_number_in_part(s, context->ids, counts, context->parts);
      const mx::PartView* view = document.find_part(part->id);
      const std::vector<NoteSlot> slots =
          view ? note_slots(*view, static_cast<std::int64_t>(number), true) : std::vector<NoteSlot>{};
      const std::uint64_t offset =
          notes_before_system(s, number, context->ids, counts, context->parts, context->columns);
      const std::optional<mx::NoteAddress> note =
          note_under(document, part->id, static_cast<std::int64_t>(number), slots, offset,
                     columns_of_staff(context->columns, s), numeral.x, false);
      if (!note) continue;
      const std::optional<TupletGroup> group = tuplet_group_of_note(document, *note);
      // Groups of one or two have no middle, so any position passes. In a group of five, positions
      // 1 to 3 pass.
      const bool middle = group && (group->size < 3 || (group->position != 0 && group->position + 1 != group->size));
      // An absent actual-notes count never equals a digit, so such a group stays hidden.
      if (group && group->hidden && group->actual_notes == numeral.digit && middle)
        for (const mx::NoteAddress& n : group->notes) document.show_tuplet_marks(n);
      // The first staff that yields a note settles the numeral, even when its group did not match;
      // farther staves are tried only when no note was found.
      break;
    }
  }
}

}  // namespace kyv::pipeline::page_text
