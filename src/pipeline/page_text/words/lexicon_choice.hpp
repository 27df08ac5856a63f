#pragma once
// Which language's lexicon a page reads its lyrics with. English and Russian
// always use their own; any other language only with a word list of more
// than 15778 words, its hyphenation dictionary and `latin_lexicon` "all",
// else English. The decision is made once per models directory and language
// for the process, and told on one report line per page.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/run_options.hpp"
#include "pipeline/page_text/words/lexicon_choice_enums.hpp"

namespace kyv::pipeline::page_text {

// A word list must hold at least this many words.
inline constexpr std::uint64_t kLexiconWordFloor = 15779;

struct LexiconDecision {
  std::string requested;  // base language asked for
  std::string effective;  // requested when adopted, else "en"
  std::uint64_t word_count = 0;
  bool hyph = true;
  LexiconReason reason = LexiconReason::complete;
  bool operator==(const LexiconDecision&) const = default;
};

bool lexicon_always_adopted(std::string_view base);
// `latin_lexicon` is "all", blanks at its ends and ASCII case aside.
bool latin_lexicon_all(const config::PageTextOptions& options);
// Words of the base's list, read as the loader reads it; 0 without one.
std::uint64_t count_wordlist_words(const std::string& dir, std::string_view base);
bool has_hyphenation_file(const std::string& dir, std::string_view base);

// The uncached decision. Throws std::runtime_error when a path cannot be
// tested.
LexiconDecision decide_lexicon(const config::PageTextOptions& options, const std::string& dir,
                               std::string_view language);
// Decided once per directory and language (as passed) for the process; a
// decision that throws is not kept.
LexiconDecision cached_lexicon_decision(const config::PageTextOptions& options, const std::string& dir,
                                        std::string_view language);
std::string lexicon_language(const config::PageTextOptions& options, const std::string& dir, std::string_view language);
// "page-text-lexicon: fr -> en (reason=no-lexicon words=0 floor=15779 hyph=no)";
// empty for English and Russian.
std::string lexicon_choice_line(const LexiconDecision& decision);
// The line and a line feed to the standard error stream in one write.
void print_lexicon_choice(const config::PageTextOptions& options, const std::string& dir, std::string_view language);

}  // namespace kyv::pipeline::page_text
