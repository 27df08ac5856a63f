/*
 * Decides whether a requested language reads lyrics with its own lexicon or with the English one,
 * and reports the choice. decide_lexicon weighs the files of the directory against the options,
 * and cached_lexicon_decision keeps its answers in a map guarded by a mutex. lexicon_language and
 * print_lexicon_choice both go through that cache, so the language used and the line printed agree
 * for the same directory and language.
 */
#include "pipeline/page_text/words/lexicon_choice.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {

bool lexicon_always_adopted(std::string_view base) { return base == "en" || base == "ru"; }

bool latin_lexicon_all(const config::PageTextOptions& options) {
  std::string v(trim_spaces_and_tabs(options.latin_lexicon));
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v == "all";
}

std::uint64_t count_wordlist_words(const std::string& dir, std::string_view base) {
  const std::string text = find_wordlist_text(dir, base);
  // The whole list is read and parsed, so the count is of distinct lowered words that the loader
  // would keep, not of lines.
  return text.empty() ? 0 : parse_wordlist(text).size();
}

bool has_hyphenation_file(const std::string& dir, std::string_view base) {
  const std::optional<std::string> name = hyphenation_file(base);
  // Only the presence of a regular file is tested, not whether its content can be used.
  return name && is_regular_file_at((std::filesystem::path(dir) / *name).string(), "the hyphenation dictionary");
}

LexiconDecision decide_lexicon(const config::PageTextOptions& options, const std::string& dir,
                               std::string_view language) {
  LexiconDecision d;
  d.requested = base_lang(language);
  d.effective = d.requested;
  // English and Russian return with the struct's defaults, before any file is looked at.
  if (lexicon_always_adopted(d.requested)) return d;
  d.word_count = count_wordlist_words(dir, d.requested);
  d.hyph = has_hyphenation_file(dir, d.requested);
  bool adopted = false;
  // The option is consulted only when both files suffice, so the reason names what is lacking
  // first. With a dictionary, 15778 words give thin_wordlist and 15779 pass on to the option;
  // without one, they give no_lexicon and no_hyphenation.
  if (d.word_count >= kLexiconWordFloor && d.hyph) {
    adopted = latin_lexicon_all(options);
    if (!adopted) d.reason = LexiconReason::not_adopted;
  } else if (d.word_count >= kLexiconWordFloor) {
    d.reason = LexiconReason::no_hyphenation;
  } else {
    d.reason = d.hyph ? LexiconReason::thin_wordlist : LexiconReason::no_lexicon;
  }
  // An adopted language keeps effective equal to requested and the default reason, complete.
  if (!adopted) d.effective = "en";
  return d;
}

LexiconDecision cached_lexicon_decision(const config::PageTextOptions& options, const std::string& dir,
                                        std::string_view language) {
  static std::mutex mutex;
  static std::map<std::string, LexiconDecision, std::less<>> decisions;
  std::string key = dir;
  // Parts directory and language, so that "a" with "bc" and "ab" with "c" make different keys. The
  // options are not in the key: the first decision for a pair stands for the whole run.
  key.push_back('\x1e');
  key.append(language);
  std::lock_guard lock(mutex);
  if (const auto hit = decisions.find(key); hit != decisions.end()) return hit->second;
  // Runs under the lock, so a pair is decided once even when threads ask together. If it throws,
  // nothing has been stored and the next call tries again.
  LexiconDecision d = decide_lexicon(options, dir, language);
  decisions.emplace(std::move(key), d);
  return d;
}

std::string lexicon_language(const config::PageTextOptions& options, const std::string& dir,
                             std::string_view language) {
  return cached_lexicon_decision(options, dir, language).effective;
}

std::string lexicon_choice_line(const LexiconDecision& decision) {
  if (lexicon_always_adopted(decision.requested)) return {};
  return "page-text-lexicon: " + decision.requested + " -> " + decision.effective +
         " (reason=" + std::string(lexicon_reason_name(decision.reason)) +
         " words=" + std::to_string(decision.word_count) + " floor=" + std::to_string(kLexiconWordFloor) +
         " hyph=" + (decision.hyph ? "yes" : "no") + ")";
}

void print_lexicon_choice(const config::PageTextOptions& options, const std::string& dir, std::string_view language) {
  std::string line = lexicon_choice_line(cached_lexicon_decision(options, dir, language));
  if (line.empty()) return;
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kyv::pipeline::page_text
