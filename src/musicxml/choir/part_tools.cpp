/*
 * Supplies the reading and rewriting steps that the part pass, the group code and the singer code
 * share. To add a second voice, callers bring both sides to equal divisions with rescale_measure,
 * mark the notes with as_second_voice and pass them to append_second_voice. replace_parts resets
 * names, numbering and groups together, so callers set their groups after it.
 */
#include "musicxml/choir/part_tools.hpp"

#include <algorithm>

#include "musicxml/repairs/chord_repairs.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/repairs/place_percussion_parts.hpp"
#include "musicxml/streams/score_parts.hpp"

namespace kyv::musicxml {

std::int32_t staves_of_part(const Part& part) {
  std::int32_t staves = 1;
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements) {
      if (const Note* n = std::get_if<Note>(&e)) staves = std::max(staves, n->staff);
      if (const Attributes* a = std::get_if<Attributes>(&e); a && a->staves) staves = std::max(staves, *a->staves);
    }
  return staves;
}

// The clef may come from a later measure when the first has none.
std::optional<Clef> first_clef(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a && !a->clefs.empty()) return a->clefs.front();
  return std::nullopt;
}

bool is_plain_line(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e); n && (n->chord || n->voice != "1")) return false;
  return true;
}

// Returned as written, zero and negative values included; the callers guard against them.
std::optional<std::int64_t> declared_divisions(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a && a->divisions) return *a->divisions;
  return std::nullopt;
}

Measure rescale_measure(const Measure& measure, std::int64_t own, std::int64_t target) {
  Measure out = measure;
  // A whole-number factor: from 4 to 12 it is 3, so a duration of 4 becomes 12. A target that is
  // not a multiple of own would lose the fraction.
  const std::int64_t c = target / std::max<std::int64_t>(own, 1);
  for (MeasureElement& e : out.elements) {
    if (Attributes* a = std::get_if<Attributes>(&e); a && a->divisions) a->divisions = target;
    if (Note* n = std::get_if<Note>(&e); n && n->duration) *n->duration *= c;
    if (Backup* b = std::get_if<Backup>(&e)) b->duration *= c;
    if (Forward* f = std::get_if<Forward>(&e)) f->duration *= c;
  }
  return out;
}

Note as_second_voice(const Note& note) {
  Note out = note;
  out.voice = staff_voice(1, true);
  out.staff = 1;
  return out;
}

void append_second_voice(Measure& measure, const std::vector<Note>& notes) {
  if (notes.empty()) return;
  std::int64_t length = 0;
  // Chord members sound with the note before them and add no time: a note of 4, its chord member
  // of 4, then a note of 8 make a backup of 12.
  for (const MeasureElement& e : measure.elements)
    if (const Note* n = std::get_if<Note>(&e); n && n->voice == "1" && !n->chord && n->duration) length += *n->duration;
  if (length > 0) measure.elements.emplace_back(Backup{length});
  for (const Note& n : notes) measure.elements.emplace_back(n);
}

void replace_parts(Score& score, std::vector<Part> parts, const std::vector<ScorePart>& kept) {
  PartList list = default_score_parts(parts.size());
  // An empty name in kept replaces the default one too; parts beyond the end of kept hold on to
  // theirs.
  for (std::size_t i = 0; i < kept.size() && i < list.score_parts.size(); ++i) {
    ScorePart& p = list.score_parts[i];
    p.part_name = kept[i].part_name;
    p.part_abbreviation = kept[i].part_abbreviation;
    p.name_from_page = kept[i].name_from_page;
    p.staff_named = kept[i].staff_named;
  }
  score.parts = std::move(parts);
  score.score_parts = std::move(list.score_parts);
  score.part_groups = std::move(list.part_groups);
  renumber_parts(score);
}

std::vector<std::size_t> notes_at_from_top(const Measure& measure, const std::vector<std::int64_t>& onsets,
                                           const std::vector<std::size_t>& candidates, std::int64_t t) {
  std::vector<std::size_t> at;
  for (const std::size_t i : candidates)
    if (onsets[i] == t) at.push_back(i);
  // Candidates must index notes, because std::get throws on another kind of element.
  auto note_at = [&](std::size_t i) -> const Note& { return std::get<Note>(measure.elements[i]); };
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
    const std::int32_t ka = choir::pitch_key(note_at(a));
    const std::int32_t kb = choir::pitch_key(note_at(b));
    if (ka != kb) return ka > kb;
    // Voices compare as text, so "10" comes before "2".
    return note_at(a).voice < note_at(b).voice;
  });
  return at;
}

// An absent octave change differs from a written 0.
bool same_clef(const Clef& a, const Clef& b) {
  return a.sign == b.sign && a.line == b.line && a.clef_octave_change == b.clef_octave_change;
}

}  // namespace kyv::musicxml
