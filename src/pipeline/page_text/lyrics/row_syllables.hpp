#pragma once
// One verse row's lyric crops, in reading order, made into the row's
// syllables: each reading is repaired (a zero or one read for a letter),
// junk is dropped, a lone dash hyphenates the syllable before it, the text
// is cut at punctuation, at Russian abbreviation dots and at the lexicon's
// seams, the lexicon's cut is capped by the note-head columns under the crop,
// a Cyrillic crop printed as one piece of several syllables is cut into its
// syllables, so is a word printed without hyphens over its notes, and every
// piece is placed at its own x across the crop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// A crop read without its box's width or role.
struct PlainCrop {
  std::int32_t staff = -1;
  double x = 0.0;
  std::string text;
  double conf = 0.0;
};

// Facts about the one piece a crop became, for the merged-syllable cut.
struct MergedFacts {
  std::uint64_t pieces = 0;
  bool cyrillic = false;  // Cyrillic letters, no Latin letter and no other script
  bool hyphen = false;    // last byte "-"
  std::uint64_t vowels = 0;
  std::uint64_t columns = 0;
  bool operator==(const MergedFacts&) const = default;
};

// The row's syllables in crop order, each crop's pieces left to right. Never
// fails on content. The lexicon and the column xs per page staff may be
// absent.
std::vector<UnderlaySyllable> row_syllables(const config::PageTextOptions& options,
                                            const config::PageTextDiagnostics& diagnostics,
                                            const std::vector<StaffToken>& crops, const Lexicon* lexicon,
                                            const std::vector<std::vector<double>>* column_xs);
// As above with width 0 and no columns: the pieces are spread 0.6 px a code
// point, and neither the spread cap nor the merged-syllable cut applies.
std::vector<UnderlaySyllable> row_syllables(const config::PageTextOptions& options,
                                            const config::PageTextDiagnostics& diagnostics,
                                            const std::vector<PlainCrop>& crops, const Lexicon* lexicon);

// The text without its trailing "-" and ".,;:!?" characters.
std::string_view token_core(std::string_view text);
// 1: no leading 0 or 1; 0: one, but the switch is off; 3: a 0 or 1 and
// small Latin letters only; 2 otherwise.
int digit_edge_code(bool on, std::string_view text);
// With code 3, a leading "0" reads "o" and a leading "1" reads "l".
std::string apply_digit_edge(std::string_view text, int code);
// 0: no figure 2-9; 1: one, but the switch is off; 3: letters and digits
// only, with a letter (junk); 2 otherwise.
int digit_junk_code(bool on, std::string_view text);
// Column xs within (margin + 0.5) crop widths of x, at least 1; 0 without
// a width or without columns.
std::uint64_t columns_in_span(const std::vector<double>& xs, double x, double w);
// The word's syllables, every one but the last ending in "-": at the
// lexicon's hyphenation points, or for a Cyrillic word whose points are not
// one per vowel, its open syllables. One piece without a way to cut it.
std::vector<std::string> word_syllables(const Lexicon* lexicon, std::string_view word);
// Column xs within the crop's own width, none added.
std::uint64_t columns_within(const std::vector<double>& xs, double x, double w);
// A word printed without hyphens under as many notes as it has syllables, as
// a print does where the syllables stand too close for one: Cyrillic cut into
// open syllables, other scripts at the lexicon's hyphenation points (at its
// vowel groups where those are as many as the notes and the points are not),
// every piece but the last ending in "-" (the last too when the word's hyphen
// to the next note ends the piece). None unless it makes two pieces or more,
// and no more than the columns under it.
std::optional<std::vector<std::string>> unhyphenated_syllables(const Lexicon* lexicon, std::string_view piece,
                                                               std::uint64_t columns);
MergedFacts merged_piece_facts(std::string_view piece, std::uint64_t pieces, std::uint64_t columns);
// A Latin word cut between its vowel groups: one consonant opens the next
// syllable, of several the last (ch, sh, th, ph, gh and ck count as one);
// every piece but the last ends in "-". "Wurlitzer" gives Wur- lit- zer.
// With silent_final_e (English, French) a last e after a consonant opens no
// syllable: "above" gives a- bove.
std::vector<std::string> vowel_group_syllables(std::string_view word, bool silent_final_e);
// 0 "off", 1 "cut", 2 "not-cyrillic", 3 "no-hyphen", 4 "one-vowel",
// 5 "narrow", 6 "split".
int merged_reason(bool on, const MergedFacts& facts);
std::string_view merged_reason_name(int code);
// попе- gives по- пе-: consonants open the next syllable, signs stay with
// the vowel before them.
std::vector<std::string> open_syllables(std::string_view piece);
// A Cyrillic word cut as open_syllables cuts it, vowels next to each other
// kept in one syllable ("приазовский" gives приа- зо- вский); the last
// piece ends without "-".
std::vector<std::string> vowel_run_syllables(std::string_view word);

}  // namespace kyv::pipeline::page_text
