/*
 * Provides the shared helpers of the MusicXML tests: parsers from text to symbols, builders for
 * attributes and one-measure parts, and checks on finished music. The validates overloads wrap
 * their input step by step, elements into a measure, measures into a part and parts into a score,
 * until score_validates writes it and checks the text against the schema. no_voice_overlaps works
 * on the elements directly and writes nothing.
 */
#include "fixtures.hpp"

#include <map>
#include <sstream>

#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::testing {

// "note_4:F4:#" gives pitch F4, lift "#", articulation "_" and position "upper". A field left
// empty between two colons stays empty and is not filled with "_". Empty text throws, as there is
// no field 0.
music::EncodedSymbol sym(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
  const std::string& rhythm = fields.at(0);
  const bool carries = music::is_note_token(rhythm) || music::is_rest_token(rhythm) || music::is_clef_token(rhythm);
  // Any fields after such a token are dropped.
  if (!carries) return music::EncodedSymbol(rhythm);
  const auto field = [&](std::size_t i, const char* fallback) { return i < fields.size() ? fields[i] : fallback; };
  return music::EncodedSymbol(rhythm, field(1, "_"), field(2, "_"), field(3, "_"), field(4, "upper"));
}

music::SymbolStream stream_of(const std::string& text) {
  music::SymbolStream stream;
  std::stringstream in(text);
  for (std::string token; in >> token;) stream.push_back(sym(token));
  return stream;
}

ChordGroup group_of(const std::string& text, const std::string& tuplet) { return ChordGroup{stream_of(text), tuplet}; }

NoteContext note_context(std::int64_t whole_divisions) {
  NoteContext c;
  c.whole_divisions = whole_divisions;
  // The bar is one whole note long, whatever the divisions.
  c.bar_length = music::Fraction(1);
  return c;
}

::testing::AssertionResult score_validates(const Score& score, const std::string& label) {
  std::string text;
  try {
    // An exception from the writer becomes a failed assertion that carries the label, so the test
    // reports which score was refused.
    text = write_musicxml(score);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << label << ": the writer refused the score: " << e.what();
  }
  return kyv::testing::validates_as_musicxml(text, label);
}

::testing::AssertionResult validates(const std::vector<Part>& parts, const std::string& label) {
  Score score;
  PartList list = default_score_parts(parts.size());
  score.score_parts = std::move(list.score_parts);
  score.parts = parts;
  // Each part must carry the id of its entry in the part list, so ids set by the caller are
  // overwritten.
  for (std::size_t i = 0; i < score.parts.size(); ++i) score.parts[i].id = score.score_parts[i].id;
  return score_validates(score, label);
}

::testing::AssertionResult validates(const std::vector<Measure>& measures, const std::string& label) {
  return validates(std::vector<Part>{Part{"P1", measures}}, label);
}

::testing::AssertionResult validates(const std::vector<MeasureElement>& elements, std::int64_t divisions,
                                     const std::string& label) {
  Measure m;
  m.number = "1";
  Attributes a;
  a.divisions = divisions;
  // The attributes come first because the durations after them are counted in these divisions.
  m.elements.emplace_back(a);
  m.elements.insert(m.elements.end(), elements.begin(), elements.end());
  return validates(std::vector<Measure>{m}, label);
}

Attributes time_attributes(std::optional<std::int64_t> divisions, const std::string& beats,
                           const std::string& beat_type, bool senza) {
  Attributes a;
  a.divisions = divisions;
  Time t;
  t.print_object = true;
  t.senza_misura = senza;
  // A senza misura time has no beats, so both arguments are ignored in that case.
  if (!senza) {
    t.beats = beats;
    t.beat_type = beat_type;
  }
  a.time = t;
  return a;
}

std::vector<Part> one_measure_part(const std::vector<MeasureElement>& elements, std::int64_t divisions,
                                   std::int32_t staves) {
  Measure m;
  m.number = "1";
  Attributes a;
  a.divisions = divisions;
  if (staves > 1) a.staves = staves;
  m.elements.emplace_back(a);
  m.elements.insert(m.elements.end(), elements.begin(), elements.end());
  return {Part{"P1", {m}}};
}

::testing::AssertionResult no_voice_overlaps(const std::vector<MeasureElement>& elements) {
  // Maps each voice to the position where its latest note ends, while position follows the notes,
  // backups and forwards.
  std::map<std::string, std::int64_t> free_at;
  std::int64_t position = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (const Backup* b = std::get_if<Backup>(&elements[i])) position -= b->duration;
    if (const Forward* f = std::get_if<Forward>(&elements[i])) position += f->duration;
    const Note* n = std::get_if<Note>(&elements[i]);
    // Chord members share the start of the note before them and grace notes take no time, so
    // neither moves the position.
    if (n == nullptr || n->chord || n->grace || !n->duration) continue;
    const auto end = free_at.find(n->voice);
    // Starting exactly at the end is allowed. After a note of 4 in voice 1 and a Backup of 2,
    // another voice 1 note starts at 2 < 4 and fails, while a first note in voice 2 passes.
    if (end != free_at.end() && position < end->second)
      return ::testing::AssertionFailure() << "element " << i << " starts at " << position << " in voice " << n->voice
                                           << ", which sounds until " << end->second;
    position += *n->duration;
    free_at[n->voice] = position;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kyv::musicxml::testing
