/*
 * Tells a symbol's kind by string tests on its rhythm token and works out how long a note or rest
 * lasts. Most later functions build on the token tests at the top, so a change to one test also
 * reaches duration_of and is_well_formed. duration_of looks into the articulation token as well,
 * because a tremolo changes the length.
 */
#include "music/symbol.hpp"

namespace kyv::music {

EncodedSymbol::EncodedSymbol(std::string rhythm_, std::string pitch_, std::string lift_, std::string articulation_,
                             std::string position_)
    : rhythm(std::move(rhythm_)),
      pitch(std::move(pitch_)),
      lift(std::move(lift_)),
      articulation(std::move(articulation_)),
      position(std::move(position_)) {}

// NONOTE rather than EMPTY matters here: is_well_formed accepts a "chord" built this way but
// rejects a "note_4", which needs its other four tokens filled.
EncodedSymbol::EncodedSymbol(std::string rhythm_) : EncodedSymbol(std::move(rhythm_), NONOTE, NONOTE, NONOTE, NONOTE) {}

bool is_control_token(std::string_view token) { return token == "BOS" || token == "EOS" || token == "PAD"; }
bool is_note_token(std::string_view token) { return token.starts_with("note"); }
bool is_rest_token(std::string_view token) { return token.starts_with("rest"); }
bool is_bar_line_token(std::string_view token) {
  return token.find("barline") != std::string_view::npos || token.find("repeat") != std::string_view::npos;
}
bool is_clef_token(std::string_view token) { return token.starts_with("clef"); }
bool is_key_signature_token(std::string_view token) { return token.starts_with("keySignature"); }
bool is_time_signature_token(std::string_view token) { return token.starts_with("timeSignature"); }

bool is_well_formed(const EncodedSymbol& s) {
  const bool carries = is_note_token(s.rhythm) || is_rest_token(s.rhythm) || is_clef_token(s.rhythm);
  // EMPTY counts as carried: a note with lift "_" can pass, while a single "." among its four
  // tokens makes the count 1 and fails it.
  const int nonote = (s.pitch == NONOTE) + (s.lift == NONOTE) + (s.articulation == NONOTE) + (s.position == NONOTE);
  return carries ? nonote == 0 : nonote == 4;
}

std::vector<std::string> articulation_parts(std::string_view articulation) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t cut; (cut = articulation.find('_', start)) != std::string_view::npos; start = cut + 1)
    parts.emplace_back(articulation.substr(start, cut - start));
  // Added even when empty, so the result holds at least one piece: "_" gives two empty pieces and
  // "" gives one.
  parts.emplace_back(articulation.substr(start));
  return parts;
}

bool has_articulation_part(const EncodedSymbol& symbol, std::string_view name) {
  const std::string_view token = symbol.articulation;
  for (std::size_t start = 0;;) {
    const std::size_t cut = token.find('_', start);
    // Whole pieces are compared, so "slur" does not match "slurStart".
    if (token.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start) == name) return true;
    if (cut == std::string_view::npos) return false;
    start = cut + 1;
  }
}

bool has_tremolo(const EncodedSymbol& symbol) {
  return has_articulation_part(symbol, "tremoloStart") || has_articulation_part(symbol, "tremoloStop");
}

// The breve rule runs before the tremolo rule, so a tremolo halves the corrected length: a breve
// with "tremoloStart" keeps two wholes as written, has its tuplet factor doubled and lasts one
// whole. A written length of zero skips both rules.
std::optional<Duration> duration_of(const EncodedSymbol& symbol) {
  const std::string& rhythm = symbol.rhythm;
  const bool note = is_note_token(rhythm);
  if (!note && !is_rest_token(rhythm)) return std::nullopt;
  const std::size_t cut = rhythm.find('_');
  if (cut == std::string::npos) return std::nullopt;
  std::optional<Duration> d = parse_duration(std::string_view(rhythm).substr(cut + 1));
  if (!d) return d;
  // Value 0 is a breve, note or rest alike: the ink re-reads write "rest_0"
  // for the rest of a bar of two wholes, so it lasts as long as "note_0".
  if (d->value == 0 && d->written != Fraction(0)) d = Duration(Fraction(2), d->dots, 1, 1, 0);
  // Each half of a two-note tremolo lasts half its written length.
  if (has_tremolo(symbol) && d->written != Fraction(0))
    d = Duration(d->written, d->dots, d->tuplet * Fraction(2), d->value);
  return d;
}

std::optional<Fraction> length_of(const EncodedSymbol& symbol) {
  const std::optional<Duration> d = duration_of(symbol);
  if (!d) return std::nullopt;
  return d->length;
}

bool is_newline(const EncodedSymbol& s) { return s.rhythm == "newline"; }
bool is_chord_joiner(const EncodedSymbol& s) { return s.rhythm == "chord"; }
bool is_bar_symbol(const EncodedSymbol& s) { return is_bar_line_token(s.rhythm); }
bool is_note_or_rest(const EncodedSymbol& s) { return is_note_token(s.rhythm) || is_rest_token(s.rhythm); }
// The kind test is needed because other tokens, such as "clef_G2", may contain a 'G' too.
bool is_grace(const EncodedSymbol& s) { return is_note_or_rest(s) && s.rhythm.find('G') != std::string::npos; }

}  // namespace kyv::music
