/*
 * Turns one row of lyric crops into placed syllables. Both row_syllables overloads copy their
 * input into RowCrop and hand it to read_row, which repairs each crop's text, cuts it into pieces
 * and gives each piece its own x. Crops are taken in order because a dash changes the last
 * syllable already put out. The cutters pass pieces along with a trailing "-" meaning that the
 * word goes on, so each step has to know whether its last piece carries one. Note-head columns,
 * where given, limit how finely a crop may be cut.
 */
#include "pipeline/page_text/lyrics/row_syllables.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "pipeline/page_text/words/hyphenation.hpp"
#include "pipeline/page_text/words/letter_fix.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/words/token_splits.hpp"
#include "pipeline/page_text/words/word_splits.hpp"

namespace kyv::pipeline::page_text {
namespace {

using lyric_text::has_word_letter;
using lyric_text::is_word_letter;
using lyric_text::next_code_point;

// A staff of -1 and a width of 0 both mean unknown: either one turns off the steps in read_row
// that count columns.
struct RowCrop {
  std::int32_t staff = -1;
  double x = 0.0;
  std::string text;
  double conf = 0.0;
  double w = 0.0;
};

bool in_cyrillic_block(char32_t cp) { return cp >= 0x400 && cp <= 0x4FF; }
// U+0401 stands apart from the run of Russian capitals, so it is tested on its own. Accented Latin
// capitals do not count.
bool is_row_capital(char32_t cp) { return (cp >= U'A' && cp <= U'Z') || cp == 0x401 || (cp >= 0x410 && cp <= 0x42F); }
// The short i, the hard sign and the soft sign, in both cases. cyrillic_syllables leaves them with
// the vowel before them when another consonant follows.
bool is_sign_letter(char32_t cp) {
  return cp == 0x419 || cp == 0x42A || cp == 0x42C || cp == 0x439 || cp == 0x44A || cp == 0x44C;
}
bool is_sentence_end(std::string_view t) {
  return !t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '?');
}

// a e i o u y and the accented Latin vowels of U+00C0 to U+00FF.
bool is_latin_vowel(char32_t cp) {
  constexpr std::u32string_view kVowels = U"aeiouyàáâãäåæèéêëìíîïòóôõöøùúûüýÿœ";
  // Capitals of this block lie 0x20 below their small letters; 0xD7 is the multiplication sign and
  // is left alone. U+0152 is only one below its small form, so the next line folds it separately.
  const char32_t lower = (cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 0x20 : cp;
  return kVowels.find(lower == 0x152 ? 0x153 : lower) != std::u32string_view::npos;
}

// Two letters written as one consonant, which a syllable break never parts.
bool is_consonant_pair(char32_t a, char32_t b) {
  const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 0x20 : c; };
  a = lower(a), b = lower(b);
  return (b == U'h' && (a == U'c' || a == U's' || a == U't' || a == U'p' || a == U'g')) || (a == U'c' && b == U'k');
}

// "verte", "gekomme": an e at the end after two consonants.
bool ends_on_two_consonants_and_e(std::string_view word) {
  const std::u32string cps = lyric_text::code_points_of(word);
  const std::size_t n = cps.size();
  // In "verte" the letters before the e are t and r, so it passes; in "praise" the i stands third
  // from the end, so it fails.
  return n >= 4 && (cps[n - 1] == U'e' || cps[n - 1] == U'E') && !is_latin_vowel(cps[n - 2]) &&
         !is_latin_vowel(cps[n - 3]) && is_word_letter(cps[n - 2]) && is_word_letter(cps[n - 3]);
}

std::optional<char32_t> first_letter(std::string_view text) {
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);)
    if (is_word_letter(cp)) return cp;
  return std::nullopt;
}

