/*
 * Parts a lyric token in which several words were read as one, with the help of a lexicon, and
 * hyphenates the result. `split_token` leads the way: it peels marks off both ends, lowers the
 * core and tries in turn the word itself, a cut into known words by `split_compound`, a cut with
 * one letter changed at the seam by `seam_repair`, and plain hyphenation. A core that none of them
 * explains comes back as read. `seam_repair` ranks what `seam_candidates` finds and answers only
 * when a single reading is best. The lexicon is only read, never changed.
 */
#include "pipeline/page_text/words/word_splits.hpp"

#include <algorithm>
#include <utility>

#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

using lyric_text::code_point_count;

bool in_words(const Lexicon& lexicon, std::string_view s) { return lexicon.words.find(s) != lexicon.words.end(); }
bool is_stop_word(const TextSet& stop_words, std::string_view s) { return stop_words.find(s) != stop_words.end(); }

std::size_t stop_count(const Lexicon& lexicon, const std::vector<std::string>& parts) {
  return static_cast<std::size_t>(std::count_if(
      parts.begin(), parts.end(), [&](const std::string& p) { return is_stop_word(lexicon.stop_words, p); }));
}

// Takes the pieces from `from` up to, but not including, `to`. Equal bounds give an empty text, as
// for `left_cut` at the first seam.
std::string join_pieces(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += pieces[i];
  return out;
}

// The seam repair's two word tests.
struct SeamTests {
  const Lexicon& lexicon;
  std::uint64_t kept_min;     // letters of a part the repair did not alter
  std::uint64_t altered_min;  // letters of the part it altered
  bool kept(std::string_view y) const { return in_words(lexicon, y) && code_point_count(y) >= kept_min; }
  // An altered part has a length bound of its own, because a letter picked to fit easily turns a
  // short string into some word by chance. Only a stop word may pass with the lower bound of an
  // unaltered part.
  bool altered(std::string_view x) const {
    if (!in_words(lexicon, x)) return false;
    const std::size_t n = code_point_count(x);
    return n >= altered_min || (n >= kept_min && is_stop_word(lexicon.stop_words, x));
  }
};

// Judges by the first code point alone, which is enough for the one-letter pieces `seam_repair`
// hands on. The apostrophe is excepted, as it counts as part of a word in `split_token` too.
bool is_mark(std::string_view piece) {
  std::size_t i = 0;
  char32_t cp = 0;
  if (!lyric_text::next_code_point(piece, i, cp)) return false;
  return !lyric_text::is_letter_or_digit(cp) && piece != "'";
}

}  // namespace

std::optional<std::string> known_word(const Lexicon& lexicon, std::string_view word) {
  // The letter test also refuses an empty text and lexicon entries with a hyphen or an apostrophe,
  // so no part of a compound can be one of those.
  if (!lyric_text::all_word_letters(word) || !in_words(lexicon, word)) return std::nullopt;
  return std::string(word);
}

