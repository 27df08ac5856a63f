// Every text test of the role ladder takes recogniser output, which may hold
// any bytes: each is run over texts cut in the middle of a character, stray
// continuation bytes, bytes F8 to FF and pseudo-random bytes, and must give
// an answer of the right shape without reading past its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/box_peels.hpp"
#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/header_contest.hpp"
#include "pipeline/page_text/roles/metronome_text.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/role_ladder.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Each call builds the same list, the hand-picked texts first and then the generated ones, so a
// failing text turns up again on the next run.
std::vector<std::string> awkward_texts() {
  std::vector<std::string> texts = {"",
                                    "\xc3",
                                    "S.\xc3",
                                    "Alto \xe2\x82",
                                    "mf\xf0\x9f\x8e",
                                    "\x80\xbf",
                                    "\xf8\xf9\xfa\xfb",
                                    "\xfc\xfd\xfe\xff",
                                    "(\xe2\x99 = 12",
                                    "= \xf0",
                                    "LEADER:\xc3",
                                    "2.\xe2",
                                    "S. m\xc3",
                                    "\xe2\x85",
                                    "N.C.\xff",
                                    "\xd0",
                                    "A\xcc",
                                    "\xc0(",
                                    "Bass \xd0",
                                    "Am\xe2",
                                    "\xef\xbc",
                                    "p\xe5\xbc"};
  // Pseudo-random texts of up to 12 bytes, weighted towards the bytes that
  // begin and continue sequences.
  const char alphabet[] = "Sa. =(1)mf\x80\xbf\xc3\xd0\xe2\xef\xf0\xf8\xff\x85\x99\xa9 :-";
  // The seed is fixed, and unsigned 32-bit arithmetic wraps by definition, so the sequence is the
  // same on each platform.
  std::uint32_t seed = 2024;
  for (int k = 0; k < 3000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    std::string t;
    // The remainder runs from 0 to 12, so empty texts are drawn as well.
    const std::size_t n = seed % 13;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The shift drops the lowest bits, which repeat after short periods in a generator of this
      // kind. Taking one off sizeof leaves out the closing zero byte of the literal.
      t.push_back(alphabet[(seed >> 8) % (sizeof(alphabet) - 1)]);
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

TEST(AnyBytes, TextTestsAnswerEveryText) {
  const config::PageTextDiagnostics quiet;
  for (const std::string& t : awkward_texts()) {
    const std::string folded = fold_text(t);
    EXPECT_EQ(folded.find("  "), std::string::npos);
    EXPECT_FALSE(!folded.empty() && (folded.front() == ' ' || folded.back() == ' '));
    // The bound is counted in code points of the folded text, not in bytes, so a letter of several
    // bytes counts once on both sides.
    EXPECT_LE(folded_letter_count(t), code_points(folded).size());
    EXPECT_LE(trim_text(t).size(), t.size());
    // Calls whose result is dropped are here only to be run over the bytes: a crash, an exception
    // or a sanitizer report is what fails them.
    begins_with_folded(t, "s.");
    begins_with_word(t, "by");
    has_letter(t);

    is_tempo_text(t);
    is_tempo_phrase(t, "rit.");
    strip_tempo_modifiers(folded);
    // Both ends belong to the range: 20 and 300 pass, 19 and 301 fail.
    const auto in_range = [](std::int32_t bpm) { return bpm >= 20 && bpm <= 300; };
    if (const auto bpm = metronome_number(t)) {
      EXPECT_TRUE(in_range(*bpm)) << t;
    }
    if (const auto mark = parenthesised_metronome(t)) {
      // The end is an offset one past the mark, so it may equal the size when the mark closes the
      // text.
      EXPECT_TRUE(in_range(mark->bpm) && mark->end <= t.size()) << t;
    }
    if (const auto mark = bpm_mark(t)) {
      EXPECT_TRUE(in_range(mark->bpm) && mark->start < mark->end) << t;
    }
    EXPECT_LE(without_parenthesised_tail(t).size(), t.size());
    is_bare_metronome_sign(t);

    has_cjk_or_fullwidth(t);
    dynamic_code(t);
    is_syllable_text(t);
    if (const auto head = speaker_label_head(t)) {
      EXPECT_LE(*head, t.size());
    }
    is_letters_then_hyphen(t);

    part_canon_of(t);
    role_canon_of(t);
    part_name_words(t, true);
    reads_as_part_label(t);
    reads_as_singer_label(t);
    singer_base_name(t);
    // Spelling numerals out may lengthen a text but not shorten it; the trim on the next line is
    // held to the opposite bound.
    EXPECT_GE(spell_roman_numerals(t).size(), t.size());
    EXPECT_LE(trim_trailing_junk(folded).size(), folded.size());
    trim_label_noise(t);

    looks_like_person_name(t);
    has_parenthesised_year(t);
    starts_with_dedication(t);
    starts_with_dynamic(t);
    has_dynamic_word(t);
    is_chord_text(t);
    is_chord_name(t);
    has_extended_chord(t);
    no_chord_mark(t);

    for (const auto& pieces :
         {peel_dynamic(quiet, t, 100, 40), peel_speaker_label(quiet, t, 100, 40), peel_prefix(quiet, t, 100, 0)}) {
      // This has to be an ASSERT, because the pieces are indexed below. It leaves the whole test
      // at the first bad text.
      ASSERT_TRUE(pieces.size() == 1 || pieces.size() == 2) << t;
      if (pieces.size() == 2) {
        EXPECT_FALSE(pieces[0].text.empty() || pieces[1].text.empty()) << t;
        // The halves must join to the text byte for byte, so a peel may neither drop a space nor
        // repair a broken character.
        EXPECT_EQ(pieces[0].text + pieces[1].text, t);
      } else {
        EXPECT_EQ(pieces[0].text, t);
      }
    }
    // The joining check would not hold for this split, which leaves out the space between its
    // halves: "S. mf" gives "S." and "mf". Only the number of pieces is checked.
    const auto label = split_label_dynamic(t, 100, 40);
    ASSERT_TRUE(label.size() == 1 || label.size() == 2) << t;
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
