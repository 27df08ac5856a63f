#pragma once
// The decoder's vocabularies. A head's class index is its token's position in
// the head's list, so the order in which the builders write tokens is part of
// the contract with the trained decoder: never reorder, only append heads.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kyv::step10 {

using Vocabulary = std::vector<std::string>;
using TokenIndex = std::unordered_map<std::string, std::size_t>;

// Decoder output names of the six heads.
inline constexpr std::string_view kRhythmHead = "out_rhythms";
inline constexpr std::string_view kPitchHead = "out_pitchs";
inline constexpr std::string_view kLiftHead = "out_lifts";
inline constexpr std::string_view kPositionHead = "out_positions";
inline constexpr std::string_view kArticulationHead = "out_articulations";
inline constexpr std::string_view kSlurHead = "out_slurs";

// Each call builds a fresh list owned by the caller.
Vocabulary rhythm_vocabulary();
Vocabulary pitch_vocabulary();
Vocabulary lift_vocabulary();
Vocabulary position_vocabulary();
Vocabulary articulation_vocabulary();
Vocabulary slur_vocabulary();

struct HeadVocabulary {
  std::string_view head;
  Vocabulary tokens;
};

// The six heads in the staff decoder's order: rhythm, pitch, lift,
// articulation, position, slur.
std::vector<HeadVocabulary> decoder_head_vocabularies();

// The validated set: every token interned into a map under the validity rules.
// Its heads differ from the decoder's (a key-and-clefs head in place of the
// slur head); the decoding path does not read it.
struct Vocabularies {
  TokenIndex rhythm_tokens;
  TokenIndex lift_tokens;
  TokenIndex articulation_tokens;
  TokenIndex pitch_tokens;
  TokenIndex position_tokens;
  TokenIndex key_clef_tokens;
};

// Maps each token to its position; throws std::runtime_error on the first
// duplicate, blank, whitespace-holding or '&'-holding token.
TokenIndex intern_vocabulary_token(const Vocabulary& tokens);

Vocabularies build_vocabularies();

// Process-wide validated set, built once on first use.
const Vocabularies& vocabularies();

// True when the token's first four characters are "note", "rest" or "clef".
bool is_note_rest_or_clef_token(std::string_view token);

}  // namespace kyv::step10