std::optional<std::vector<std::string>> split_compound(const Lexicon& lexicon, std::string_view token) {
  const std::string w = lyric_text::lower_word(token);
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(w);
  // The offsets hold one entry more than the word has code points, so this is the letter count and
  // cannot wrap below zero for an empty word.
  const std::size_t n = at.size() - 1;
  // Four letters are the least that leave two on each side of a cut. A word the lexicon knows is
  // never treated as a compound.
  if (n < 4 || in_words(lexicon, w) || lexicon.words.empty()) return std::nullopt;
  const auto part = [&](std::size_t from, std::size_t to) {  // code points from..to, 0-based, end excluded
    return std::string_view(w).substr(at[from], at[to] - at[from]);
  };
  const auto known = [&](std::string_view p) { return known_word(lexicon, p).has_value(); };
  std::vector<std::vector<std::string>> candidates;
  // One part shorter than `min_part` discards the whole reading. The loops already give each part
  // two letters, so only a larger `min_part` has an effect here.
  const auto add = [&](std::vector<std::string> parts, std::initializer_list<std::size_t> lengths) {
    for (std::size_t len : lengths)
      if (len < lexicon.min_part) return;
    candidates.push_back(std::move(parts));
  };
  // Tries each cut that leaves two letters on both sides: in a word of five letters, after the
  // second and after the third.
  for (std::size_t j = 2; j + 2 <= n; ++j)
    if (known(part(0, j)) && known(part(j, n))) add({std::string(part(0, j)), std::string(part(j, n))}, {j, n - j});
  if (n >= 6) {
    // `a` and `b` are the two cuts. With seven letters `a` is 2 or 3, and for `a` = 2 the second
    // cut is 4 or 5.
    for (std::size_t a = 2; a + 4 <= n; ++a) {
      if (!known(part(0, a))) continue;
      for (std::size_t b = a + 2; b + 2 <= n; ++b)
        if (known(part(a, b)) && known(part(b, n)))
          add({std::string(part(0, a)), std::string(part(a, b)), std::string(part(b, n))}, {a, b - a, n - b});
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Fewer parts win, then more stop words. The last step, plain text order, settles the remaining
  // ties, so the same word always gives the same split, where `seam_repair` would refuse a tie.
  const auto better = [&](const std::vector<std::string>& x, const std::vector<std::string>& y) {
    if (x.size() != y.size()) return x.size() < y.size();
    const std::size_t sx = stop_count(lexicon, x), sy = stop_count(lexicon, y);
    if (sx != sy) return sx > sy;
    return x < y;
  };
  return *std::min_element(candidates.begin(), candidates.end(), better);
}

std::vector<SeamCandidate> seam_candidates(const Lexicon& lexicon, const std::vector<std::string>& pieces) {
  std::vector<SeamCandidate> out;
  const std::size_t m = pieces.size();
  if (m < 2) return out;
  const LexiconThresholds& t = lexicon_thresholds();
  const SeamTests test{lexicon, t.seam_min_part, t.seam_min_altered};
  const std::vector<std::string> alphabet = lyric_text::split_code_points(lexicon_alphabet(lexicon.lang));
  // `c` counts the pieces left of the seam, so each side holds at least one.
  for (std::size_t c = 1; c < m; ++c) {
    const std::string left = join_pieces(pieces, 0, c), right = join_pieces(pieces, c, m);
    const std::string& l = pieces[c - 1];
    const std::string& r = pieces[c];
    // Each side without its piece next to the seam: for "abcd" with `c` = 2, `left` is "ab",
    // `right` "cd", `left_cut` "a" and `right_cut` "d".
    const std::string left_cut = join_pieces(pieces, 0, c - 1), right_cut = join_pieces(pieces, c + 1, m);
    const bool left_kept = test.kept(left), right_kept = test.kept(right);
    // An insertion keeps one side as read and adds a letter to the other at the seam: in "eterra"
    // with `c` = 1, "e" and "t" make "et" before "terra", if the lexicon accepts both. The last
    // field is set when the new letter repeats the piece it is placed next to.
    if (right_kept)
      for (const std::string& x : alphabet)
        if (test.altered(left + x)) out.push_back({{left + x, right}, SeamKind::insert, x == l});
    if (left_kept)
      for (const std::string& x : alphabet)
        if (test.altered(x + right)) out.push_back({{left, x + right}, SeamKind::insert, x == r});
    // A drop leaves out `r` and adds nothing, so both remaining sides must be words as they stand,
    // with the same least length.
    const auto drop_with = [&](std::uint64_t least) {
      if (in_words(lexicon, left) && in_words(lexicon, right_cut) && code_point_count(left) >= least &&
          code_point_count(right_cut) >= least)
        out.push_back({{left, right_cut}, SeamKind::drop, true});
    };
    // Only a mark or one of two equal neighbours may be dropped, each under its own least length.
    // Other letters are never left out, since that would lose something that was read.
    if (is_mark(r))
      drop_with(lexicon.min_part);
    else if (r == l || (c + 1 < m && pieces[c + 1] == r))
      drop_with(t.seam_min_part);
    // A substitution replaces the piece next to the seam on one side and keeps the other side as
    // read. The piece's own letter is skipped, because that reading would alter nothing.
    if (right_kept)
      for (const std::string& x : alphabet)
        if (x != l && test.altered(left_cut + x)) out.push_back({{left_cut + x, right}, SeamKind::substitute, false});
    if (left_kept)
      for (const std::string& x : alphabet)
        if (x != r && test.altered(x + right_cut)) out.push_back({{left, x + right_cut}, SeamKind::substitute, false});
  }
  return out;
}

SeamRankKey seam_rank_key(const Lexicon& lexicon, const SeamCandidate& candidate) {
  std::size_t letters = 0;
  for (const std::string& p : candidate.parts) letters += code_point_count(p);
  // `seam_repair` takes the least key, so the counts of stop words and letters are negated to let
  // larger ones rank ahead. The cast comes before the minus sign because negating an unsigned
  // count would wrap round.
  return {candidate.parts.size(), -static_cast<std::int32_t>(stop_count(lexicon, candidate.parts)),
          candidate.doubled ? 0 : 1, static_cast<std::int32_t>(candidate.kind), -static_cast<std::int32_t>(letters)};
}

std::optional<std::vector<std::string>> seam_repair(const Lexicon& lexicon, std::string_view word) {
  // Unlike `split_compound`, this does not lower the word, so it has to come in small letters, as
  // `split_token` passes it.
  const std::vector<std::string> pieces = lyric_text::split_code_points(word);
  const std::size_t n = pieces.size();
  const LexiconThresholds& t = lexicon_thresholds();
  // The upper bound limits the work: each seam tries the whole alphabet, and the three-part search
  // below repeats that for each of its own cuts.
  if (n < 4 || n > t.seam_max_token || in_words(lexicon, word) || lexicon.words.empty()) return std::nullopt;
  std::vector<SeamCandidate> found = seam_candidates(lexicon, pieces);
  if (found.empty()) {
    // One level of three-part readings: a known word on one side of a cut,
    // a repaired pair on the other.
    for (std::size_t i = 1; i < n; ++i) {
      const std::string left = join_pieces(pieces, 0, i), right = join_pieces(pieces, i, n);
      if (in_words(lexicon, left) && code_point_count(left) >= t.seam_min_part) {
        // The tail is searched as a word of its own, and the known left part then goes back in
        // front to keep the reading order. A tail of one piece yields no candidates.
        const std::vector<std::string> rest(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.end());
        for (SeamCandidate& k : seam_candidates(lexicon, rest)) {
          k.parts.insert(k.parts.begin(), left);
          found.push_back(std::move(k));
        }
      }
      if (in_words(lexicon, right) && code_point_count(right) >= t.seam_min_part) {
        const std::vector<std::string> head(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i));
        for (SeamCandidate& k : seam_candidates(lexicon, head)) {
          k.parts.push_back(right);
          found.push_back(std::move(k));
        }
      }
    }
  }
  if (found.empty()) return std::nullopt;
  std::vector<SeamRankKey> keys;
  keys.reserve(found.size());
  for (const SeamCandidate& c : found) keys.push_back(seam_rank_key(lexicon, c));
  const SeamRankKey best = *std::min_element(keys.begin(), keys.end());
  std::vector<std::vector<std::string>> readings;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (keys[i] == best) readings.push_back(found[i].parts);
  // Different repairs can lead to the same words. Sorting brings equal readings together, which
  // `unique` needs, as it removes only neighbours.
  std::sort(readings.begin(), readings.end());
  readings.erase(std::unique(readings.begin(), readings.end()), readings.end());
  // Two different readings with the same best key are a tie, and the word is left unrepaired
  // instead of one being picked.
  if (readings.size() != 1) return std::nullopt;
  return std::move(readings.front());
}

std::vector<std::string> render_parts(const std::vector<std::string>& parts, bool hyphenated, std::string_view prefix,
                                      std::string_view suffix, bool trailing_hyphen) {
  std::vector<std::string> out = parts;
  // `front` and `back` below need at least one part.
  if (out.empty()) return out;
  // Each part but the last gets a hyphen: "ky" and "rie" with prefix "(" and suffix ")" give
  // "(ky-" and "rie)".
  if (hyphenated)
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i].push_back('-');
  out.front().insert(0, prefix);
  out.back().append(suffix);
  if (trailing_hyphen && !out.back().ends_with('-')) out.back().push_back('-');
  return out;
}