// A zero read for the letter O: a lone "0" after a hyphenated syllable, or a
// "0" between two letters of a word. Case and script come from the row.
std::string zero_read(const std::vector<RowCrop>& crops, std::size_t i, bool on) {
  // Neighbours are looked up in the crops as first read, so a repair made to one crop does not
  // affect the reading of the next.
  const std::string& t = crops[i].text;
  if (!on) return t;
  if (t == "0" || t == "0-") {
    // The nearest earlier crop with a letter, else the nearest later one.
    std::optional<std::size_t> earlier, reference;
    // The test comes before the decrement, so with i at 0 the loop ends without reading below the
    // first crop.
    for (std::size_t j = i; j-- > 0 && !earlier;)
      if (has_word_letter(crops[j].text)) earlier = j;
    reference = earlier;
    for (std::size_t j = i + 1; j < crops.size() && !reference; ++j)
      if (has_word_letter(crops[j].text)) reference = j;
    if (!reference) return t;
    const bool after_hyphen =
        i > 0 && (is_dash_token(crops[i - 1].text) || std::string_view(crops[i - 1].text).ends_with('-'));
    // A bare "0" needs a hyphen just before it to be taken for a syllable; "0-" brings its own
    // hyphen as evidence.
    if (!after_hyphen && t != "0-") return t;
    const std::optional<char32_t> letter = first_letter(crops[*reference].text);
    const bool cyrillic = letter && in_cyrillic_block(*letter);
    // With no lettered crop before it the zero opens the row's text, so it reads as a capital, as
    // it does after a sentence end: "Amen." then "0-" gives "O-".
    const bool capital = !earlier || is_sentence_end(crops[*earlier].text);
    std::string out = cyrillic ? (capital ? "\xD0\x9E" : "\xD0\xBE") : (capital ? "O" : "o");
    if (t.ends_with('-')) out.push_back('-');
    return out;
  }
  const std::u32string cps = lyric_text::code_points_of(t);
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(t);
  std::string out;
  std::size_t copied = 0;
  // The first and last code points are left out because a zero is replaced only with a letter on
  // both sides. Those at the edge are left to digit_edge_code.
  for (std::size_t k = 1; k + 1 < cps.size(); ++k) {
    if (cps[k] != U'0' || !is_word_letter(cps[k - 1]) || !is_word_letter(cps[k + 1])) continue;
    // Both neighbours must be capitals: "G0D" gives "GOD", but "G0d" gives "God".
    const bool capital = is_row_capital(cps[k - 1]) && is_row_capital(cps[k + 1]);
    const bool cyrillic = in_cyrillic_block(cps[k - 1]);
    // The indices k count code points while copied counts bytes, hence the offsets. In "G0D" this
    // appends "G", then the letter is added and copied moves to 2, leaving "D" for the tail.
    out.append(t, copied, at[k] - copied);
    out += cyrillic ? (capital ? "\xD0\x9E" : "\xD0\xBE") : (capital ? "O" : "o");
    copied = at[k + 1];
  }
  // A replacement moves copied past at least two code points, so 0 here means that nothing was
  // replaced.
  if (copied == 0) return t;
  out.append(t, copied);
  return out;
}

// Order is kept: the parts of one piece come before those of the next. A piece for which split
// returns nothing disappears.
std::vector<std::string> each_split(const std::vector<std::string>& pieces, auto&& split) {
  std::vector<std::string> out;
  for (const std::string& p : pieces)
    for (std::string& q : split(p)) out.push_back(std::move(q));
  return out;
}

