/*
 * Cuts fields out of rhythm tokens at a separator and turns them into numbers, names, clefs, times
 * and endings. The field readers go through token_field and add their own fallback for a missing
 * separator, so a token without a field still yields a value instead of an error. time_of_symbol
 * is the one function that changes an argument: it leaves the beat count in the caller's context.
 * Chord grouping and the bar line test are handed on to the music namespace.
 */
#include "musicxml/streams/tokens.hpp"

#include <algorithm>
#include <utility>

#include "config/text_rules.hpp"
#include "music/meter.hpp"

namespace kyv::musicxml {

std::optional<std::string> token_field(std::string_view token, char separator) {
  const std::size_t at = token.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  // A token that ends at its separator gives an empty field rather than nothing: "clef_" read at
  // '_' yields empty text, so a caller's value_or fallback does not apply to it.
  const std::size_t end = token.find(separator, at + 1);
  return std::string(token.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::int32_t staff_of_symbol(const music::EncodedSymbol& symbol) { return symbol.position == "lower" ? 2 : 1; }

std::int32_t number_after_underscore(const music::EncodedSymbol& symbol) {
  const std::optional<std::string> field = token_field(symbol.rhythm, '_');
  if (!field) return 0;
  return config::whole_int_from_text(field->c_str(), 0);
}

std::int32_t count_after_underscore(const music::EncodedSymbol& symbol) {
  std::optional<std::string> field = token_field(symbol.rhythm, '_');
  if (!field) return 1;
  std::erase(*field, 'm');
  return config::whole_int_from_text(field->c_str(), 1);
}

Clef clef_of_symbol(const music::EncodedSymbol& symbol, std::int32_t octave_change) {
  const std::string field = token_field(symbol.rhythm, '_').value_or("G2");
  Clef clef;
  clef.sign = field.empty() ? "G" : field.substr(0, 1);
  clef.line = field.size() >= 2 && field[1] >= '0' && field[1] <= '9' ? field[1] - '0' : 2;
  clef.number = staff_of_symbol(symbol);
  if (clef.sign == "G" && clef.line == 2 && octave_change != 0) clef.clef_octave_change = octave_change;
  return clef;
}

Clef percussion_clef() { return Clef{1, "percussion", 2, std::nullopt}; }

Time time_of_symbol(const music::EncodedSymbol& symbol, NoteContext& context) {
  const std::string beat_type = token_field(symbol.rhythm, '/').value_or("4");
  const std::int32_t unit = config::whole_int_from_text(beat_type.c_str(), 4);
  // The nearest whole count of units, as a bar length's meter is read.
  const std::int64_t whole = music::units_in_length(context.bar_length, unit);
  // A bar shorter than two units counts as 1 beat, so zero beats are never written. A bar of three
  // quarters under beat type 4 gives 3.
  const std::int64_t beats = whole < 2 ? 1 : whole;
  context.beats = beats;
  return Time{true, false, std::to_string(beats), beat_type};
}

std::string bar_style_of_token(std::string_view token) {
  // "bolddoublebarline" is the decoder's token for the final bar line, thin then thick.
  return token == "bolddoublebarline" ? "light-heavy" : "light-light";
}

std::string repeat_direction_of_token(std::string_view token) {
  // "repeatEndStart" also lands on backward.
  return token == "repeatStart" ? "forward" : "backward";
}

Ending ending_of_token(std::string_view token, std::int32_t number) {
  const char* type = token.starts_with("voltaStart")  ? "start"
                     : token.starts_with("voltaStop") ? "stop"
                                                      : "discontinue";
  return Ending{type, std::to_string(number)};
}

std::string note_type_name(std::int64_t value) {
  switch (value) {
    case 0:
      return "breve";
    case 1:
      return "whole";
    case 2:
      return "half";
    case 8:
      return "eighth";
    case 16:
      return "16th";
    case 32:
      return "32nd";
    case 64:
      return "64th";
    case 128:
      return "128th";
    default:
      // 4 has no case of its own and comes here, as does any value not listed.
      return "quarter";
  }
}

music::Fraction shortest_duration(const ChordGroup& group) { return music::shortest_member_length(group.symbols); }

bool starts_with_bar_line(const ChordGroup& group) {
  return !group.symbols.empty() && music::is_bar_line_token(group.symbols.front().rhythm);
}

std::vector<ChordGroup> chord_groups(const std::vector<music::EncodedSymbol>& stream) {
  std::vector<ChordGroup> groups;
  for (music::ChordGroup& g : music::time_positions(stream)) groups.push_back(ChordGroup{std::move(g), ""});
  return groups;
}

}  // namespace kyv::musicxml