std::vector<std::uint64_t> seam_offsets(const std::vector<std::string>& parts) {
  std::vector<std::uint64_t> out;
  std::uint64_t before = 0;
  // The end of the last part is no seam, so "a", "ve", "ma" give 1 and 3, and a single part or an
  // empty list gives nothing.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    before += code_point_count(parts[i]);
    out.push_back(before);
  }
  return out;
}

bool seams_on_hyphenation(std::string_view word, const std::vector<std::string>& parts,
                          const std::vector<std::string>& syllables, const TextSet& stop_words) {
  if (parts.size() < 2) return false;
  // Offsets can be compared only when both lists spell the same word. Parts in which `seam_repair`
  // changed a letter fail here.
  if (join_pieces(parts, 0, parts.size()) != word || join_pieces(syllables, 0, syllables.size()) != word) return false;
  for (const std::string& p : parts)
    if (is_stop_word(stop_words, p)) return false;
  // Each seam must fall on a syllable break: "ave" and "maria" meet at 3, which is among the
  // breaks 1, 3, 5 and 7 of "a", "ve", "ma", "ri", "a".
  const std::vector<std::uint64_t> breaks = seam_offsets(syllables);
  for (std::uint64_t o : seam_offsets(parts))
    if (std::find(breaks.begin(), breaks.end(), o) == breaks.end()) return false;
  return true;
}