// The format must take exactly one double. A longer result is cut to 63 characters by the size
// passed to snprintf.
std::string format_number(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

void print_spread_cap(const RowCrop& c, std::string_view t, std::size_t pieces, std::uint64_t columns,
                      std::size_t kept) {
  // The line is built whole and written by length, so a percent sign in the crop's text is plain
  // text and not a format.
  std::string line = "page-text spread-cap: staff=" + std::to_string(c.staff) + " x=" + format_number("%.1f", c.x) +
                     " w=" + format_number("%.1f", c.w) + " '" + std::string(t) + "' " + std::to_string(pieces) +
                     " syllables over " + std::to_string(columns) + " column(s) -> " + std::to_string(kept) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::vector<UnderlaySyllable> read_row(const config::PageTextOptions& options,
                                       const config::PageTextDiagnostics& diagnostics,
                                       const std::vector<RowCrop>& crops, const Lexicon* lexicon,
                                       const std::vector<std::vector<double>>* column_xs) {
  const bool zero_on = rule_enabled(options, "zero_letter");
  const bool edge_on = rule_enabled(options, "digit_edge");
  const bool junk_on = rule_enabled(options, "digit_junk");
  const bool merged_on = rule_enabled(options, "merged_syllables");
  std::vector<UnderlaySyllable> out;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    const RowCrop& c = crops[i];
    std::string t = zero_read(crops, i, zero_on);
    t = apply_digit_edge(t, digit_edge_code(edge_on, t));
    if (digit_junk_code(junk_on, t) == 3) continue;
    // The repaired text is tested, so a zero that has become a letter is kept as a syllable. A
    // text without letters makes no syllable of its own; a dash only marks the one before it, on
    // the same staff, and a second dash in a row adds nothing.
    if (!has_word_letter(t)) {
      if (is_dash_token(t) && !out.empty() && out.back().staff == c.staff && !out.back().text.ends_with('-'))
        out.back().text.push_back('-');
      continue;
    }
    std::vector<std::string> pieces = punct_split(diagnostics, t);
    if (lexicon != nullptr && lexicon->lang == "ru")
      pieces = each_split(pieces, [&](const std::string& p) { return ru_dot_split(diagnostics, p); });
    if (lexicon != nullptr) {
      // The lexicon's cut is held apart from pieces so that the spread cap can still fall back to
      // the cut before it.
      std::vector<std::string> read =
          each_split(pieces, [&](const std::string& p) { return split_token(*lexicon, p); });
      const std::vector<double>* staff_columns = nullptr;
      // A staff with no columns at all leaves the pointer null. Otherwise columns_in_span would
      // give 0 and the cap would undo each lexicon cut there.
      if (column_xs != nullptr && c.staff >= 0 && static_cast<std::size_t>(c.staff) < column_xs->size() && c.w > 0 &&
          !(*column_xs)[static_cast<std::size_t>(c.staff)].empty())
        staff_columns = &(*column_xs)[static_cast<std::size_t>(c.staff)];
      // The spread cap: no more pieces from the lexicon than the box has
      // note-head columns under it.
      if (staff_columns != nullptr && read.size() > pieces.size()) {
        const std::uint64_t columns = columns_in_span(*staff_columns, c.x, c.w);
        // The cap is all or nothing: one piece that the lexicon made three, over two columns, goes
        // back to one piece, not to two.
        if (columns < read.size()) {
          if (diagnostics.spread_cap_debug) print_spread_cap(c, t, read.size(), columns, pieces.size());
          read = pieces;
        }
      }
      pieces = std::move(read);
    }
    // Runs only on a crop still in one piece, since a crop that was already cut has its seams.
    if (merged_on && pieces.size() == 1 && c.staff >= 0) {
      std::uint64_t columns = 0;
      if (column_xs != nullptr && static_cast<std::size_t>(c.staff) < column_xs->size() && c.w > 0)
        columns = columns_in_span((*column_xs)[static_cast<std::size_t>(c.staff)], c.x, c.w);
      if (merged_reason(true, merged_piece_facts(pieces.front(), 1, columns)) == 6) {
        std::string_view word = pieces.front();
        // Reason 6 implies a trailing "-", so one byte can be dropped. It also implies a Cyrillic
        // word of two vowels or more, for which word_syllables returns at least one part, as the
        // back() below needs.
        word.remove_suffix(1);
        std::vector<std::string> parts = word_syllables(lexicon, word);
        // word_syllables leaves its last part bare, so the hyphen to the next note has to be put
        // back.
        parts.back().push_back('-');
        pieces = std::move(parts);
      }
    }
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    for (const std::string& p : pieces) total += lengths.emplace_back(lyric_text::code_point_count(p));
    // Guards the divisions below when there is nothing to count.
    const double n = total == 0 ? 1.0 : static_cast<double>(total);
    // Each piece stands over its share of the crop, by its code points.
    if (merged_on && c.staff >= 0 && column_xs != nullptr && static_cast<std::size_t>(c.staff) < column_xs->size() &&
        c.w > 0) {
      const std::vector<double>& xs = (*column_xs)[static_cast<std::size_t>(c.staff)];
      std::vector<std::string> cut_pieces;
      double start = 0.0;
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        const double share = static_cast<double>(lengths[j]) / n;
        // The crop's x is its centre, hence the 0.5. For x 100, w 80 and pieces of 2 and 6 code
        // points, the shares are 0.25 and 0.75 and the centres 70 and 110.
        const double mid = c.x + c.w * (start + share / 2 - 0.5);
        start += share;
        // Only the columns under this piece's own share count, so the notes of a neighbouring word
        // in the same crop do not justify a cut here.
        std::optional<std::vector<std::string>> cut =
            unhyphenated_syllables(lexicon, pieces[j], columns_within(xs, mid, c.w * share));
        if (!cut) {
          cut_pieces.push_back(std::move(pieces[j]));
          continue;
        }
        for (std::string& q : *cut) cut_pieces.push_back(std::move(q));
      }
      pieces = std::move(cut_pieces);
      lengths.clear();
      for (const std::string& p : pieces) lengths.push_back(lyric_text::code_point_count(p));
    }
    double before = 0.0;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      // The middle of the piece as a fraction of the crop, from its centre. Without a width, two
      // pieces of 5 code points at x 100 land at 98.5 and 101.5.
      const double f = (before + static_cast<double>(lengths[j]) / 2) / n - 0.5;
      const double x = c.w > 0 ? c.x + c.w * f : c.x + 0.6 * n * f;
      out.push_back({c.staff, x, std::move(pieces[j]), c.conf, ""});
      before += static_cast<double>(lengths[j]);
    }
  }
  // Runs after the whole row is built, because a later dash crop can still add a hyphen to an
  // earlier syllable.
  if (lexicon != nullptr && rule_enabled(options, "lexicon_letters")) fix_row_letters(*lexicon, out);
  return out;
}

