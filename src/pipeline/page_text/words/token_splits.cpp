/*
 * Cuts a lyric token into the words or syllables it holds by looking at marks and changes of case,
 * without a lexicon. `punct_split` chains the cuts: hyphens first, then each piece through
 * `comma_split`, the cut after word ends and `case_split`, so a later cut works on what the
 * earlier ones left. `ru_dot_split` stands apart and either makes all its cuts or returns the
 * token whole. Pieces are byte ranges that meet end to end. The diagnostics flags only add a trace
 * on stderr.
 */
#include "pipeline/page_text/words/token_splits.hpp"

#include <algorithm>
#include <cstdio>

#include "pipeline/page_text/words/lyric_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The pieces as the split traces print them: 'a', 'b'.
void print_split(const char* name, std::string_view text, const std::vector<std::string>& pieces) {
  std::string line = "page-text ";
  line += name;
  line += ": '";
  line += text;
  line += "' -> [";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) line += ", ";
    line += "'" + pieces[i] + "'";
  }
  line += "]\n";
  // Written by length in one call, so a percent sign or a null byte in the text goes out as it is.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Cuts after every run of `mark` that has a letter since the last cut and a
// letter after it; the piece alone without a cut.
std::vector<std::string> split_at_runs(std::string_view text, char mark) {
  std::vector<std::string> out;
  std::size_t last = 0, i = 0;
  while (i < text.size()) {
    // Comparing single bytes works because the callers pass ASCII marks, which never occur inside
    // a longer UTF-8 sequence.
    if (text[i] != mark) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] == mark) ++j;
    // A run that closes the text has nothing after it to part and stays with the last piece.
    if (j == text.size()) break;
    // A run that fails this test is passed without moving `last`, so it stays in the open piece:
    // ",a,,b" is not cut at its first comma and gives ",a,," and "b".
    if (lyric_text::has_word_letter(text.substr(last, j - last)) && lyric_text::has_word_letter(text.substr(j))) {
      out.emplace_back(text.substr(last, j - last));
      last = j;
    }
    i = j;
  }
  if (out.empty()) return {std::string(text)};
  out.emplace_back(text.substr(last));
  return out;
}

bool is_small_ascii(char c) { return c >= 'a' && c <= 'z'; }

// The bytes of a closing quote or bracket at i ("\u201d", "\u2019", "\u00bb", ")"); 0 for none.
std::size_t closer_at(std::string_view text, std::size_t i) {
  // `i` may equal the size of the text; the rest is then empty, no closer matches, and the 0 ends
  // the caller's loop.
  for (const std::string_view closer :
       {std::string_view("\u201d"), std::string_view("\u2019"), std::string_view("\u00bb"), std::string_view(")")})
    if (text.substr(i).starts_with(closer)) return closer.size();
  return 0;
}

// Cuts after every run of the marks that end a sung word ("!", "?", ";",
// ":") and the closing quotes after it, with a letter since the last cut and
// a letter after it: "qui?mom" is two words read as one.
std::vector<std::string> split_after_word_ends(std::string_view text) {
  constexpr std::string_view kEnds = "!?;:";
  std::vector<std::string> out;
  std::size_t last = 0, i = 0;
  while (i < text.size()) {
    if (kEnds.find(text[i]) == std::string_view::npos) {
      ++i;
      continue;
    }
    // The marks and then the closers form one run, so closers stay with the word they end:
    // "qui?)mom" gives "qui?)" and "mom".
    std::size_t j = i;
    while (j < text.size() && kEnds.find(text[j]) != std::string_view::npos) ++j;
    while (const std::size_t n = closer_at(text, j)) j += n;
    // The search for an earlier letter stops at `i`, before the closers, because "»" would itself
    // pass `has_word_letter`.
    if (j < text.size() && lyric_text::has_word_letter(text.substr(last, i - last)) &&
        lyric_text::has_word_letter(text.substr(j))) {
      out.emplace_back(text.substr(last, j - last));
      last = j;
    }
    i = j;
  }
  if (out.empty()) return {std::string(text)};
  out.emplace_back(text.substr(last));
  return out;
}

}  // namespace

