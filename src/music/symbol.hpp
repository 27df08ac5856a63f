#pragma once
// One decoded symbol of a staff stream. A symbol's kind is told only by the
// token tests below and its length only by duration_of.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/duration.hpp"

namespace kyv::music {

inline const std::string EMPTY = "_";   // the field applies but holds nothing
inline const std::string NONOTE = ".";  // the field does not apply

enum class Stem : std::int32_t { none = 0, up = 1, down = 2 };

// What the page shows of a symbol's accidental.
enum class SignInk : std::int32_t { unmeasured = 0, absent = 1, confirmed = 2 };

// The note head on the page that a symbol was matched to.
struct InkLink {
  std::int32_t staff = 0;  // page staff index of the stream holding the symbol
  std::int32_t index = 0;  // the symbol's index in that stream when matched
  float x = 0;             // page pixels
  float y = 0;

  friend bool operator==(const InkLink&, const InkLink&) = default;
};

struct EncodedSymbol {
  std::string rhythm;
  std::string pitch;
  std::string lift;
  std::string articulation;
  std::string position;
  Stem stem = Stem::none;
  std::optional<InkLink> ink;
  SignInk sign_ink = SignInk::unmeasured;
  bool hidden_tuplet = false;
  std::optional<std::uint8_t> head_mark;
  bool parenthesised = false;
  bool marked_bar_line = false;
  bool ficta = false;
  bool unprinted = false;
  std::optional<std::string> reread_lift;

  EncodedSymbol(std::string rhythm, std::string pitch, std::string lift, std::string articulation,
                std::string position);
  // Every other token NONOTE: chord joiners and inserted bar symbols.
  explicit EncodedSymbol(std::string rhythm);

  friend bool operator==(const EncodedSymbol&, const EncodedSymbol&) = default;
};

using SymbolStream = std::vector<EncodedSymbol>;

bool is_control_token(std::string_view token);
bool is_note_token(std::string_view token);
bool is_rest_token(std::string_view token);
bool is_bar_line_token(std::string_view token);  // "barline" or "repeat" anywhere
bool is_clef_token(std::string_view token);
bool is_key_signature_token(std::string_view token);
bool is_time_signature_token(std::string_view token);

// Notes, rests and clefs carry all four other tokens; everything else none.
bool is_well_formed(const EncodedSymbol& symbol);

// The token cut at every "_", empty pieces kept.
std::vector<std::string> articulation_parts(std::string_view articulation);
// Some piece of the articulation token is exactly the name.
bool has_articulation_part(const EncodedSymbol& symbol, std::string_view name);
bool has_tremolo(const EncodedSymbol& symbol);

// Length of a note or rest: breves doubled, tremolo halves halved. Absent for
// other symbols and unreadable values.
std::optional<Duration> duration_of(const EncodedSymbol& symbol);
// The `length` of duration_of.
std::optional<Fraction> length_of(const EncodedSymbol& symbol);

// Kinds told by the rhythm token alone.
bool is_newline(const EncodedSymbol& symbol);       // exactly "newline"
bool is_chord_joiner(const EncodedSymbol& symbol);  // exactly "chord"
bool is_bar_symbol(const EncodedSymbol& symbol);    // every bar-line kind and repeat sign
bool is_note_or_rest(const EncodedSymbol& symbol);
bool is_grace(const EncodedSymbol& symbol);  // a note or rest with 'G' in its rhythm

}  // namespace kyv::music
