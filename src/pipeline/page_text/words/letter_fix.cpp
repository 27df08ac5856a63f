#include "pipeline/page_text/words/letter_fix.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "pipeline/page_text/words/hyphenation.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

using lyric_text::code_points_of;
using lyric_text::is_word_letter;
using lyric_text::lower_code_point;
using lyric_text::text_of;

// One syllable cut into the signs before its letters, its letters, and the
// signs and hyphen after them.
struct LetterPiece {
  std::string prefix;
  std::u32string core;
  std::string suffix;
  bool hyphen = false;
};

std::optional<LetterPiece> letter_piece_of(std::string_view text) {
  LetterPiece p;
  if (text.ends_with('-')) {
    p.hyphen = true;
    text.remove_suffix(1);
  }
  const std::u32string cps = code_points_of(text);
  std::size_t a = 0, b = cps.size();
  while (a < b && !is_word_letter(cps[a])) ++a;
  while (b > a && !is_word_letter(cps[b - 1])) --b;
  if (a == b) return std::nullopt;
  for (std::size_t k = a; k < b; ++k)
    if (!is_word_letter(cps[k])) return std::nullopt;  // an apostrophe, a digit or a sign inside
  for (const char32_t cp : cps)
    if (lyric_text::is_ascii_digit(cp)) return std::nullopt;  // a digit beside the letters
  p.prefix = text_of(std::u32string_view(cps).substr(0, a));
  p.core = cps.substr(a, b - a);
  p.suffix = text_of(std::u32string_view(cps).substr(b));
  return p;
}

enum class LetterEdit { replace, drop, add };

struct LetterCandidate {
  std::u32string word;  // lower case
  LetterEdit edit = LetterEdit::replace;
  std::size_t at = 0;  // the letter replaced or dropped, or the one the added letter goes before
  char32_t letter = 0;
};

// The syllables' letters after the edit, or none when a syllable would be
// left without a letter. An added letter at a seam goes to the end of the
// syllable before it, unless `to_later` puts it at the start of the next.
std::optional<std::vector<std::u32string>> edited_letter_cores(const std::vector<LetterPiece>& pieces,
                                                               const LetterCandidate& c, bool to_later) {
  std::vector<std::u32string> cores;
  for (const LetterPiece& p : pieces) cores.push_back(p.core);
  std::size_t start = 0;
  for (std::size_t k = 0; k < cores.size(); ++k) {
    const std::size_t end = start + pieces[k].core.size();
    const bool last = k + 1 == cores.size();
    if (c.edit == LetterEdit::add) {
      const bool inside = c.at > start && c.at < end;
      const bool at_end = c.at == end && (last || !to_later);
      const bool at_start = c.at == start && to_later && k > 0;
      if (inside || at_end || at_start) {
        cores[k].insert(cores[k].begin() + static_cast<std::ptrdiff_t>(c.at - start), c.letter);
        return cores;
      }
    } else if (c.at >= start && c.at < end) {
      if (c.edit == LetterEdit::replace) {
        cores[k][c.at - start] = c.letter;
      } else {
        if (cores[k].size() == 1) return std::nullopt;
        cores[k].erase(c.at - start, 1);
      }
      return cores;
    }
    start = end;
  }
  return std::nullopt;
}

// Whether every printed hyphen of the edited word falls on a break of its
// hyphenation.
bool breaks_agree(const Lexicon& lexicon, const std::vector<std::u32string>& cores, const std::u32string& word) {
  const std::vector<std::size_t> breaks = hyphenation_points(*lexicon.patterns, text_of(word));
  std::size_t end = 0;
  for (std::size_t k = 0; k + 1 < cores.size(); ++k)
    if (!std::binary_search(breaks.begin(), breaks.end(), end += cores[k].size())) return false;
  return true;
}

// `alphabet` holds the letters of the lexicon's language, decoded.
std::vector<LetterCandidate> words_one_letter_away(const Lexicon& lexicon, std::u32string_view alphabet,
                                                   const std::u32string& read, const std::u32string& low) {
  const auto capital = [&](std::size_t i) { return read[i] != low[i]; };
  std::vector<LetterCandidate> found;
  const auto consider = [&](std::u32string word, LetterEdit edit, std::size_t at, char32_t letter) {
    if (lexicon.words.contains(text_of(word))) found.push_back({std::move(word), edit, at, letter});
  };
  const std::size_t n = low.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (capital(i)) continue;
    for (const char32_t x : alphabet) {
      if (x == low[i]) continue;
      std::u32string w = low;
      w[i] = x;
      consider(std::move(w), LetterEdit::replace, i, x);
    }
  }
  // Only a letter read twice is dropped: any other may be printed (the
  // syllables "De-morn" are no misread "demon").
  for (std::size_t i = 0; i < n; ++i) {
    if (capital(i) || !((i > 0 && low[i - 1] == low[i]) || (i + 1 < n && low[i + 1] == low[i]))) continue;
    std::u32string w = low;
    w.erase(i, 1);
    consider(std::move(w), LetterEdit::drop, i, 0);
  }
  // Never before the first letter (the word's first letter stays as
  // printed), and never beside a capital.
  for (std::size_t i = 1; i <= n; ++i) {
    if ((i < n && capital(i)) || capital(i - 1)) continue;
    for (const char32_t x : alphabet) {
      std::u32string w = low;
      w.insert(w.begin() + static_cast<std::ptrdiff_t>(i), x);
      consider(std::move(w), LetterEdit::add, i, x);
    }
  }
  return found;
}

