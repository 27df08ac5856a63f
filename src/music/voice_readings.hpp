#pragma once
// Which singers the staves of a choir carry: the clef kind and the voice bits
// of a printed label, the cheapest reading of a system's staves, and the
// singer lines of a page. Voice bits: soprano 1, alto 2, tenor 4, the two
// basses 8 and 16.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::music {

struct LineSource {
  std::size_t stream = 0;  // a part of the score at the time the part pass runs
  std::uint8_t voice = 0;  // 0 the whole part, 1 its upper singer, 2 its lower
};

struct SingerLine {
  std::uint8_t singer = 0;  // voice bits: 1 soprano, 2 alto, 4 tenor, 24 bass
  // Entry k: the singer's sources in system k; empty or missing is silence.
  std::vector<std::vector<LineSource>> systems;
};

// "clef_G2" 0, "clef_G2-8" 1, "clef_F4" 2, any other text 3.
std::uint8_t clef_kind_of_token(std::string_view token);

// The label cut at every "/": "Soprano" 1, "Alto" 2, "Tenor" 4, "Bass" 24,
// any other piece nothing; exact comparison.
std::uint8_t singer_bits(std::string_view label);

std::uint8_t union_of_bits(const std::vector<std::uint8_t>& bytes);

// "Soprano" 1, "Alto" 2, "Tenor" 4, "Bass" any other value.
std::string singer_name_of_bit(std::uint8_t bits);

// One voice-bit set per staff of a choir, top staff first, from one code per
// staff (low byte the clef kind, high byte the label's singer bits) and the
// voices of the choir read before it (0 for none). Empty when it cannot read
// the staves (none or more than five). The cheapest reading over the
// "voices" costs wins; of equal costs the first found.
std::vector<std::uint8_t> label_voices_by_cost(const std::vector<std::uint16_t>& codes, std::uint8_t previous);

// Per voice slot, per system: the singer bits of the slot's staff there, or
// nothing where the slot has no staff. The singer lines Step 11 follows when
// singers move between staves; empty when they do not, or when a system
// cannot be read as at most two whole-staff sources per singer.
std::vector<SingerLine> voice_names_of_staffs(const std::vector<std::vector<std::optional<std::uint8_t>>>& slots);

}  // namespace kyv::music