std::vector<std::string> split_token(const Lexicon& lexicon, std::string_view token) {
  const std::vector<std::string> whole{std::string(token)};
  const bool trailing_hyphen = token.ends_with('-');
  // One closing hyphen is taken off before the suffix is found and put back last.
  std::string_view core = trailing_hyphen ? token.substr(0, token.size() - 1) : token;
  // Prefix and suffix: the code points at either end that are neither
  // letters, nor digits, nor the apostrophe, kept as read.
  const auto word_char = [](char32_t cp) { return lyric_text::is_letter_or_digit(cp) || cp == U'\''; };
  // Offsets and code points come from the same decoding and share their indices. The extra last
  // offset keeps `at[last]` valid when `last` equals the number of code points.
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(core);
  const std::u32string cps = lyric_text::code_points_of(core);
  std::size_t first = 0, last = cps.size();
  while (first < last && !word_char(cps[first])) ++first;
  while (last > first && !word_char(cps[last - 1])) --last;
  // Prefix and suffix have to be taken before `core` is narrowed, because the offsets count from
  // its old start.
  const std::string_view prefix = core.substr(0, at[first]);
  const std::string_view suffix = core.substr(at[last]);
  core = core.substr(at[first], at[last] - at[first]);
  // Marks or digits alone go back as read, and so does any token when the lexicon has no words.
  if (core.empty() || !lyric_text::has_word_letter(core) || lexicon.words.empty()) return whole;

  const std::string w = lyric_text::lower_word(core);
  // Hyphenation is accepted only with two or more syllables that are each a lexicon word of
  // sufficient length; otherwise the word stays in one piece.
  const auto all_known = [&](const std::vector<std::string>& pieces) {
    return pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) {
             return in_words(lexicon, p) && code_point_count(p) >= lexicon.min_part;
           });
  };
  // A known word is at most hyphenated, never cut into other words.
  if (in_words(lexicon, w)) {
    const std::vector<std::string> s = lexicon_syllables(lexicon, w);
    return all_known(s) ? render_parts(s, true, prefix, suffix, trailing_hyphen) : whole;
  }
  // The order matters: `split_compound` keeps the letters of the lowered core, while `seam_repair`
  // changes one, so it gets its turn only after the first has failed.
  std::optional<std::vector<std::string>> parts = split_compound(lexicon, w);
  if (!parts) parts = seam_repair(lexicon, w);
  if (!parts) {
    const std::vector<std::string> s = lexicon_syllables(lexicon, w);
    return all_known(s) ? render_parts(s, true, prefix, suffix, trailing_hyphen) : whole;
  }
  // Seams that all fall on the word's own syllable breaks suggest one word, not several, so its
  // parts are then joined by hyphens.
  const bool join =
      lexicon.seam_break && seams_on_hyphenation(w, *parts, lexicon_syllables(lexicon, w), lexicon.stop_words);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const std::string& part = (*parts)[i];
    const std::vector<std::string> s = lexicon_syllables(lexicon, part);
    if (all_known(s)) {
      for (std::size_t k = 0; k < s.size(); ++k) out.push_back(k + 1 < s.size() ? s[k] + "-" : s[k]);
    } else {
      out.push_back(part);
    }
    // Marks the last piece of this part, after its syllables are out: with `join`, "ave" and
    // "maria" come out as "ave-" and "maria" if neither is hyphenated further.
    if (join && i + 1 < parts->size()) out.back().push_back('-');
  }
  // `out` cannot be empty here, since both kinds of split return at least two parts and each part
  // adds a piece.
  out.front().insert(0, prefix);
  out.back().append(suffix);
  if (trailing_hyphen && !out.back().ends_with('-')) out.back().push_back('-');
  return out;
}

}  // namespace kyv::pipeline::page_text
