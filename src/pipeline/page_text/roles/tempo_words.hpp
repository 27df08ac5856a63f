#pragma once
// The tempo vocabulary: the tempo words, the modifier words that may stand
// before them, and the tests that tell a tempo mark from a title, a lyric or
// a part name. Everything is compared folded (fold_text), so case,
// punctuation and combining accents do not matter; precomposed accented
// letters must match as written ("mäßig" and "massig" are two words).
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::pipeline::page_text {

inline constexpr std::size_t kTempoWordCount = 38;
extern const std::array<const char*, kTempoWordCount> kTempoWords;

struct TempoModifier {
  const char* word;
  double weight;  // +0.5 softens the tempo, -0.5 intensifies it
};
// A longer phrase stands before the word it begins with.
inline constexpr std::size_t kTempoModifierCount = 13;
extern const std::array<TempoModifier, kTempoModifierCount> kTempoModifiers;

// Whether an already folded text is a tempo word: the whole text, its first
// word, or a text that begins with one of the two-word tempo words.
bool tempo_word_match(std::string_view folded);

struct StrippedTempo {
  std::string text;
  std::vector<double> weights;  // in the order the words were removed
};
// The folded text without its leading modifier words.
StrippedTempo strip_tempo_modifiers(std::string_view folded);

// Whether any text is a tempo mark.
bool is_tempo_text(std::string_view text);

// Whether the two texts read together as a tempo mark while the first alone
// does not (a mark the recogniser split into two crops).
bool is_tempo_phrase(std::string_view first, std::string_view second);

}  // namespace kyv::pipeline::page_text