struct LetterChoice {
  LetterCandidate candidate;
  std::vector<std::u32string> cores;
};

// The edited syllables of a candidate. A letter added at a seam opens the
// later syllable (glo-y read for glo-ry), unless only the earlier side agrees
// with the hyphenation.
std::optional<LetterChoice> letter_choice_of(const Lexicon& lexicon, const std::vector<LetterPiece>& pieces,
                                             const LetterCandidate& c, bool hyphens_count) {
  std::optional<std::vector<std::u32string>> cores = edited_letter_cores(pieces, c, true);
  if (c.edit == LetterEdit::add && hyphens_count) {
    std::optional<std::vector<std::u32string>> earlier = edited_letter_cores(pieces, c, false);
    if (earlier && earlier != cores && breaks_agree(lexicon, *earlier, c.word) &&
        !(cores && breaks_agree(lexicon, *cores, c.word)))
      cores = std::move(earlier);
  }
  if (!cores) return std::nullopt;
  return LetterChoice{c, std::move(*cores)};
}

std::u32string alphabet_of(const Lexicon& lexicon) { return code_points_of(lexicon_alphabet(lexicon.lang)); }

std::optional<std::vector<std::string>> fix_letters(const Lexicon& lexicon, std::u32string_view alphabet,
                                                    const std::vector<std::string>& syllables) {
  if (lexicon.words.empty() || syllables.empty()) return std::nullopt;
  std::vector<LetterPiece> pieces;
  std::u32string read;
  for (const std::string& s : syllables) {
    std::optional<LetterPiece> p = letter_piece_of(s);
    if (!p) return std::nullopt;
    read += p->core;
    pieces.push_back(std::move(*p));
  }
  // A syllable alone may be a piece of a word whose hyphen was not read.
  if (pieces.size() < 2) return std::nullopt;
  if (read.size() < kLetterFixShortest || read.size() > kLetterFixLongest) return std::nullopt;
  std::u32string low = read;
  for (char32_t& cp : low) cp = lower_code_point(cp);
  if (lexicon.words.contains(text_of(low))) return std::nullopt;

  const std::vector<LetterCandidate> found = words_one_letter_away(lexicon, alphabet, read, low);
  const bool hyphens_count = lexicon.patterns.has_value();
  // One fix a word. Of two edits that make the same word (either letter of
  // a doubled pair dropped), the one the hyphenation agrees with, else the
  // later.
  std::vector<LetterChoice> fixes;
  TextSet words;
  for (const LetterCandidate& c : found) {
    words.insert(text_of(c.word));
    std::optional<LetterChoice> f = letter_choice_of(lexicon, pieces, c, hyphens_count);
    if (!f) continue;
    const auto same =
        std::find_if(fixes.begin(), fixes.end(), [&](const LetterChoice& x) { return x.candidate.word == c.word; });
    if (same == fixes.end())
      fixes.push_back(std::move(*f));
    else if (!hyphens_count || !breaks_agree(lexicon, same->cores, same->candidate.word))
      *same = std::move(*f);
  }
  if (words.size() > 1 && hyphens_count)
    std::erase_if(fixes, [&](const LetterChoice& f) { return !breaks_agree(lexicon, f.cores, f.candidate.word); });
  if (fixes.size() != 1 || (!hyphens_count && words.size() != 1)) return std::nullopt;
  // On read pages a replaced letter made a third word of two words' syllables
  // (joined where a hyphen was lost) as often as it mended one: the fix only
  // adds a lost letter or drops a stray one.
  if (fixes.front().candidate.edit == LetterEdit::replace) return std::nullopt;

  // The letters as read with the one edit: an edit never touches a capital,
  // so every letter kept keeps its case.
  const LetterChoice& fix = fixes.front();
  const LetterCandidate& c = fix.candidate;
  std::u32string fixed = read;
  if (c.edit == LetterEdit::drop)
    fixed.erase(c.at, 1);
  else
    fixed.insert(fixed.begin() + static_cast<std::ptrdiff_t>(c.at), c.letter);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string text =
        pieces[k].prefix + text_of(std::u32string_view(fixed).substr(start, fix.cores[k].size())) + pieces[k].suffix;
    start += fix.cores[k].size();
    if (pieces[k].hyphen) text.push_back('-');
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> fix_word_letters(const Lexicon& lexicon,
                                                         const std::vector<std::string>& syllables) {
  return fix_letters(lexicon, alphabet_of(lexicon), syllables);
}

std::size_t fix_row_letters(const Lexicon& lexicon, std::vector<UnderlaySyllable>& row) {
  const std::u32string alphabet = alphabet_of(lexicon);
  std::size_t changed = 0;
  for (std::size_t first = 0; first < row.size();) {
    std::size_t last = first;
    while (last + 1 < row.size() && row[last].text.ends_with('-') && row[last + 1].staff == row[first].staff) ++last;
    std::vector<std::string> word;
    for (std::size_t k = first; k <= last; ++k) word.push_back(row[k].text);
    if (std::optional<std::vector<std::string>> fixed = fix_letters(lexicon, alphabet, word)) {
      for (std::size_t k = first; k <= last; ++k) row[k].text = std::move((*fixed)[k - first]);
      ++changed;
    }
    first = last + 1;
  }
  return changed;
}

}  // namespace kyv::pipeline::page_text