// A number too large for int32, such as 2147483648, becomes -1, which read_row takes as no staff,
// rather than wrapping to another value.
std::int32_t staff_of(std::uint64_t staff) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return staff <= kLargest ? static_cast<std::int32_t>(staff) : -1;
}

}  // namespace

std::vector<UnderlaySyllable> row_syllables(const config::PageTextOptions& options,
                                            const config::PageTextDiagnostics& diagnostics,
                                            const std::vector<StaffToken>& crops, const Lexicon* lexicon,
                                            const std::vector<std::vector<double>>* column_xs) {
  std::vector<RowCrop> row;
  row.reserve(crops.size());
  for (const StaffToken& t : crops) row.push_back({staff_of(t.staff), t.x, t.text, t.conf, t.w});
  return read_row(options, diagnostics, row, lexicon, column_xs);
}

std::vector<UnderlaySyllable> row_syllables(const config::PageTextOptions& options,
                                            const config::PageTextDiagnostics& diagnostics,
                                            const std::vector<PlainCrop>& crops, const Lexicon* lexicon) {
  std::vector<RowCrop> row;
  row.reserve(crops.size());
  for (const PlainCrop& c : crops) row.push_back({c.staff, c.x, c.text, c.conf, 0.0});
  return read_row(options, diagnostics, row, lexicon, nullptr);
}

