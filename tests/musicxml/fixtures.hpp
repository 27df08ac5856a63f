#pragma once
// Small fixtures for the measure assembly's tests: symbols and streams written
// as text, and a check that measures validate once written as a score.
//
// A symbol is rhythm[:pitch[:lift[:articulation[:position]]]], as
// "note_4:F4:#:slurStart:lower"; a note, rest or clef fills what is left out
// with "_" and position "upper", any other token is the bare symbol. A stream is symbols separated by blanks, "chord"
// between the members of a chord.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "music/symbol.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml::testing {

music::EncodedSymbol sym(const std::string& text);
music::SymbolStream stream_of(const std::string& text);
// The symbols of the text as one chord group.
ChordGroup group_of(const std::string& text, const std::string& tuplet = "");

// A note context at `whole_divisions` per whole note, bar signs off.
NoteContext note_context(std::int64_t whole_divisions);

// The score written and checked against the MusicXML 4.0 schema.
::testing::AssertionResult score_validates(const Score& score, const std::string& label);
// The parts, each a piano part of the default list, written as one score and
// checked against the MusicXML 4.0 schema.
::testing::AssertionResult validates(const std::vector<Part>& parts, const std::string& label);
::testing::AssertionResult validates(const std::vector<Measure>& measures, const std::string& label);
// Elements of one measure after an attributes element of the divisions.
::testing::AssertionResult validates(const std::vector<MeasureElement>& elements, std::int64_t divisions,
                                     const std::string& label);

// Attributes declaring the divisions (when given) and a time: beats/beat_type,
// or senza misura.
Attributes time_attributes(std::optional<std::int64_t> divisions, const std::string& beats,
                           const std::string& beat_type, bool senza = false);

// Part "P1" of one measure "1": attributes of the divisions (and of the staves
// when more than one), then the elements.
std::vector<Part> one_measure_part(const std::vector<MeasureElement>& elements, std::int64_t divisions,
                                   std::int32_t staves = 1);

// The elements of one kind of a measure, in order.
template <typename T>
std::vector<T> elements_of(const Measure& measure) {
  std::vector<T> out;
  for (const MeasureElement& e : measure.elements)
    if (const T* x = std::get_if<T>(&e)) out.push_back(*x);
  return out;
}
inline std::vector<Note> notes_of(const Measure& measure) { return elements_of<Note>(measure); }

// A repeat bar line at `location`, "backward" or "forward", in its usual style.
inline Barline repeat_barline(const std::string& location, const std::string& direction) {
  Barline b;
  b.location = location;
  b.repeat = direction;
  b.bar_style = direction == "backward" ? "light-heavy" : "heavy-light";
  return b;
}

// A voice's notes never start before its previous note ended (chord members
// and grace notes aside), whatever the backups between them.
::testing::AssertionResult no_voice_overlaps(const std::vector<MeasureElement>& elements);

}  // namespace kyv::musicxml::testing