std::vector<std::string> punct_split(const config::PageTextDiagnostics& diagnostics, std::string_view token) {
  std::vector<std::string> hyphen_pieces;
  std::string current;
  for (char c : token) {
    // Pushed before the test, so a hyphen ends its piece: "glo-ri-a" gives "glo-", "ri-" and "a".
    current.push_back(c);
    if (c == '-') {
      hyphen_pieces.push_back(current);
      current.clear();
    }
  }
  // Nothing is left over after a closing hyphen or for an empty token, and no empty piece is made.
  if (!current.empty()) hyphen_pieces.push_back(std::move(current));
  std::vector<std::string> out;
  for (const std::string& piece : hyphen_pieces)
    for (const std::string& part : comma_split(diagnostics, piece))
      for (const std::string& word : split_after_word_ends(part))
        for (std::string& cut : case_split(word)) out.push_back(std::move(cut));
  return out;
}

std::vector<std::string> comma_split(const config::PageTextDiagnostics& diagnostics, std::string_view piece) {
  std::vector<std::string> out = split_at_runs(piece, ',');
  if (out.size() > 1 && diagnostics.punct_split_debug) print_split("punct-split", piece, out);
  return out;
}

std::vector<std::string> case_split(std::string_view piece) {
  std::vector<std::string> out;
  std::size_t last = 0;
  constexpr std::string_view kMarks = "!,.:;?";
  // Starts at 1 because each capital is judged by the byte before it. "Kyrie,Dona" gives "Kyrie,"
  // and "Dona"; a capital after an accented small letter makes no cut, since the byte before it is
  // not a-z.
  for (std::size_t i = 1; i < piece.size(); ++i) {
    const char c = piece[i], prev = piece[i - 1];
    if (c >= 'A' && c <= 'Z' && (is_small_ascii(prev) || kMarks.find(prev) != std::string_view::npos)) {
      out.emplace_back(piece.substr(last, i - last));
      last = i;
    }
  }
  // Runs without a condition, so an empty piece comes back as one empty string, not as an empty
  // list.
  out.emplace_back(piece.substr(last));
  return out;
}

std::vector<std::string> ru_dot_split(const config::PageTextDiagnostics& diagnostics, std::string_view token) {
  const std::vector<std::string> alone{std::string(token)};
  if (token.find('@') != std::string_view::npos || token.find('/') != std::string_view::npos) return alone;
  bool letter = false;
  char32_t cp = 0;
  for (std::size_t i = 0; lyric_text::next_code_point(token, i, cp);) {
    if (lyric_text::is_word_letter(cp))
      letter = true;
    else if (cp != U'-' && cp != U'.')
      return alone;
  }
  // A token of hyphens and periods alone has nothing to cut.
  if (!letter) return alone;
  std::vector<std::string> out = split_at_runs(token, '.');
  if (out.size() < 2) return alone;
  // One short piece refuses all the cuts, not just its own. "Господи.Боже" is parted, while the
  // abbreviation "т.е." would give pieces of one letter and stays whole.
  for (const std::string& piece : out) {
    std::size_t letters = 0;
    for (std::size_t i = 0; lyric_text::next_code_point(piece, i, cp);)
      if (lyric_text::is_word_letter(cp)) ++letters;
    if (letters < 2) return alone;
  }
  if (diagnostics.ru_dot_split_debug) print_split("ru-dot-split", token, out);
  return out;
}

bool is_dash_token(std::string_view text) {
  return text == "-" || text == "\xE2\x80\x90" || text == "\xE2\x80\x93" || text == "\xE2\x80\x94";
}

// The two alphabets do not mix: with `cyrillic`, a Latin "a" is no vowel, and without it a
// Cyrillic "а" is none.
bool is_vowel(char32_t cp, bool cyrillic) {
  if (!cyrillic) {
    const char32_t c = cp >= U'A' && cp <= U'Z' ? cp + 0x20 : cp;
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u';
  }
  // Both cases are listed because only the Latin branch folds capitals first.
  constexpr char32_t kVowels[] = {0x401, 0x410, 0x415, 0x418, 0x41E, 0x423, 0x42B, 0x42D, 0x42E, 0x42F,
                                  0x451, 0x430, 0x435, 0x438, 0x43E, 0x443, 0x44B, 0x44D, 0x44E, 0x44F};
  return std::find(std::begin(kVowels), std::end(kVowels), cp) != std::end(kVowels);
}

}  // namespace kyv::pipeline::page_text
