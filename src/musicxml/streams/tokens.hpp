#pragma once
// Readers of the decoder's tokens and makers of the small score records the
// measure assembly appends. The rhythm vocabulary: "clef_" with a sign letter
// and a line digit, "keySignature_" with the fifths, "timeSignature/" with the
// beat type, "rest_" with a bar count and 'm' for a multi-measure rest, the bar
// tokens ("barline", "doublebarline", "bolddoublebarline", "repeatStart",
// "repeatEnd", "repeatEndStart", "voltaStart", "voltaStop",
// "voltaDiscontinue") and "newline" between systems.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The text after the separator's first occurrence up to its next one or the
// end; nothing when the separator does not occur.
std::optional<std::string> token_field(std::string_view token, char separator);

bool starts_with(std::string_view text, std::string_view prefix);

// 2 for the position "lower", else 1.
std::int32_t staff_of_symbol(const music::EncodedSymbol& symbol);

// The rhythm token's field at '_' as a whole number; 0 when there is none.
std::int32_t number_after_underscore(const music::EncodedSymbol& symbol);

// The same field with every 'm' dropped, a bar count; 1 when there is none.
std::int32_t count_after_underscore(const music::EncodedSymbol& symbol);

// A clef token's sign and line, on the symbol's staff. A plain treble clef
// takes the octave change when it is not 0.
Clef clef_of_symbol(const music::EncodedSymbol& symbol, std::int32_t octave_change);

Clef percussion_clef();

// The time signature of a "timeSignature/" token under the context's bar
// length; the beats it completes are also left in the context.
Time time_of_symbol(const music::EncodedSymbol& symbol, NoteContext& context);

std::string bar_style_of_token(std::string_view token);
std::string repeat_direction_of_token(std::string_view token);
Ending ending_of_token(std::string_view token, std::int32_t number);

// The type name of a note value number (4 a quarter, 0 a breve).
std::string note_type_name(std::int64_t value);

// The shortest member length of a group; 0 when none has one or a grace note
// is among them.
music::Fraction shortest_duration(const ChordGroup& group);

bool starts_with_bar_line(const ChordGroup& group);

// The stream's time positions: a "chord" token joins the next symbol to the
// group before it; control tokens are dropped.
std::vector<ChordGroup> chord_groups(const std::vector<music::EncodedSymbol>& stream);

}  // namespace kyv::musicxml
