#pragma once
// Metronome marks in recognised text: a note glyph, an equals sign and a
// number of beats per minute, alone, in parentheses after tempo words, or a
// number followed by "bpm". The recogniser may read the glyph as "♩", "♪",
// other characters or nothing, and often splits one mark over several crops.
// Every number returned lies in 20 to 300; anything else is no mark.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

inline constexpr std::int32_t kMinBpm = 20;
inline constexpr std::int32_t kMaxBpm = 300;

// Indices count code points as code_points decodes the text; `end` is just
// past the last code point that is not white space.
struct MetronomeTail {
  std::int32_t bpm = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const MetronomeTail&) const = default;
};

struct SpreadMetronome {
  std::int32_t bpm = 0;
  std::vector<std::size_t> tokens;  // the digit tokens, in the order used
  bool operator==(const SpreadMetronome&) const = default;
};

// Every "♩", "♪" and "＝" becomes "=".
std::string normalise_metronome_glyphs(std::string_view text);

// The number after the first "=" that 2 or 3 digits in range follow.
std::optional<std::int32_t> metronome_number(std::string_view text);

// A parenthesised mark that ends the text: "(", up to two glyph code points,
// one to three of = - – —, 2 or 3 digits, and an optional ")".
std::optional<MetronomeTail> parenthesised_metronome(std::string_view text);

// "96 bpm", "96BPM": a number of 2 or 3 digits and the word bpm.
std::optional<MetronomeTail> bpm_mark(std::string_view text);

// Words with letters followed by a parenthesised mark that ends the text.
bool has_parenthesised_tail(std::string_view text);

// The text cut before its parenthesised mark, trailing white space dropped;
// the text unchanged when it has no such mark or nothing stands before it.
std::string without_parenthesised_tail(std::string_view text);

// Only the glyph and equals sign of a mark: "=" or "==" once glyphs are
// normalised and white space removed.
bool is_bare_metronome_sign(std::string_view text);

// The number spread over the digit tokens that follow `index` on its staff,
// within 10 staff units to its right.
std::optional<SpreadMetronome> metronome_number_after(const std::vector<StaffToken>& tokens, std::size_t index,
                                                      double unit);

// The tokens on `index`'s line that together read as words with a
// parenthesised mark, sorted by x; none for a claimed token or a lone one.
std::optional<std::vector<std::size_t>> parenthesised_tempo_group(const std::vector<StaffToken>& tokens,
                                                                  const std::vector<std::uint8_t>& claimed,
                                                                  std::size_t index,
                                                                  const std::vector<StaffGeom>& staffs);

// The same for a line of token indices already gathered: from each start in
// x order, the first run of two or more tokens that reads as words with a
// parenthesised mark.
std::optional<std::vector<std::size_t>> parenthesised_group_of_line(const std::vector<StaffToken>& tokens,
                                                                    std::vector<std::size_t> line);

}  // namespace kyv::pipeline::page_text
