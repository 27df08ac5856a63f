#pragma once
// A fused braced pair's decoded stream read as a header, bars and groups
// (the symbols of one decoded column), each bar's two halves and their time,
// and the printed heads of the pair by bar and half; the writing of a mended
// bar back into the stream.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// A note or a rest.
bool is_timed_token(std::string_view rhythm);

}  // namespace kyv::step10

namespace kyv::step10::reask {

using music::Fraction;
using music::SymbolStream;
using Group = std::vector<music::EncodedSymbol>;
using Groups = std::vector<Group>;

inline constexpr std::size_t kUpper = 0;
inline constexpr std::size_t kLower = 1;

// "upper" for 0, "lower" otherwise.
const char* half_name(std::size_t half);
bool in_half(const music::EncodedSymbol& s, std::size_t half);
bool is_note(const music::EncodedSymbol& s);
bool is_half_note(const music::EncodedSymbol& s, std::size_t half);
bool is_grace_note(const music::EncodedSymbol& s);  // a note with "G" in its rhythm
bool is_plain_note(const music::EncodedSymbol& s);
std::size_t half_note_count(const std::vector<music::EncodedSymbol>& symbols, std::size_t half);
// Rhythm, pitch, lift and position; the articulation is not compared.
bool same_symbol(const music::EncodedSymbol& a, const music::EncodedSymbol& b);
bool has_slur_start(const music::EncodedSymbol& s);

enum class GroupKind { other, music, bar_line };
GroupKind group_kind(const Group& group);

struct PairBar {
  Groups groups;
  std::optional<Group> closing;  // the bar-line group that ends it
};
struct BarSplit {
  Groups header;
  std::vector<PairBar> bars;
};

// "chord" joins the next symbol to the last group; every other symbol starts one.
Groups read_groups(const SymbolStream& symbols);
BarSplit group_bars(const SymbolStream& symbols);
// Where the bar's body begins past its signature groups; none when a key or
// time signature stands at or after that place.
std::optional<std::size_t> body_start(const Groups& groups);
// The group's symbols with a bare chord between each two; one before them
// too when the group joins the column before.
void append_group(SymbolStream& out, const Group& group, bool joined);

// The shortest length among the group's timed symbols; 0 without one.
Fraction group_advance(const Group& group);
Fraction groups_length(const Groups& groups);
bool holds_timed(const Groups& groups);
// The group's symbols of the half; none when it holds none.
std::optional<Group> half_symbols(const Group& group, std::size_t half);

struct HalfPart {
  Groups groups;
  Fraction onset;
};
struct Halves {
  HalfPart upper;
  HalfPart lower;
  Fraction total;
  HalfPart& part(std::size_t half) { return half == kUpper ? upper : lower; }
  const HalfPart& part(std::size_t half) const { return half == kUpper ? upper : lower; }
};
Halves split_halves(const Groups& groups, std::size_t start);
Fraction half_end(const HalfPart& part);
// Both halves as one body, column by column in time.
SymbolStream merge_halves(const HalfPart& upper, const HalfPart& lower);
// The stream with the body of bar b from group s on replaced; every chord bare.
SymbolStream rebuild_stream(const BarSplit& split, std::size_t b, std::size_t s, const SymbolStream& body);
// The one clef token every clef of the half spells; none without one or on a second.
std::optional<std::string> half_clef(const SymbolStream& symbols, std::size_t half);
// The base step of the half's clef; none without one.
std::optional<std::int32_t> half_base_step(const SymbolStream& symbols, std::size_t half);
// "CDEFGAB"[floor_mod(step, 7)] and floor_div(step, 7): 30 gives "E4".
std::string step_pitch_text(std::int32_t step);

struct PairHead {
  std::size_t bar = 0;
  bool lower = false;
  float x = 0.0f;
  std::int32_t position = 0;
  float spacing = 0.0f;  // between the first two lines of the head's half
  float area = 0.0f;     // box width times height
  std::optional<std::uint8_t> beams;
  friend bool operator==(const PairHead&, const PairHead&) = default;
};
struct PairHeads {
  std::vector<PairHead> heads;
  std::size_t bar_count = 0;  // printed bar lines + 1
};

// The heads of a five-line staff read alone with printed bar lines (their
// strokes joined).
std::optional<PairHeads> lone_staff_heads(const staff::Staff& staff);
// Per head: below grace_size times its half's median area.
std::vector<bool> grace_sized_heads(const PairHeads& heads);

// One pair rule's verdict on one candidate; a stream only for a kept mend.
struct RuleAnswer {
  std::size_t rung = 0;
  std::optional<SymbolStream> stream;
};

}  // namespace kyv::step10::reask

namespace kyv::step10 {

// The strokes of a double bar line or a repeat sign stand closer than a note
// fits between two bar lines: each run of printed xs less than kBarStrokeJoin
// staff spaces apart is one bar line, at its first stroke, as the decoded
// stream has one bar symbol for it.
inline constexpr float kBarStrokeJoin = 2.0f;
std::vector<float> joined_bar_strokes(const std::vector<float>& xs, float unit);

// The printed heads of a ten-line staff with printed bar lines, by bar and half
// (the bar lines' strokes joined).
std::optional<reask::PairHeads> pair_heads_by_bar(const staff::Staff& staff, bool head_far);

}  // namespace kyv::step10
