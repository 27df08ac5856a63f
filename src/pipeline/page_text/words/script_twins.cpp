#include "pipeline/page_text/words/script_twins.hpp"

#include <algorithm>
#include <vector>

#include "pipeline/page_text/words/lyric_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The Cyrillic twin of a Latin letter; 0 for any other.
char32_t cyrillic_twin(char32_t cp) {
  const auto* at =
      std::find_if(kScriptTwins.begin(), kScriptTwins.end(), [cp](const auto& p) { return p.first == cp; });
  return at == kScriptTwins.end() ? 0 : at->second;
}

// The Latin twin of a Cyrillic letter; 0 for any other.
char32_t latin_twin(char32_t cp) {
  const auto* at =
      std::find_if(kScriptTwins.begin(), kScriptTwins.end(), [cp](const auto& p) { return p.second == cp; });
  return at == kScriptTwins.end() ? 0 : at->first;
}

// A letter of a word and its bytes in the text.
struct Letter {
  char32_t cp = 0;
  std::string_view bytes;
};

// The Cyrillic small letter whose italic a Latin one looks like (n for п, r for
// г, m for т, u for и); 0 for any other.
char32_t italic_lookalike(char32_t cp) {
  switch (cp) {
    case U'n':
      return U'п';
    case U'r':
      return U'г';
    case U'm':
      return U'т';
    case U'u':
      return U'и';
    default:
      return 0;
  }
}

// With `lookalikes`, a word of Latin twins alone is folded too, and a word
// with a Cyrillic letter takes the italic lookalikes as well.
void flush_word(std::vector<Letter>& word, std::string& out, bool lookalikes = false) {
  const auto cyrillic = [](const Letter& l) { return is_cyrillic_letter(l.cp); };
  const bool mixed = std::any_of(word.begin(), word.end(), cyrillic);
  const auto spelt = [&](const Letter& l) {
    const char32_t twin = cyrillic_twin(l.cp);
    if (twin != 0 || !(lookalikes && mixed)) return twin;
    return italic_lookalike(l.cp);
  };
  const auto twinned = [&](const Letter& l) { return !is_latin_letter(l.cp) || spelt(l) != 0; };
  const bool fold = (mixed || (lookalikes && !word.empty())) && std::all_of(word.begin(), word.end(), twinned);
  for (const Letter& l : word)
    if (fold && is_latin_letter(l.cp))
      lyric_text::append_code_point(out, spelt(l));
    else
      out.append(l.bytes);
  word.clear();
}

std::string folded_words(std::string_view text, bool lookalikes) {
  std::string out;
  out.reserve(text.size());
  std::vector<Letter> word;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    char32_t cp = 0;
    lyric_text::next_code_point(text, pos, cp);
    if (is_latin_letter(cp) || is_cyrillic_letter(cp)) {
      word.push_back({cp, text.substr(at, pos - at)});
      continue;
    }
    flush_word(word, out, lookalikes);
    out.append(text.substr(at, pos - at));
  }
  flush_word(word, out, lookalikes);
  return out;
}

}  // namespace

bool is_cyrillic_letter(char32_t cp) { return cp >= 0x400 && cp <= 0x4FF; }

bool is_latin_letter(char32_t cp) {
  return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') ||
         (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7);
}

bool is_script_twin(char32_t cp) {
  return std::any_of(kScriptTwins.begin(), kScriptTwins.end(),
                     [cp](const auto& p) { return p.first == cp || p.second == cp; });
}

std::string cyrillic_twins_folded(std::string_view text) { return folded_words(text, false); }

std::string cyrillic_lookalikes_spelt(std::string_view text) { return folded_words(text, true); }

std::string latin_twins_spelt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    char32_t cp = 0;
    lyric_text::next_code_point(text, pos, cp);
    if (const char32_t twin = latin_twin(cp); twin != 0)
      lyric_text::append_code_point(out, twin);
    else
      out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