// The result is a view into the argument, so the caller's text must outlive it. "0-." gives "0",
// and a text of nothing but these characters gives an empty view.
std::string_view token_core(std::string_view text) {
  constexpr std::string_view kTrail = "-.,;:!?";
  while (!text.empty() && kTrail.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Code 1 is decided before the switch is looked at, so 0 means that a leading 0 or 1 was there but
// the rule was off. "0ver," gives 3; "10" has two digits, "1" has no letter and "0Ver" has a
// capital, so they give 2. Bytes of non-ASCII letters fall outside a to z and also lead to 2.
int digit_edge_code(bool on, std::string_view text) {
  const std::string_view core = token_core(text);
  if (core.empty() || (core.front() != '0' && core.front() != '1')) return 1;
  if (!on) return 0;
  std::size_t digits = 0;
  bool small_only = true;
  for (char ch : core) {
    if (ch >= '0' && ch <= '9')
      ++digits;
    else if (ch < 'a' || ch > 'z')
      small_only = false;
  }
  return core.size() >= 2 && digits == 1 && small_only ? 3 : 2;
}

// Expects the code digit_edge_code gave for this same text. Trailing marks stay, so "0ver,"
// becomes "over,"; with other codes the text comes back unchanged.
std::string apply_digit_edge(std::string_view text, int code) {
  std::string out(text);
  if (code == 3 && !out.empty()) {
    if (out.front() == '0')
      out.front() = 'o';
    else if (out.front() == '1')
      out.front() = 'l';
  }
  return out;
}

// Only 2 to 9 count, since 0 and 1 may be misread letters. "a7." gives 3 and read_row drops the
// crop; "37" gives 2, as does a core with any byte that is not an ASCII letter or digit.
int digit_junk_code(bool on, std::string_view text) {
  const std::string_view core = token_core(text);
  if (core.find_first_of("23456789") == std::string_view::npos) return 0;
  if (!on) return 1;
  bool letter = false;
  for (char ch : core) {
    const bool is_letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!is_letter && !(ch >= '0' && ch <= '9')) return 2;
    letter = letter || is_letter;
  }
  return letter ? 3 : 2;
}

std::uint64_t columns_in_span(const std::vector<double>& xs, double x, double w) {
  if (w <= 0 || xs.empty()) return 0;
  // The margin is a fraction of the crop's width added on each side of its half. With a margin of
  // 0.1 and w 50, columns up to 30 from x count, ends included.
  const double h = (bind_thresholds().spread_cap_margin + 0.5) * w;
  std::uint64_t n = 0;
  for (double c : xs)
    if (x - h <= c && c <= x + h) ++n;
  // At least 1 where the staff has columns, so 0 is left to mean that nothing could be measured.
  return n == 0 ? 1 : n;
}

std::vector<std::string> word_syllables(const Lexicon* lexicon, std::string_view word) {
  std::vector<std::string> parts;
  if (lexicon != nullptr && lexicon->patterns) {
    const std::vector<std::size_t> cuts = lyric_text::code_point_offsets(word);
    std::size_t from = 0;
    // The points are code point indices, turned into bytes through cuts, and must rise, or the
    // length passed to substr would wrap. A point at 2 in "holy" gives "ho-" and "ly".
    for (std::size_t t : hyphenation_points(*lexicon->patterns, word)) {
      parts.push_back(std::string(word.substr(cuts[from], cuts[t] - cuts[from])) + "-");
      from = t;
    }
    parts.push_back(std::string(word.substr(cuts[from])));
  }
  // Russian print breaks at every syllable; where the dictionary leaves one
  // out (a short last syllable), the open syllables stand.
  const MergedFacts facts = merged_piece_facts(word, 1, 0);
  // Without patterns parts is still empty here, so a Cyrillic word with a vowel gets its open
  // syllables, while a word in another script returns an empty vector. Callers must know the size
  // before using back().
  if (facts.cyrillic && parts.size() != facts.vowels) {
    parts = open_syllables(word);
    // open_syllables ends its last piece in "-" too, and here the last part has to be bare.
    parts.back().pop_back();
  }
  return parts;
}

// Unlike columns_in_span this can return 0 for a staff with columns, and unhyphenated_syllables
// then makes no cut.
std::uint64_t columns_within(const std::vector<double>& xs, double x, double w) {
  std::uint64_t n = 0;
  for (double c : xs)
    if (x - w / 2 <= c && c <= x + w / 2) ++n;
  return n;
}

std::optional<std::vector<std::string>> unhyphenated_syllables(const Lexicon* lexicon, std::string_view piece,
                                                               std::uint64_t columns) {
  // A word's syllables printed tight lose their hyphens; the last one on the
  // crop may still have its own, to the next note.
  const bool runs_on = !piece.empty() && piece.back() == '-';
  // The hyphen is set aside so that the core ends on a letter, and is put back on the last part at
  // the end.
  if (runs_on) piece.remove_suffix(1);
  if (piece.empty()) return std::nullopt;
  const std::u32string cps = lyric_text::code_points_of(piece);
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(piece);
  // Narrows the piece to its first and last word letter. For "(holy," the core is "holy", and the
  // marks around it are kept for later. Without a letter, a meets b and the core is empty.
  std::size_t a = 0, b = cps.size();
  while (a < b && !is_word_letter(cps[a])) ++a;
  while (b > a && !is_word_letter(cps[b - 1])) --b;
  const std::string_view core = piece.substr(at[a], at[b] - at[a]);
  if (core.empty() || !lyric_text::all_word_letters(core)) return std::nullopt;
  std::vector<std::string> parts = word_syllables(lexicon, core);
  // Sung text breaks at every syllable, where a dictionary made for prose
  // leaves short ends whole ("ho-ly", "Wur-lit-zer"); a word of another
  // language than the page's gets more breaks than it sings, and Cyrillic
  // open syllables part vowels a print may sing as one. When the notes under
  // the word are as many as its vowel groups and the pieces are not, the
  // vowel groups stand.
  if (lexicon != nullptr && lexicon->patterns && parts.size() != columns) {
    const bool cyrillic = merged_piece_facts(core, 1, 0).cyrillic;
    const bool silent_e = lexicon->lang == "en" || lexicon->lang == "fr";
    // silent_e is set for English and French, where a last e after a consonant usually has no note
    // of its own.
    std::vector<std::string> groups = cyrillic ? vowel_run_syllables(core) : vowel_group_syllables(core, silent_e);
    // A word the list does not know, its last e after two consonants (not
    // the one of "praise", "wire"), is taken for one of another language,
    // whose last e may be sung ("verte", "gekomme" over two and three notes).
    if (!cyrillic && silent_e && groups.size() + 1 == columns && !lexicon->words.empty() &&
        ends_on_two_consonants_and_e(core) && !known_word(*lexicon, lyric_text::lower_word(core)))
      groups = vowel_group_syllables(core, false);
    // Groups win only when they match the notes exactly: "holy" left whole by the patterns over
    // two notes becomes "ho-" and "ly".
    if (groups.size() == columns && (groups.size() > parts.size() || parts.size() > columns)) parts = std::move(groups);
  }
  // Fewer syllables than notes is accepted, as one syllable may be sung over several; more
  // syllables than notes leaves the piece whole.
  if (parts.size() < 2 || parts.size() > columns) return std::nullopt;
  // The marks go back on the outer parts: "(holy," becomes "(ho-" and "ly,".
  parts.front().insert(0, piece.substr(0, at[a]));
  parts.back() += piece.substr(at[b]);
  if (runs_on) parts.back().push_back('-');
  return parts;
}

MergedFacts merged_piece_facts(std::string_view piece, std::uint64_t pieces, std::uint64_t columns) {
  MergedFacts f;
  f.pieces = pieces;
  f.columns = columns;
  f.hyphen = !piece.empty() && piece.back() == '-';
  bool cyrillic = false, foreign = false;
  char32_t cp = 0;
  // A code point from 0x80 up outside the Cyrillic block counts as foreign, typographic quotes
  // included. ASCII digits and punctuation count for neither side, so the hyphen does no harm.
  for (std::size_t i = 0; next_code_point(piece, i, cp);) {
    if (in_cyrillic_block(cp))
      cyrillic = true;
    else if ((cp < 0x80 && ((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z'))) || cp >= 0x80)
      foreign = true;
    if (is_vowel(cp, true)) ++f.vowels;
  }
  f.cyrillic = cyrillic && !foreign;
  return f;
}

// The first failing test names the reason, so the order matters: a hyphenated Cyrillic piece with
// three vowels over two columns gives 5. read_row cuts on 6 alone.
int merged_reason(bool on, const MergedFacts& facts) {
  if (!on) return 0;
  if (facts.pieces != 1) return 1;
  if (!facts.cyrillic) return 2;
  if (!facts.hyphen) return 3;
  if (facts.vowels < 2) return 4;
  if (facts.columns < facts.vowels) return 5;
  return 6;
}

std::string_view merged_reason_name(int code) {
  switch (code) {
    case 1:
      return "cut";
    case 2:
      return "not-cyrillic";
    case 3:
      return "no-hyphen";
    case 4:
      return "one-vowel";
    case 5:
      return "narrow";
    case 6:
      return "split";
    // Covers 0 and any code outside the list.
    default:
      return "off";
  }
}

std::vector<std::string> vowel_group_syllables(std::string_view word, bool silent_final_e) {
  const std::u32string cps = lyric_text::code_points_of(word);
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(word);
  // A y before a vowel is a consonant ("yes", "Maya"); so is a silent e at
  // the end after a consonant ("above", "wire").
  const auto vowel = [&](std::size_t k) {
    // Needs a letter before the e that is not a vowel, so the e of "tree" still belongs to its
    // vowel group.
    if (silent_final_e && k + 1 == cps.size() && k > 0 && (cps[k] == U'e' || cps[k] == U'E') &&
        !is_latin_vowel(cps[k - 1]))
      return false;
    return is_latin_vowel(cps[k]) &&
           !((cps[k] == U'y' || cps[k] == U'Y') && k + 1 < cps.size() && is_latin_vowel(cps[k + 1]));
  };
  std::vector<std::string> out;
  std::size_t start = 0, k = 0;
  while (k < cps.size() && !vowel(k)) ++k;
  while (k < cps.size()) {
    while (k < cps.size() && vowel(k)) ++k;
    const std::size_t run = k;
    while (k < cps.size() && !vowel(k)) ++k;
    // No further vowel: the consonants at the end stay with the last syllable, as those before the
    // first vowel stay with the first.
    if (k == cps.size()) break;
    // One consonant opens the next syllable; of several, the last does (a
    // pair written as one counts as one).
    std::size_t cut = k - 1;
    // In "mother" the cut falls first before the h, then moves back one so that "th" stays whole:
    // "mo-" and "ther". The test against run keeps the cut from moving into the vowels.
    if (cut > run && is_consonant_pair(cps[cut - 1], cps[cut])) --cut;
    out.push_back(std::string(word.substr(at[start], at[cut] - at[start])) + "-");
    start = cut;
  }
  // A word with one vowel group or none comes back whole, so the result has at least one piece.
  out.push_back(std::string(word.substr(at[start])));
  return out;
}

namespace {

// Cut as open_syllables cuts; with `runs`, vowels next to each other are one
// syllable's.
std::vector<std::string> cyrillic_syllables(std::string_view piece, bool runs) {
  if (piece.ends_with('-')) piece.remove_suffix(1);
  const std::u32string cps = lyric_text::code_points_of(piece);
  const std::vector<std::size_t> at = lyric_text::code_point_offsets(piece);
  // Each syllable's first and last vowel.
  std::vector<std::pair<std::size_t, std::size_t>> vowels;
  for (std::size_t k = 0; k < cps.size(); ++k)
    if (is_vowel(cps[k], true)) {
      // A vowel right after the last one widens that syllable's range instead of starting another.
      if (runs && !vowels.empty() && vowels.back().second + 1 == k)
        vowels.back().second = k;
      else
        vowels.emplace_back(k, k);
    }
  std::vector<std::string> out;
  std::size_t start = 0;
  // Written as v + 1 so that a word without vowels does not wrap the unsigned size; it then makes
  // one piece.
  for (std::size_t v = 0; v + 1 < vowels.size(); ++v) {
    const std::size_t a = vowels[v].second, b = vowels[v + 1].first;
    std::size_t k = a + 1;
    while (k < b && is_sign_letter(cps[k])) ++k;
    // In "война" the cut falls after the й, giving "вой-" and "на". When nothing but signs, or
    // nothing at all, stands between the vowels, the cut falls right after the first: "район"
    // gives "ра-" and "йон".
    const std::size_t cut = k == b ? a + 1 : k;
    out.push_back(std::string(piece.substr(at[start], at[cut] - at[start])) + "-");
    start = cut;
  }
  // The last piece gets a "-" whether or not the input had one, so callers that want it bare
  // remove it.
  out.push_back(std::string(piece.substr(at[start])) + "-");
  return out;
}

}  // namespace

std::vector<std::string> open_syllables(std::string_view piece) { return cyrillic_syllables(piece, false); }

std::vector<std::string> vowel_run_syllables(std::string_view word) {
  std::vector<std::string> out = cyrillic_syllables(word, true);
  out.back().pop_back();
  return out;
}

}  // namespace kyv::pipeline::page_text
