#pragma once
// Letters the recogniser lost or added inside a sung word, put right with
// the lexicon: a word of two or more printed syllables whose letters joined
// are no word of the list, but are one letter away from exactly one word
// that is, takes that word's letters when the difference is a letter lost
// or a letter read twice. A word one letter replaced away, or a second word one
// letter away, leaves the reading as it is; when several words are one
// letter away, the hyphenation dictionary chooses: the one whose breaks fall
// where the page printed its hyphens, when it is the only such word. A
// capital letter is never changed and never gets a letter put beside it, so
// names and the first letter of a line stay as printed; words shorter than
// four letters, a syllable standing alone, and words holding a digit, or a
// sign inside, are left alone.
#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// The shortest and longest word, in letters, that is put right.
inline constexpr std::size_t kLetterFixShortest = 4;
inline constexpr std::size_t kLetterFixLongest = 32;

// The syllables of one printed word ("glo-", "ri-", "a."), each with its
// punctuation and trailing hyphen, put right as a whole; none when the word
// is left as read. The result has as many syllables as the input, each
// keeping its own punctuation, hyphen and case.
std::optional<std::vector<std::string>> fix_word_letters(const Lexicon& lexicon,
                                                         const std::vector<std::string>& syllables);

// Every word of a row put right in place: a word is a run of syllables of
// one staff, each but the last ending in "-". Returns how many words changed.
std::size_t fix_row_letters(const Lexicon& lexicon, std::vector<UnderlaySyllable>& row);

}  // namespace kyv::pipeline::page_text
