#pragma once
// Reading one lyric token with the lexicon: a known word, a known word cut
// into its syllables, words the recogniser ran together, or words whose
// seam lost, doubled or misread a letter. Whatever the lexicon cannot read
// comes back as the token alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pipeline/page_text/words/lexicon.hpp"

namespace kyv::pipeline::page_text {

// The word when it is all letters and in the word list (callers pass lower
// case), else none.
std::optional<std::string> known_word(const Lexicon& lexicon, std::string_view word);
// Two or three known words that make the lowered token, each at least the
// lexicon's shortest part; fewer parts first, then more stop words, then
// the parts in byte order.
std::optional<std::vector<std::string>> split_compound(const Lexicon& lexicon, std::string_view token);

enum class SeamKind : std::int32_t { insert = 0, drop = 1, substitute = 2 };

struct SeamCandidate {
  std::vector<std::string> parts;
  SeamKind kind = SeamKind::insert;
  bool doubled = false;  // the added letter repeats its neighbour, or a character was dropped
  bool operator==(const SeamCandidate&) const = default;
};

// Every reading of the pieces after one change at one seam.
std::vector<SeamCandidate> seam_candidates(const Lexicon& lexicon, const std::vector<std::string>& pieces);
// Parts, minus stop words, 0 when doubled else 1, kind, minus the letters.
using SeamRankKey = std::tuple<std::uint64_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
SeamRankKey seam_rank_key(const Lexicon& lexicon, const SeamCandidate& candidate);
// The one best reading of a lower-case word of 4 to `lexicon.seam_max_token`
// letters; none on a tie between different readings.
std::optional<std::vector<std::string>> seam_repair(const Lexicon& lexicon, std::string_view word);

std::vector<std::string> render_parts(const std::vector<std::string>& parts, bool hyphenated, std::string_view prefix,
                                      std::string_view suffix, bool trailing_hyphen);
// Code points before each seam between consecutive parts.
std::vector<std::uint64_t> seam_offsets(const std::vector<std::string>& parts);
bool seams_on_hyphenation(std::string_view word, const std::vector<std::string>& parts,
                          const std::vector<std::string>& syllables, const TextSet& stop_words);
// Never empty; the token alone when no rule applies.
std::vector<std::string> split_token(const Lexicon& lexicon, std::string_view token);

}  // namespace kyv::pipeline::page_text
